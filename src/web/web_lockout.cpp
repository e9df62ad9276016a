#include "web/web_lockout.h"

#include <QCryptographicHash>

namespace korvana {

TWebLockout::TWebLockout(TClockMs nowMs) : FNowMs(std::move(nowMs)) {}

bool TWebLockout::IsLocked(const QString& address) {
  const auto found = FStates.constFind(address);
  return found != FStates.constEnd() && FNowMs() < found->LockedUntilMs;
}

bool TWebLockout::CountFailure(const QString& address) {
  const qint64 now = FNowMs();
  if (FStates.size() >= kMaxAddresses && !FStates.contains(address)) Forget(now);
  TAddressState& state = FStates[address];
  if (now < state.LockedUntilMs) return false;
  while (!state.FailuresMs.empty() && now - state.FailuresMs.front() >= kWindowMs)
    state.FailuresMs.pop_front();
  state.FailuresMs.push_back(now);
  if (int(state.FailuresMs.size()) < kMaxFailures) return false;
  state.FailuresMs.clear();
  state.LockedUntilMs = now + kLockMs;
  return true;
}

// Drops the addresses that are neither locked nor have a failure within the window; when all
// are, the table starts afresh.
void TWebLockout::Forget(qint64 nowMs) {
  for (auto it = FStates.begin(); it != FStates.end();) {
    const bool recent = !it->FailuresMs.empty() && nowMs - it->FailuresMs.back() < kWindowMs;
    it = (recent || nowMs < it->LockedUntilMs) ? std::next(it) : FStates.erase(it);
  }
  if (FStates.size() >= kMaxAddresses) FStates.clear();
}

// Both sides are hashed first, so neither the length nor the first differing byte shows.
bool ConstantTimeEquals(const QByteArray& a, const QByteArray& b) {
  const QByteArray ha = QCryptographicHash::hash(a, QCryptographicHash::Sha256);
  const QByteArray hb = QCryptographicHash::hash(b, QCryptographicHash::Sha256);
  unsigned char diff = 0;
  for (qsizetype i = 0; i < ha.size(); ++i) diff |= uchar(ha[i]) ^ uchar(hb[i]);
  return diff == 0;
}

}  // namespace korvana
