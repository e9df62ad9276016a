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

  enum class TAttempt { Acquired, HeldElsewhere, Failed };
  // One attempt that never blocks; a failed attempt keeps no file open. Failed: the lock file
  // cannot be opened or locked for a reason other than another holder (see ErrorText()).
  TAttempt Attempt();
  bool TryAcquire() { return Attempt() == TAttempt::Acquired; }
  void Release();
  bool IsHeld() const { return FFd >= 0; }
  // Why the last attempt failed; empty after a success or another holder.
  QString ErrorText() const { return FErrorText; }

  // KorvanaAreWatching in $XDG_RUNTIME_DIR, or in the temporary folder when that is unset.
  static QString DefaultPath();

 private:
  QString FPath;
  int FFd = -1;
  QString FErrorText;
};

struct TAcquireTimings {
  int Attempts = 120;
  int RetryMs = 500;   // waited before every attempt
  int SettleMs = 2000; // waited once the lock is held
};

// The program's waits; KORVANA_INSTANCE_RETRY_MS, a positive number of milliseconds, replaces
// the wait between attempts so that a second process can be tested without the minute.
TAcquireTimings AcquireTimingsFromEnvironment();

using TSleepFn = std::function<void(int milliseconds)>;

enum class TAcquireResult {
  Held,       // the lock is ours
  Unlocked,   // the lock file could not be used: the start goes on without it
  GaveUp,     // another instance held it through every attempt
  Cancelled,  // cancelled() turned true while waiting
};

// Tries to take the lock as a restarted instance does: retries while the previous instance
// still holds it, gives up after the last attempt or when cancelled() turns true. Any other
// failure carries on at once, as single-instance checking is a guard, not a precondition.
TAcquireResult AcquireSingleInstance(TInstanceLock& lock, const TSleepFn& sleep,
                                     const std::function<bool()>& cancelled,
                                     const TAcquireTimings& timings = {});

}  // namespace korvana
