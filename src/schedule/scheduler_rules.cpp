/*
 * Pure helpers of the scheduler: the daily on/off window test, the memory figures read from
 * /proc/self/status with their log line, and one listing of a folder's *.avi recordings that both
 * cleanup rules share. OldRecordings filters that listing by age, and RecordingsOldestFirst sorts
 * it by last write.
 */
#include "schedule/scheduler_rules.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace korvana {

// Compared in whole milliseconds: 16:00:00 as a fraction of a day and "16:00" parsed on its
// own need not be the same double.
bool InsideDailyWindow(double t, double onTime, double offTime) {
  // Rounding to whole milliseconds makes 16:00 from either source exactly 57,600,000.
  const auto ms = [](double fraction) { return std::llround(fraction * 86400000.0); };
  const long long now = ms(t), on = ms(onTime), off = ms(offTime);
  // When on is after off the window spans midnight: from 22:00 to 06:00, 23:00 and 05:00 lie
  // inside and 12:00 does not. When on equals off, both tests fail.
  if (on > off) return now >= on || now < off;
  return on <= now && now < off;
}

namespace {

// A "Name:   123 kB" line of /proc/self/status, in bytes.
std::optional<int64_t> StatusBytes(const QByteArray& status, const QByteArray& name) {
  for (const QByteArray& line : status.split('\n')) {
    // Matching the name plus its colon skips fields whose names merely begin with it. A matching
    // line whose first token is no number is passed over.
    if (!line.startsWith(name + ':')) continue;
    const QList<QByteArray> parts = line.mid(name.size() + 1).simplified().split(' ');
    bool ok = false;
    const int64_t kilobytes = parts.value(0).toLongLong(&ok);
    // Values are in kB: 123 becomes 125,952 bytes.
    if (ok) return kilobytes * 1024;
  }
  return std::nullopt;
}

}  // namespace

std::optional<TProcessMemory> ReadProcessMemory() {
  QFile file("/proc/self/status");
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray status = file.readAll();
  const std::optional<int64_t> resident = StatusBytes(status, "VmRSS");
  const std::optional<int64_t> data = StatusBytes(status, "VmData");
  if (!resident || !data) return std::nullopt;
  return TProcessMemory{*resident, *data};
}

QString MemoryLine(const TProcessMemory& memory) {
  return QString("memory Info: WorkingSetSize %1, PageFileUsage %2, Sum %3")
      .arg(memory.WorkingSetSize)
      .arg(memory.PageFileUsage)
      .arg(memory.WorkingSetSize + memory.PageFileUsage);
}

namespace {

int64_t AgeInDays(const QDateTime& written, const QDateTime& now) {
  // This is the absolute difference in days, truncated: a file written 3.9 days before or after
  // now gets 3, so a future file also has a positive age.
  return int64_t(std::trunc(std::abs(ToDateTime(now) - ToDateTime(written))));
}

bool IsRecordingName(const QString& name) {
  return name.endsWith(QLatin1String(".avi"), Qt::CaseInsensitive);
}

// Lists with error codes only: a failing step ends this folder's listing with its reason
// rather than throwing past the other cameras' cleanup.
std::vector<TCleanupCandidate> ListRecordings(const QString& folder, const QDateTime& now,
                                              QString* failure = nullptr) {
  std::vector<TCleanupCandidate> candidates;
  QString prefix = folder;
  // Paths are built as prefix plus file name, so the folder gets a trailing '/'. An empty folder
  // lists "." and yields bare names.
  if (!prefix.isEmpty() && !prefix.endsWith('/')) prefix += '/';
  const std::filesystem::path where =
      prefix.isEmpty() ? "." : QFile::encodeName(prefix).toStdString();
  std::error_code error;
  // The error_code forms do not throw. The loop stops at the first error, which stays in error for
  // the report below.
  for (std::filesystem::directory_iterator entry(where, error), end; !error && entry != end;
       entry.increment(error)) {
    std::error_code kindError;
    // An entry whose kind cannot be read counts as not regular and is skipped.
    if (!entry->is_regular_file(kindError)) continue;
    const QString name = QFile::decodeName(entry->path().filename().string().c_str());
    if (!IsRecordingName(name)) continue;
    const QString path = prefix + name;
    const QDateTime written = QFileInfo(path).lastModified();
    candidates.push_back({path, AgeInDays(written, now), written, written > now});
  }
  // A missing folder holds no recordings; it is no failure.
  if (error && error != std::errc::no_such_file_or_directory && failure) {
    *failure = QString::fromLocal8Bit(error.message().c_str());
  }
  return candidates;
}

}  // namespace

TCleanupList OldRecordings(const QString& folder, unsigned keepDays, const QDateTime& now) {
  TCleanupList list;
  for (TCleanupCandidate& candidate : ListRecordings(folder, now, &list.Error)) {
    if (candidate.InFuture) {
      ++list.InFuture;
    } else if (candidate.Age > int64_t(keepDays)) {
      list.Old.push_back(std::move(candidate));
    }
  }
  return list;
}

std::vector<TCleanupCandidate> RecordingsOldestFirst(const QString& folder, const QDateTime& now) {
  // No failure text is asked for, and stable_sort keeps the listing order among equal write times.
  std::vector<TCleanupCandidate> candidates = ListRecordings(folder, now);
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const TCleanupCandidate& a, const TCleanupCandidate& b) {
                     return a.LastWrite < b.LastWrite;
                   });
  return candidates;
}

QString DeleteFileLine(const TCleanupCandidate& candidate, unsigned keepDays) {
  return QString("Delete File \"%1\", keep was %2, distance was %3")
      .arg(candidate.Path)
      .arg(keepDays)
      .arg(candidate.Age);
}

}  // namespace korvana
