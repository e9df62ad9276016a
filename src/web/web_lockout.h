#pragma once
// Wrong passwords per client address: five within a minute lock the address out for a minute.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <deque>
#include <functional>

namespace korvana {

class TWebLockout {
 public:
  static constexpr int kMaxFailures = 5;
  static constexpr qint64 kWindowMs = 60 * 1000;
  static constexpr qint64 kLockMs = 60 * 1000;
  // A flood from many addresses forgets the oldest; it cannot grow the table without bound.
  static constexpr int kMaxAddresses = 4096;

  using TClockMs = std::function<qint64()>;  // monotonic milliseconds
  explicit TWebLockout(TClockMs nowMs);

  bool IsLocked(const QString& address);
  // Counts one wrong password; true when this one locks the address out.
  bool CountFailure(const QString& address);

 private:
  struct TAddressState {
    std::deque<qint64> FailuresMs;  // within the last kWindowMs
    qint64 LockedUntilMs = 0;
  };
  void Forget(qint64 nowMs);

  TClockMs FNowMs;
  QHash<QString, TAddressState> FStates;
};

// Equal contents, in a time that does not depend on where they differ.
bool ConstantTimeEquals(const QByteArray& a, const QByteArray& b);

}  // namespace korvana
