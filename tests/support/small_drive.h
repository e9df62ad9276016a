#pragma once
// A storage folder on a drive of a given size: a tmpfs mounted for the test where the test may
// mount (root), else an ordinary folder whose drive the engine is told, through its disk
// probe, holds that many bytes less what the folder's files take.

#include <sys/mount.h>

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <memory>

#include "capture/recording/recording_files.h"
#include "support/temp_home.h"

namespace korvana::test {

class TSmallDrive {
 public:
  explicit TSmallDrive(qint64 bytes) : FBytes(bytes) {
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
    FMounted = ::mount("tmpfs", QFile::encodeName(FDir.Path()).constData(), "tmpfs",
                       MS_NOSUID | MS_NODEV, options.constData()) == 0;
  }
  ~TSmallDrive() {
    if (FMounted) ::umount2(QFile::encodeName(FDir.Path()).constData(), MNT_DETACH);
  }
  TSmallDrive(const TSmallDrive&) = delete;
  TSmallDrive& operator=(const TSmallDrive&) = delete;

  QString Path() const { return FDir.Path(); }
  bool Mounted() const { return FMounted; }

  // What the engine needs to see the drive's size: nothing when it is a real small drive.
  TDiskProbe Probe() const {
    if (FMounted) return {};
    return [this](const QString&) {
      TDiskInfo disk;
      disk.Valid = true;
      disk.BytesAvailable = std::max<qint64>(0, FBytes - UsedBytes());
      return disk;
    };
  }

  // Takes bytes of the drive's room with a file of their own.
  bool Fill(qint64 bytes) const {
    QFile filler(FDir.File("filler.bin"));
    if (!filler.open(QIODevice::WriteOnly)) return false;
    const QByteArray block(1 << 20, '\1');  // written, not sized: a hole takes no room
    for (qint64 left = bytes; left > 0; left -= block.size()) {
      if (filler.write(block.constData(), std::min<qint64>(block.size(), left)) <= 0) return false;
    }
    return filler.flush();
  }

 private:
  qint64 UsedBytes() const {
    qint64 used = 0;
    QDirIterator files(FDir.Path(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) used += QFileInfo(files.next()).size();
    return used;
  }

  TTempHome FDir;
  qint64 FBytes;
  bool FMounted = false;
};

// A drive whose free space the test sets; the engine reads it at each of its checks.
struct TAdjustableDisk {
  explicit TAdjustableDisk(qint64 free = qint64(1) << 40)
      : Free(std::make_shared<std::atomic<qint64>>(free)) {}
  TDiskProbe Probe() const {
    return [free = Free](const QString&) {
      TDiskInfo disk;
      disk.Valid = true;
      disk.BytesAvailable = *free;
      return disk;
    };
  }
  std::shared_ptr<std::atomic<qint64>> Free;
};

}  // namespace korvana::test
