#pragma once
// The scheduler's pure rules: the daily recording window, the memory line of every tick, and
// which recordings the daily cleanup deletes.

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "schedule/date_time.h"

namespace korvana {

// Whether time of day t (a fraction of a day) lies in the window from onTime to offTime; a
// window whose start lies after its end spans midnight, equal times give an empty window.
bool InsideDailyWindow(double t, double onTime, double offTime);

struct TProcessMemory {
  int64_t WorkingSetSize = 0;  // resident bytes
  int64_t PageFileUsage = 0;   // committed private bytes
};
// This process's memory from /proc/self/status; nothing when it cannot be read.
std::optional<TProcessMemory> ReadProcessMemory();
// "memory Info: WorkingSetSize %d, PageFileUsage %d, Sum %d", each value in full.
QString MemoryLine(const TProcessMemory& memory);

struct TCleanupCandidate {
  QString Path;
  int64_t Age = 0;  // whole days between the file's last write and now, either way
  QDateTime LastWrite;
  bool InFuture = false;
};
struct TCleanupList {
  std::vector<TCleanupCandidate> Old;  // to delete, in listing order
  // Dated after now: a clock set back makes every recording so; they are never deleted by age.
  int InFuture = 0;
  QString Error;  // why the folder could not be listed to its end; empty when it was
};
// The folder's recordings (regular *.avi files, any letter case, not in sub-folders) older than
// keepDays whole days. An empty folder means the working folder; a missing one holds nothing.
TCleanupList OldRecordings(const QString& folder, unsigned keepDays, const QDateTime& now);
// All of the folder's recordings, by the same rule, the least recently written first.
std::vector<TCleanupCandidate> RecordingsOldestFirst(const QString& folder, const QDateTime& now);
// "Delete File \"%s\", keep was %d, distance was %d".
QString DeleteFileLine(const TCleanupCandidate& candidate, unsigned keepDays);

}  // namespace korvana
