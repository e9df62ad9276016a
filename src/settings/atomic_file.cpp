/*
 * Replaces a file at once. The bytes go to a temporary file beside the target, are synced to disk
 * and renamed over it, keeping the target's permission bits when it exists.
 */
#include "settings/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>

namespace korvana {
namespace {

bool WriteAll(int fd, const QByteArray& bytes) {
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    // Writes interrupted by a signal are retried. A zero-byte write counts as failure, so the loop
    // cannot spin.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

mode_t ModeToKeep(const QByteArray& path) {
  struct stat old {};
  if (::stat(path.constData(), &old) == 0) return old.st_mode & 07777;
  // umask can only be read by setting it, so it is restored at once; a umask of 022 gives 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

bool WriteFileAtomically(const QString& path, const QByteArray& bytes, QString* error,
                         bool ownerOnly) {
  const QByteArray target = QFile::encodeName(path);
  QByteArray temp = target + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  bool ok = fd >= 0;
  if (ok) {
    // ownerOnly keeps only the owner bits: 0644 becomes 0600.
    const mode_t mode = ModeToKeep(target) & (ownerOnly ? 0700 : 07777);
    ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temp.constData(), target.constData()) == 0;
  }
  if (!ok) {
    // errno is saved before unlink can change it.
    const int reason = errno;
    if (fd >= 0) ::unlink(temp.constData());
    if (error) *error = QString::fromLocal8Bit(std::strerror(reason));
  }
  return ok;
}

}  // namespace korvana
