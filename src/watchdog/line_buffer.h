#pragma once
// Cuts a received byte stream into CR LF terminated lines and notices a line longer than a
// limit, after which the stream is no longer read.

#include <QByteArray>
#include <QList>
#include <optional>

namespace korvana {

class TLineBuffer {
 public:
  explicit TLineBuffer(qsizetype limitBytes) : FLimit(limitBytes) {}
  // Adds received bytes; returns the lines they complete, without their CR LF, up to the
  // first line longer than the limit.
  QList<QByteArray> Append(const QByteArray& data);
  // A line passed the limit, terminated or not; nothing is returned any more.
  bool Overflowed() const { return FOverflowed; }
  // The unterminated tail at end of stream, unless empty or the stream overflowed.
  std::optional<QByteArray> TakeRest();

 private:
  void Overflow();

  qsizetype FLimit;
  QByteArray FPending;
  bool FOverflowed = false;
};

}  // namespace korvana
