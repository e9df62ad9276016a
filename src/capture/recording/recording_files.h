#pragma once
// The files a recording writes to: the storage folder, the automatic and explicit names, the
// checks before a file is used (free space, drive kind, a test write) and the give-back of a
// number whose recording never started. One instance per engine; counters are process-wide.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>

#include "capture/base/engine_types.h"
#include "capture/devices/device_log_fn.h"
#include "capture/recording/file_counters.h"

namespace korvana {

inline constexpr qint64 kMinFreeDiskBytes = 25'000'000;
inline constexpr int kMaxFileNameAttempts = 500;
// The attempt of the numbered modes that adds the date-time stamp to the number.
inline constexpr int kSequentialStampAttempt = 499;
inline constexpr int kRecordingFilePrefillBytes = 4000;
inline const QString kRecordingFileExt = QStringLiteral("avi");

// What a drive can tell about itself. Valid is false when its root cannot be read.
struct TDiskInfo {
  bool Valid = false;
  qint64 BytesAvailable = -1;  // -1: unknown
  bool Network = false;
  bool ReadOnly = false;
  // False for a file system of no size, such as /proc or /sys: no recording can live there.
  bool HoldsFiles = true;
  QByteArray FileSystem;
};

// Why MakeRecordingFileName gave no name.
enum class TNameResult { Made, DiskFull, HoldsNoFiles };

using TClockFn = std::function<QDateTime()>;
using TDiskProbe = std::function<TDiskInfo(const QString& path)>;

// The drive of path (a file or folder that need not exist yet), through QStorageInfo.
TDiskInfo ProbeDisk(const QString& path);
// File system types (QStorageInfo::fileSystemType) of network drives and read-only media.
bool IsNetworkFileSystem(const QByteArray& type);
bool IsReadOnlyMedium(const QByteArray& type);

// The storage folder as names use it: "/" appended; empty means the current directory.
QString StorageFolderForNames(const QString& storagePath);
// An explicit name made fit for a file: characters replaced, the storage folder put in front
// of a bare name, expanded to a clean absolute path.
QString CleanRecordingFileName(const QString& name, const QString& storageFolder);
// True when name asks for an automatic name: empty or "RENEW" in any case.
bool IsAutomaticRecordingFileName(const QString& name);

// Creates the file's folder (once per folder), then the file with 4000 zero bytes. On
// failure logs "failed to create file: " + name and returns false.
bool EnsureRecordingFile(const QString& fileName, QString& lastDirectoryChecked, const TLogFn& log);

// The naming settings of one recording, copied from the engine's properties.
struct TRecordingNameSettings {
  QString FStoragePath;
  TAutoFileName FAutoFileName = fn_Sequential;
  QString FAutoFilePrefix = "vg";
  int FAutoFileNameMinDigits = 6;
  QString FRecordingFileName;  // empty or "RENEW": an automatic name
};

// Main thread only.
class TRecordingFiles {
 public:
  // clock gives the local time of the date-time names; probe the drive of a path. Empty
  // functions mean the real clock and ProbeDisk.
  explicit TRecordingFiles(TFileCounters& counters, TClockFn clock = {}, TDiskProbe probe = {});

  // The storage path property took a different value: prepare the folder at the next name.
  void StoragePathChanged() { FStoragePath_DoUpdate = true; }
  // The storage folder for names; prepares it first when needed (missing folders created,
  // counters set up for the prefix).
  QString StorageFolder(const TRecordingNameSettings& settings);
  // A new automatic name by the naming mode, with its existence checks.
  QString MakeAutoFileName(const TRecordingNameSettings& settings);

  // The name of the next recording into OutputFileName(). Otherwise the recording must not
  // start: the disk is full ("disk full." logged, the caller raises OnDiskFull) or the folder
  // is on a file system that holds no files (logged as such).
  TNameResult MakeRecordingFileName(const TRecordingNameSettings& settings, const TLogFn& log);
  // EnsureRecordingFile for OutputFileName().
  bool EnsureRecordingFile(const TLogFn& log);
  // A switch to a name given as it stands, without the checks of MakeRecordingFileName.
  void SetOutputFileName(const QString& fileName);
  // The graph is released: the next recording makes a new name.
  void ClearOutputFileName() { FOutputFileName.clear(); }
  // The recording never started: its number goes back when nobody took one since, and the
  // file made for it is deleted.
  void ReleaseUnstartedRecording();

  void SetAutoFileNameResetRecording(bool value) { FAutoFileNameResetRecording = value; }
  QString OutputFileName() const { return FOutputFileName; }
  QString RealRecordingFileName() const { return FRealRecordingFileName; }
  QString TemporaryRecordingFileName() const { return FTemporaryRecordingFileName; }
  int SaveSequentialFileCount() const { return FSaveSequentialFileCount; }
  QString LastDirectoryChecked() const { return FLastDirectoryChecked; }

 private:
  QString DateTimeStamp() const;
  QString NextNumberStamp(const QString& folder, const TRecordingNameSettings& settings);
  void CheckStorageDrive(const QString& folder, const TLogFn& log) const;

  TFileCounters& FCounters;
  TClockFn FClock;
  TDiskProbe FProbe;

  bool FStoragePath_DoUpdate = true;
  QString FPreparedStoragePath;
  QString FOutputFileName;
  QString FRealRecordingFileName;
  QString FTemporaryRecordingFileName;
  // The counter that gave the last number; a key, not a position, since keys added by other
  // grabbers move positions in the sorted list.
  QString FRecordingAutoFileSequentialCountKey;
  int FSaveSequentialFileCount = -1;
  bool FAutoFileNameResetRecording = false;
  QString FLastDirectoryChecked;
  QString FCreatedFileName;  // the file EnsureRecordingFile made for the current name
};

}  // namespace korvana
