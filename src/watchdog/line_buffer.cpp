#include "watchdog/line_buffer.h"

#include <algorithm>

namespace korvana {

QList<QByteArray> TLineBuffer::Append(const QByteArray& data) {
  // Only the new bytes (and a CR left at the old end) can hold a line end not yet seen.
  const qsizetype scanFrom = std::max<qsizetype>(0, FPending.size() - 1);
  FPending += data;
  QList<QByteArray> lines;
  qsizetype start = 0;
  qsizetype end;
  while ((end = FPending.indexOf("\r\n", std::max(start, scanFrom))) >= 0) {
    // The length check makes the outcome independent of how the stream was split.
    if (!FDiscarding && end - start <= FLimit) lines.append(FPending.mid(start, end - start));
    FDiscarding = false;
    start = end + 2;
  }
  FPending.remove(0, start);
  DropOverflow();
  return lines;
}

std::optional<QByteArray> TLineBuffer::TakeRest() {
  const bool usable = !FDiscarding && !FPending.isEmpty();
  std::optional<QByteArray> rest;
  if (usable) rest = FPending;
  FPending.clear();
  FDiscarding = false;
  return rest;
}

void TLineBuffer::DropOverflow() {
  // A trailing CR may be the first half of a line end, so it does not count towards the limit.
  const bool endsWithCr = FPending.endsWith('\r');
  if (!FDiscarding && FPending.size() - (endsWithCr ? 1 : 0) <= FLimit) return;
  FDiscarding = true;
  FPending = endsWithCr ? QByteArray("\r") : QByteArray();
}

}  // namespace korvana
