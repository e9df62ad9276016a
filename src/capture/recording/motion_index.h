#pragma once
// A recording's motion periods, kept in a small side file beside it: one line of JSON per
// period, appended as each period ends, so a killed program loses at most the period under way.

#include <QDateTime>
#include <QString>
#include <vector>

namespace korvana {

struct TMotionPeriod {
  QDateTime Start;  // wall clock
  QDateTime End;
  double OffsetSeconds = 0;  // where the period's first frame plays in the file
};

// "NAME.avi" -> "NAME.avi.motion".
QString MotionIndexPath(const QString& recording);
// Appends one period and flushes it; false when the side file could not be written.
bool AppendMotionPeriod(const QString& recording, const TMotionPeriod& period);
// The periods in the order they were written; a line a kill cut short is skipped.
std::vector<TMotionPeriod> ReadMotionIndex(const QString& recording);
// Deletes a recording and, with it, its side file; false when the recording stays.
bool RemoveRecording(const QString& recording);
// ISO 8601 with milliseconds and the UTC offset, "2026-12-17T22:05:01.250+01:00".
QString IsoTimeWithOffset(const QDateTime& time);

// The period under way of one camera, on the thread that runs its recording's events.
class TMotionPeriodLog {
 public:
  // A period still open is dropped: its file ended without a word, so it was not kept.
  void Begin(const QString& recording, const QDateTime& start);
  // Writes the open period, if any, beginning offsetSeconds into the file; a recording whose
  // file is gone keeps no index.
  void End(const QDateTime& end, double offsetSeconds);
  bool IsOpen() const { return !FRecording.isEmpty(); }

 private:
  QString FRecording;
  TMotionPeriod FPeriod;
};

}  // namespace korvana
