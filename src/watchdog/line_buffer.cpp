#include "watchdog/line_buffer.h"

#include <algorithm>

namespace korvana {

QList<QByteArray> TLineBuffer::Append(const QByteArray& data) {
  QList<QByteArray> lines;
  if (FOverflowed) return lines;
  // Only the new bytes (and a CR left at the old end) can hold a line end not yet seen.
  const qsizetype scanFrom = std::max<qsizetype>(0, FPending.size() - 1);
  FPending += data;
  qsizetype start = 0;
  qsizetype end;
  while ((end = FPending.indexOf("\r\n", std::max(start, scanFrom))) >= 0) {
    // The length check makes the outcome independent of how the stream was split.
    if (end - start > FLimit) {
      Overflow();
      return lines;
    }
    lines.append(FPending.mid(start, end - start));
    start = end + 2;
  }
  FPending.remove(0, start);
  // A trailing CR may be the first half of a line end, so it does not count towards the limit.
  if (FPending.size() - (FPending.endsWith('\r') ? 1 : 0) > FLimit) Overflow();
  return lines;
}

std::optional<QByteArray> TLineBuffer::TakeRest() {
  std::optional<QByteArray> rest;
  if (!FOverflowed && !FPending.isEmpty()) rest = FPending;
  FPending.clear();
  return rest;
}

void TLineBuffer::Overflow() {
  FOverflowed = true;
  FPending.clear();
}

}  // namespace korvana
