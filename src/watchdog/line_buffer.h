#pragma once
// Cuts a received byte stream into CR LF terminated lines, dropping lines longer than a limit.

#include <QByteArray>
#include <QList>
#include <optional>

namespace korvana {

class TLineBuffer {
 public:
  explicit TLineBuffer(qsizetype limitBytes) : FLimit(limitBytes) {}
  // Adds received bytes; returns the lines they complete, without their CR LF.
  QList<QByteArray> Append(const QByteArray& data);
  // The unterminated tail at end of stream, unless empty or part of an over-long line.
  std::optional<QByteArray> TakeRest();

 private:
  void DropOverflow();

  qsizetype FLimit;
  QByteArray FPending;
  bool FDiscarding = false;  // inside an over-long line, until its CR LF
};

}  // namespace korvana
