#pragma once
// A camera's recordings as the web pages list them, with the motion periods of each.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <vector>

#include "capture/recording/motion_index.h"

namespace korvana {

struct TRecordingEntry {
  QString Name;
  QString Path;
  qint64 Bytes = 0;
  QDateTime Start;  // when the file was made, else its first period's start, else its last write
  QDateTime End;    // its last write
  std::vector<TMotionPeriod> Motion;
};

// The *.avi files of folder (empty: the working folder) whose names begin with prefix, newest
// first, not in sub-folders.
std::vector<TRecordingEntry> ListRecordings(const QString& folder, const QString& prefix);
// [{"name","bytes","start","end","motion":[{"start","end","offset"}]}], UTF-8.
QByteArray RecordingsJson(const std::vector<TRecordingEntry>& recordings);
// The file of name when the listing holds exactly that name; empty otherwise, so no name can
// reach outside the camera's own recordings.
QString FindRecording(const QString& folder, const QString& prefix, const QString& name);

}  // namespace korvana
