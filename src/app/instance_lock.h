#pragma once
// Single-instance operation: an exclusive lock on the file KorvanaAreWatching, which the
// kernel also releases when the holding process dies.

#include <QString>
#include <functional>

namespace korvana {

class TInstanceLock {
 public:
  explicit TInstanceLock(QString path = DefaultPath());
  ~TInstanceLock() { Release(); }
  TInstanceLock(const TInstanceLock&) = delete;
  TInstanceLock& operator=(const TInstanceLock&) = delete;

  // One attempt that never blocks; a failed attempt keeps no file open.
  bool TryAcquire();
  void Release();
  bool IsHeld() const { return FFd >= 0; }

  // KorvanaAreWatching in $XDG_RUNTIME_DIR, or in the temporary folder when that is unset.
  static QString DefaultPath();

 private:
  QString FPath;
  int FFd = -1;
};

struct TAcquireTimings {
  int Attempts = 120;
  int RetryMs = 500;   // waited before every attempt
  int SettleMs = 2000; // waited once the lock is held
};

using TSleepFn = std::function<void(int milliseconds)>;

// Tries to take the lock as a restarted instance does: retries while the previous instance
// still holds it, gives up after the last attempt or when cancelled() turns true.
bool AcquireSingleInstance(TInstanceLock& lock, const TSleepFn& sleep,
                           const std::function<bool()>& cancelled,
                           const TAcquireTimings& timings = {});

}  // namespace korvana
