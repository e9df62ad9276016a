/*
 * Writes and reads a recording's motion side file as newline-terminated compact JSON objects with
 * "start", "end" and "offset", and tracks one open period per camera. TMotionPeriodLog::Begin
 * keeps the recording and the start time. End fills in the end and the offset, appends the period
 * only when the recording still exists, and clears the log, so a second End does nothing.
 */
#include "capture/recording/motion_index.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

namespace korvana {

QString MotionIndexPath(const QString& recording) {
  return recording + ".motion";
}

QString IsoTimeWithOffset(const QDateTime& time) {
  // Example: an offset of -16200 s gives 270 minutes and the suffix "-04:30"; 3600 s gives
  // "+01:00".
  const int offset = time.offsetFromUtc();
  const int minutes = std::abs(offset) / 60;
  return time.toString("yyyy-MM-ddTHH:mm:ss.zzz") + (offset < 0 ? '-' : '+') +
         QString("%1:%2").arg(minutes / 60, 2, 10, QChar('0')).arg(minutes % 60, 2, 10, QChar('0'));
}

bool AppendMotionPeriod(const QString& recording, const TMotionPeriod& period) {
  const QJsonObject line{{"start", IsoTimeWithOffset(period.Start)},
                         {"end", IsoTimeWithOffset(period.End)},
                         {"offset", period.OffsetSeconds}};
  QFile file(MotionIndexPath(recording));
  // Append mode adds to an existing side file or creates it.
  if (!file.open(QIODevice::Append | QIODevice::Text)) return false;
  const QByteArray text = QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
  return file.write(text) == text.size() && file.flush();
}

std::vector<TMotionPeriod> ReadMotionIndex(const QString& recording) {
  std::vector<TMotionPeriod> periods;
  QFile file(MotionIndexPath(recording));
  if (!file.open(QIODevice::ReadOnly)) return periods;
  while (!file.atEnd()) {
    // Lines are read up to 4096 bytes; a longer line lacks its newline and ends the reading too.
    const QByteArray line = file.readLine(4096);
    if (!line.endsWith('\n')) break;  // cut short by a kill
    const QJsonObject fields = QJsonDocument::fromJson(line).object();
    TMotionPeriod period;
    period.Start = QDateTime::fromString(fields.value("start").toString(), Qt::ISODateWithMs);
    period.End = QDateTime::fromString(fields.value("end").toString(), Qt::ISODateWithMs);
    // A missing offset reads as -1 and so rejects the line.
    period.OffsetSeconds = fields.value("offset").toDouble(-1);
    if (period.Start.isValid() && period.End.isValid() && period.OffsetSeconds >= 0)
      periods.push_back(period);
  }
  return periods;
}

bool RemoveRecording(const QString& recording) {
  if (!QFile::remove(recording)) return false;
  // The side file's removal is not checked; only the recording's removal decides the result.
  QFile::remove(MotionIndexPath(recording));
  return true;
}

void TMotionPeriodLog::Begin(const QString& recording, const QDateTime& start) {
  FRecording = recording;
  FPeriod = {start, start};
}

void TMotionPeriodLog::End(const QDateTime& end, double offsetSeconds) {
  if (FRecording.isEmpty()) return;
  FPeriod.End = end;
  FPeriod.OffsetSeconds = offsetSeconds;
  // The log is cleared whether or not anything was written.
  if (QFile::exists(FRecording)) AppendMotionPeriod(FRecording, FPeriod);
  FRecording.clear();
}

}  // namespace korvana
