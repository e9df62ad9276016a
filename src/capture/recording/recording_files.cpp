/*
 * Chooses and prepares the file a recording goes to. StorageFolder makes the folder and seeds the
 * counters when the storage path changes. MakeRecordingFileName picks a user-given or automatic
 * name, checks the disk through the probe and keeps the name in FOutputFileName, which later calls
 * reuse until SetOutputFileName replaces it. EnsureRecordingFile creates the file, and
 * ReleaseUnstartedRecording gives back the number and removes the file when a recording never
 * began. Clock and disk probe are injected, defaulting to the current time and ProbeDisk.
 */
#include "capture/recording/recording_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <algorithm>
#include <iterator>

#include "capture/base/engine_log.h"

namespace korvana {

namespace {

void Log(const TLogFn& log, TLogType type, int level, const QString& msg) {
  if (log) log(type, level, msg);
}

// The nearest folder of path that exists: QStorageInfo needs one.
QString ExistingAncestor(const QString& path) {
  QString dir = QFileInfo(path).absoluteFilePath();
  // Climbs one level at a time and stops at the root, where absolutePath no longer changes.
  while (!QFileInfo::exists(dir)) {
    const QString up = QFileInfo(dir).absolutePath();
    if (up == dir) break;
    dir = up;
  }
  return dir;
}

}  // namespace

bool IsNetworkFileSystem(const QByteArray& type) {
  // Matched exactly against the type name QStorageInfo reports.
  static const QByteArray kTypes[] = {"nfs",   "nfs4",       "cifs", "smb3",
                                      "sshfs", "fuse.sshfs", "9p",   "davfs"};
  return std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes);
}

bool IsReadOnlyMedium(const QByteArray& type) {
  return type == "iso9660" || type == "udf";
}

TDiskInfo ProbeDisk(const QString& path) {
  const QStorageInfo storage(ExistingAncestor(path));
  TDiskInfo disk;
  // An unusable storage leaves Valid false, which MakeRecordingFileName treats as room to write.
  if (!storage.isValid() || !storage.isReady()) return disk;
  disk.Valid = true;
  disk.BytesAvailable = storage.bytesAvailable();
  disk.Network = IsNetworkFileSystem(storage.fileSystemType());
  disk.ReadOnly = storage.isReadOnly() || IsReadOnlyMedium(storage.fileSystemType());
  // A file system reporting zero total bytes is taken as unable to hold files.
  disk.HoldsFiles = storage.bytesTotal() > 0;
  disk.FileSystem = storage.fileSystemType();
  return disk;
}

QString StorageFolderForNames(const QString& storagePath) {
  const QString folder = storagePath.isEmpty() ? QDir::currentPath() : storagePath;
  // An empty path means the current folder; the result always ends in "/", as CounterKey's joined
  // keys expect.
  return folder.endsWith('/') ? folder : folder + '/';
}

QString CleanRecordingFileName(const QString& name, const QString& storageFolder) {
  QString cleaned = name;
  // Each character that Windows forbids in file names, except '/', is replaced one for one, so the
  // length stays the same.
  for (qsizetype i = 0; i < cleaned.size(); ++i) {
    switch (cleaned[i].unicode()) {
      case '"':
        cleaned[i] = '\'';
        break;
      case '*':
        cleaned[i] = '#';
        break;
      case '?':
      case '|':
      case '\\':
        cleaned[i] = '!';
        break;
      // A colon in the first two characters stays, as in a drive name.
      case ':':
        // Example: "C:rec:1" becomes "C:rec;1".
        if (i >= 2) cleaned[i] = ';';
        break;
      case '<':
        cleaned[i] = '[';
        break;
      case '>':
        cleaned[i] = ']';
        break;
      default:
        break;
    }
  }
  // Without a "/" the name can be neither absolute nor in a sub-folder of its own.
  if (!cleaned.contains('/')) cleaned.prepend(storageFolder);
  // Resolves "." and ".." parts, so the same file always gets the same name.
  return QDir::cleanPath(QFileInfo(cleaned).absoluteFilePath());
}

bool IsAutomaticRecordingFileName(const QString& name) {
  const QString trimmed = name.trimmed();
  // An empty name or "RENEW", in any case, asks for an automatic name.
  return trimmed.isEmpty() || trimmed.compare("RENEW", Qt::CaseInsensitive) == 0;
}

bool EnsureRecordingFile(const QString& fileName, QString& lastDirectoryChecked,
                         const TLogFn& log) {
  const QString folder = QFileInfo(fileName).absolutePath();
  // Remembered only when made: a folder that could not be made is tried again next time, and
  // one deleted since is made again.
  if ((folder != lastDirectoryChecked || !QFileInfo::exists(folder)) && QDir().mkpath(folder)) {
    lastDirectoryChecked = folder;
  }
  QFile file(fileName);
  // Truncate drops an earlier file's content before the zeros are written.
  const QByteArray zeros(kRecordingFilePrefillBytes, '\0');
  const bool created = file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                       file.write(zeros) == zeros.size() && file.flush();
  file.close();
  if (!created) Log(log, e_failed_to_create_file, ll_Error, "failed to create file: " + fileName);
  return created;
}

TRecordingFiles::TRecordingFiles(TFileCounters& counters, TClockFn clock, TDiskProbe probe)
    : FCounters(counters),
      FClock(clock ? std::move(clock) : TClockFn(&QDateTime::currentDateTime)),
      FProbe(probe ? std::move(probe) : TDiskProbe(&ProbeDisk)) {}

QString TRecordingFiles::StorageFolder(const TRecordingNameSettings& settings) {
  const QString folder = StorageFolderForNames(settings.FStoragePath);
  // Folder creation and counter setup run only when the storage path changes or
  // FStoragePath_DoUpdate asks for it.
  if (FStoragePath_DoUpdate || settings.FStoragePath != FPreparedStoragePath) {
    FStoragePath_DoUpdate = false;
    FPreparedStoragePath = settings.FStoragePath;
    // Not reported here: a folder that cannot be made fails the test write of the file.
    QDir().mkpath(folder);
    FCounters.SetupCounters(folder, settings.FAutoFilePrefix,
                            settings.FAutoFileName == fn_Sequential, kRecordingFileExt);
  }
  return folder;
}

QString TRecordingFiles::DateTimeStamp() const {
  // Two-digit year down to milliseconds; two calls in the same millisecond give the same stamp,
  // hence the attempt suffix.
  return FClock().toString("yyMMdd_HHmmss_zzz");
}

QString TRecordingFiles::NextNumberStamp(const QString& folder,
                                         const TRecordingNameSettings& settings) {
  const int number = FCounters.NextNumber(
      folder, settings.FAutoFilePrefix, kRecordingFileExt, settings.FAutoFileName == fn_Sequential,
      FAutoFileNameResetRecording, &FRecordingAutoFileSequentialCountKey);
  // Example: 7 with a minimum of 6 digits gives "000007"; a longer number is never cut.
  return QString::number(number).rightJustified(settings.FAutoFileNameMinDigits, '0');
}

QString TRecordingFiles::MakeAutoFileName(const TRecordingNameSettings& settings) {
  const QString folder = StorageFolder(settings);
  const bool dateTime = settings.FAutoFileName == fn_DateTime;
  QString name;
  // Date-time names try "_1", "_2" and so on; sequential names take a new number on each attempt
  // and add a timestamp at kSequentialStampAttempt. If every attempt finds a file, the last name
  // is still returned.
  for (int attempt = 0; attempt < kMaxFileNameAttempts; ++attempt) {
    QString stamp;
    if (dateTime) {
      stamp = DateTimeStamp();
      if (attempt > 0) stamp += '_' + QString::number(attempt);
    } else {
      stamp = NextNumberStamp(folder, settings);
      if (attempt == kSequentialStampAttempt) stamp += '_' + DateTimeStamp();
    }
    name = folder + settings.FAutoFilePrefix + stamp + '.' + kRecordingFileExt;
    // fn_Counter accepts its first name even when the file exists.
    if (settings.FAutoFileName == fn_Counter || !QFileInfo::exists(name)) break;
  }
  return name;
}

void TRecordingFiles::CheckStorageDrive(const QString& folder, const TLogFn& log) const {
  const TDiskInfo drive = FProbe(folder);
  if (drive.Network) {
    Log(log, w_storage_path_on_network, ll_Warning,
        "StoragePath= " + folder +
            "\r\nNetwork drives or slow drives may produce high rate of dropped frames");
  }
  if (drive.ReadOnly) {
    Log(log, e_storage_path_read_only, ll_Error,
        "StoragePath= " + folder + "\r\nstorage set on read-only drive");
  }
}

TNameResult TRecordingFiles::MakeRecordingFileName(const TRecordingNameSettings& settings,
                                                   const TLogFn& log) {
  // A name already made is reused, so only the disk checks run again.
  QString name = FOutputFileName;
  if (name.isEmpty()) {
    FRealRecordingFileName.clear();
    FRecordingAutoFileSequentialCountKey.clear();
    name = IsAutomaticRecordingFileName(settings.FRecordingFileName)
               ? MakeAutoFileName(settings)
               : CleanRecordingFileName(settings.FRecordingFileName.trimmed(),
                                        StorageFolder(settings));
    FRealRecordingFileName = name;
    FTemporaryRecordingFileName = name;
  }
  // Keeps the number just handed out so that ReleaseUnstartedRecording can give it back; -1 when
  // no counter supplied the name.
  FSaveSequentialFileCount = FRecordingAutoFileSequentialCountKey.isEmpty()
                                 ? -1
                                 : FCounters.Number(FRecordingAutoFileSequentialCountKey);

  // An unreadable drive counts as having room: better a failed write than no recording.
  const TDiskInfo disk = FProbe(name);
  if (disk.Valid && !disk.HoldsFiles) {
    Log(log, e_failed_to_create_file, ll_Error,
        "StoragePath= " + StorageFolderForNames(settings.FStoragePath) +
            "\r\nthis folder cannot hold files (file system \"" +
            QString::fromUtf8(disk.FileSystem) + "\")");
    return TNameResult::HoldsNoFiles;
  }
  // A negative BytesAvailable counts as unknown and passes.
  if (disk.Valid && disk.BytesAvailable >= 0 && disk.BytesAvailable < kMinFreeDiskBytes) {
    Log(log, e_disk_full, ll_Error, "disk full.");
    return TNameResult::DiskFull;
  }
  // Only logs warnings and errors; it never stops the recording.
  CheckStorageDrive(StorageFolderForNames(settings.FStoragePath), log);
  // Stored only on success, so a refused name is made afresh on the next call.
  FOutputFileName = name;
  return TNameResult::Made;
}

bool TRecordingFiles::EnsureRecordingFile(const TLogFn& log) {
  // Qualified, so the free function is called and not this member.
  if (!korvana::EnsureRecordingFile(FOutputFileName, FLastDirectoryChecked, log)) return false;
  FCreatedFileName = FOutputFileName;
  return true;
}

void TRecordingFiles::SetOutputFileName(const QString& fileName) {
  FOutputFileName = fileName;
  FRealRecordingFileName = fileName;
  FTemporaryRecordingFileName = fileName;
  FRecordingAutoFileSequentialCountKey.clear();
  FSaveSequentialFileCount = -1;
}

void TRecordingFiles::ReleaseUnstartedRecording() {
  // GiveBack succeeds only while the counter still holds this number.
  if (FSaveSequentialFileCount >= 0) {
    FCounters.GiveBack(FRecordingAutoFileSequentialCountKey, FSaveSequentialFileCount);
  }
  // Removes only the file this object created, and only while the real and temporary names still
  // agree with it.
  if (!FCreatedFileName.isEmpty() && FCreatedFileName == FRealRecordingFileName &&
      FTemporaryRecordingFileName == FRealRecordingFileName) {
    QFile::remove(FCreatedFileName);
  }
  FCreatedFileName.clear();
  FSaveSequentialFileCount = -1;
}

}  // namespace korvana
