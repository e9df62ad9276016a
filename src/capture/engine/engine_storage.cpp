// Watching a recording's drive and file: a drive running full stops the recording before the
// muxer has no room left to finish its file, a file deleted under a running recording goes on
// in a new one, and a recording stopped by a full disk starts again once there is room.
#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include "capture/engine/capture_engine.h"

namespace korvana {

std::optional<qint64> TCaptureEngine::StorageFreeBytes() const {
  return FreeBytesFor(StorageFolderForNames(FSettings.FStoragePath));
}

// Old recordings make way before a start would be refused for a drive short of room.
void TCaptureEngine::MakeRoomToRecord() {
  if (FMinFreeBytes <= 0 || !Events.OnLowDiskSpace) return;
  const std::optional<qint64> free = StorageFreeBytes();
  if (free && *free < FMinFreeBytes) Events.OnLowDiskSpace(IntfCb);
}

void TCaptureEngine::SetStorageCheckIntervals(int recordingMs, int waitingMs) {
  FStorageCheckRecordingMs = std::max(1, recordingMs);
  FStorageCheckWaitingMs = std::max(1, waitingMs);
  ArmStorageCheck();
}

void TCaptureEngine::ArmStorageCheck() {
  if (FDestroying || (FGraphType != cs_Recording && !FRestartWhenRoom)) {
    FStorageTimer.stop();
    return;
  }
  const int interval =
      FGraphType == cs_Recording ? FStorageCheckRecordingMs : FStorageCheckWaitingMs;
  if (!FStorageTimer.isActive() || FStorageTimer.interval() != interval) {
    FStorageTimer.start(interval);
  }
}

void TCaptureEngine::StopAsDiskFull() {
  if (FGraphType == cs_Down) return;  // a second report of the same full disk
  const bool recording = FGraphType == cs_Recording;
  StopGraph(true, false);
  FRestartWhenRoom = recording && !FDestroying;
  ArmStorageCheck();
  NotifyEngineEvent(WM_EventOnDiskFull, 0, nm_Post);
}

void TCaptureEngine::CheckStorage() {
  if (FDestroying) return;
  if (FGraphType == cs_Down && FRestartWhenRoom) {
    const std::optional<qint64> free = StorageFreeBytes();
    if (free && *free < std::max<qint64>(FMinFreeBytes, kMinFreeDiskBytes)) return;
    FRestartWhenRoom = false;
    LogMessage(true, ll_Info, 0, "room on the storage drive again: recording starts anew",
               w_generate_new_file);
    StartRecording();
    ArmStorageCheck();
    return;
  }
  if (FGraphType != cs_Recording) return ArmStorageCheck();
  if (FGeneratingNewRecordingFile || FGraphState != gs_Running) return;
  const QString file = FRealRecordingFileName;
  if (file.isEmpty()) return;
  const QFileInfo written(file);
  if (!written.exists()) {
    // Someone removed the file or its folder: what it held is gone, the rest is not.
    LogMessage(true, ll_Warning, 0, "recording file deleted: " + file + ", going on in a new file",
               w_generate_new_file);
    RecordingFiles().StoragePathChanged();  // made again, its counters read again
    RecordToNewFileNow("", false);
    return;
  }
  // One free-space query a tick while there is room; another only after old files went.
  std::optional<qint64> free = FreeBytesFor(file);
  if (free && *free < FMinFreeBytes && Events.OnLowDiskSpace) {
    Events.OnLowDiskSpace(IntfCb);  // deletes old recordings, or stops the recording
    if (FGraphType != cs_Recording || FGeneratingNewRecordingFile) return;
    free = FreeBytesFor(file);
  }
  if (free && *free < kMinFreeDiskBytes) return (void)SendTask(WMNotifyDiskFull, true);
  if (FMaxRecordingFileBytes > 0 && written.size() >= FMaxRecordingFileBytes) {
    if (RecordToNewFileNow("", false) && FRealRecordingFileName != file) {
      LogMessage(true, ll_Info, 0,
                 QString("file reached %1 bytes, recording goes on in ").arg(FMaxRecordingFileBytes) +
                     FRealRecordingFileName,
                 w_generate_new_file);
    }
    return;
  }
  SyncToDisk(file);
}

// On a thread of its own: a slow drive must not hold up the main thread; one flush at a time.
void TCaptureEngine::SyncToDisk(const QString& file) {
  if (FSyncInFlight) return;
  if (FSyncThread.joinable()) FSyncThread.join();  // finished: it cleared the flag
  FSyncInFlight = true;
  FSyncThread = std::thread([this, path = QFile::encodeName(file)] {
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      ::fdatasync(fd);  // the file's data, whichever descriptor wrote it
      ::close(fd);
    }
    FSyncInFlight = false;
  });
}

}  // namespace korvana
