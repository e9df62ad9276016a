/*
 * Lists a camera's recordings for the web pages. Matching *.avi files are read into entries with
 * size, times and the motion periods from ReadMotionIndex, sorted newest first and serialised to
 * compact JSON. FindRecording reuses the same matching, so only a listed file name can resolve to
 * a path.
 */
#include "web/recordings_list.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace korvana {
namespace {

QFileInfoList RecordingFiles(const QString& folder, const QString& prefix) {
  // An empty folder means the process's current working folder.
  const QDir dir(folder.isEmpty() ? QDir::currentPath() : folder);
  QFileInfoList files;
  for (const QFileInfo& info :
       dir.entryInfoList({"*.avi"}, QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort)) {
    // The prefix must match the start of the name exactly, case included.
    if (info.fileName().startsWith(prefix)) files.append(info);
  }
  return files;
}

TRecordingEntry EntryOf(const QFileInfo& info) {
  TRecordingEntry entry;
  entry.Name = info.fileName();
  entry.Path = info.absoluteFilePath();
  entry.Bytes = info.size();
  entry.End = info.lastModified();
  entry.Motion = ReadMotionIndex(entry.Path);
  // Where the file system keeps no creation time, the start falls back to the first motion period,
  // then to the last write.
  entry.Start = info.birthTime();
  if (!entry.Start.isValid())
    entry.Start = entry.Motion.empty() ? entry.End : entry.Motion[0].Start;
  return entry;
}

}  // namespace

std::vector<TRecordingEntry> ListRecordings(const QString& folder, const QString& prefix) {
  std::vector<TRecordingEntry> entries;
  for (const QFileInfo& info : RecordingFiles(folder, prefix)) entries.push_back(EntryOf(info));
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    // Newest start first; equal starts order by name, descending, so the order stays the same
    // between calls.
    return a.Start != b.Start ? a.Start > b.Start : a.Name > b.Name;
  });
  return entries;
}

QByteArray RecordingsJson(const std::vector<TRecordingEntry>& recordings) {
  QJsonArray list;
  for (const TRecordingEntry& entry : recordings) {
    QJsonArray motion;
    for (const TMotionPeriod& period : entry.Motion) {
      motion.append(QJsonObject{{"start", IsoTimeWithOffset(period.Start)},
                                {"end", IsoTimeWithOffset(period.End)},
                                {"offset", period.OffsetSeconds}});
    }
    list.append(QJsonObject{{"name", entry.Name},
                            {"bytes", entry.Bytes},
                            {"start", IsoTimeWithOffset(entry.Start)},
                            {"end", IsoTimeWithOffset(entry.End)},
                            {"motion", motion}});
  }
  return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

QString FindRecording(const QString& folder, const QString& prefix, const QString& name) {
  for (const QFileInfo& info : RecordingFiles(folder, prefix)) {
    // Only an exact match with a listed file name counts, so a name holding a folder separator or
    // ".." never matches.
    if (info.fileName() == name) return info.absoluteFilePath();
  }
  return {};
}

}  // namespace korvana
