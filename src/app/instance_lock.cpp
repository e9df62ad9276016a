/*
 * Keeps one running instance per runtime folder by holding an exclusive flock on a file. If
 * XDG_RUNTIME_DIR is unset, the file goes in the temp folder. Attempt opens the file and tries the
 * lock without blocking, keeping the descriptor open while the lock is held. Release unlocks and
 * closes it. AcquireSingleInstance repeats attempts with sleeps while another process holds the
 * lock.
 */
#include "instance_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

namespace korvana {

TInstanceLock::TInstanceLock(QString path) : FPath(std::move(path)) {}

QString TInstanceLock::DefaultPath() {
  QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (folder.isEmpty()) folder = QDir::tempPath();
  return QDir(folder).filePath("KorvanaAreWatching");
}

TInstanceLock::TAttempt TInstanceLock::Attempt() {
  FErrorText.clear();
  // A repeated Attempt while the lock is held returns Acquired without opening a second
  // descriptor.
  if (IsHeld()) return TAttempt::Acquired;
  const int fd = ::open(QFile::encodeName(FPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    FErrorText = qt_error_string(errno);
    return TAttempt::Failed;
  }
  // The descriptor is closed on every failure. EWOULDBLOCK alone means another process holds the
  // lock.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return TAttempt::HeldElsewhere;
    FErrorText = qt_error_string(error);
    return TAttempt::Failed;
  }
  // The descriptor must stay open, because closing it would drop the lock.
  FFd = fd;
  return TAttempt::Acquired;
}

void TInstanceLock::Release() {
  if (!IsHeld()) return;
  ::flock(FFd, LOCK_UN);
  ::close(FFd);
  FFd = -1;
}

TAcquireTimings AcquireTimingsFromEnvironment() {
  TAcquireTimings timings;
  bool ok = false;
  const int retryMs = qEnvironmentVariableIntValue("KORVANA_INSTANCE_RETRY_MS", &ok);
  // A missing, non-numeric or non-positive value keeps the default.
  if (ok && retryMs > 0) timings.RetryMs = retryMs;
  return timings;
}

TAcquireResult AcquireSingleInstance(TInstanceLock& lock, const TSleepFn& sleep,
                                     const std::function<bool()>& cancelled,
                                     const TAcquireTimings& timings) {
  TInstanceLock::TAttempt outcome = TInstanceLock::TAttempt::HeldElsewhere;
  // Each pass releases any held lock and sleeps before checking. With Attempts = 3, pass 4 sleeps
  // and then gives up, so there are three attempts and four sleeps. Cancellation is checked before
  // each attempt. The loop ends on Acquired or Failed.
  for (int attempt = 1; outcome == TInstanceLock::TAttempt::HeldElsewhere; ++attempt) {
    lock.Release();
    sleep(timings.RetryMs);
    if (attempt > timings.Attempts) return TAcquireResult::GaveUp;
    if (cancelled()) return TAcquireResult::Cancelled;
    outcome = lock.Attempt();
  }
  sleep(timings.SettleMs);
  // A Failed attempt (for example, the file could not be opened) yields Unlocked. The settle sleep
  // happens in both cases.
  return outcome == TInstanceLock::TAttempt::Acquired ? TAcquireResult::Held
                                                      : TAcquireResult::Unlocked;
}

}  // namespace korvana
