#include "instance_lock.h"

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

bool TInstanceLock::TryAcquire() {
  if (IsHeld()) return true;
  const int fd = ::open(QFile::encodeName(FPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  FFd = fd;
  return true;
}

void TInstanceLock::Release() {
  if (!IsHeld()) return;
  ::flock(FFd, LOCK_UN);
  ::close(FFd);
  FFd = -1;
}

bool AcquireSingleInstance(TInstanceLock& lock, const TSleepFn& sleep,
                           const std::function<bool()>& cancelled,
                           const TAcquireTimings& timings) {
  for (int attempt = 1;; ++attempt) {
    lock.Release();
    sleep(timings.RetryMs);
    if (attempt > timings.Attempts || cancelled()) return false;
    if (lock.TryAcquire()) break;
  }
  sleep(timings.SettleMs);
  return true;
}

}  // namespace korvana
