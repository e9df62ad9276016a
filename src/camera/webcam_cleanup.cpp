// The daily cleanup of one camera's recordings.
#include <QFileInfo>
#include <algorithm>

#include "camera/webcam_window.h"
#include "capture/engine/capture_engine.h"
#include "capture/recording/motion_index.h"
#include "schedule/scheduler_rules.h"

namespace korvana {
namespace {

constexpr qint64 kMegabyte = 1024 * 1024;

}  // namespace

// Listed first and deleted afterwards, so the deletions never disturb the listing; a file that
// cannot be deleted (still open, read-only) stays for the next day's run.
QString TFrmWebcam::CleanFiles(unsigned keepDays) {
  const QString folder = Engine().Settings().FStoragePath;
  const TCleanupList list = OldRecordings(folder, keepDays, FNow());
  for (const TCleanupCandidate& candidate : list.Old) {
    if (FFileLog) FFileLog(DeleteFileLine(candidate, keepDays));
    RemoveRecording(candidate.Path);
  }
  // Once a day: a folder listed only in part is tried again at the next tick.
  if (list.InFuture > 0 && list.Error.isEmpty() && FFileLog) {
    FFileLog(QString("Kept %1 recordings dated in the future in \"%2\": is the clock right?")
                 .arg(list.InFuture)
                 .arg(folder));
  }
  return list.Error;
}

void TFrmWebcam::SetFreeSpaceRule(qint64 minFreeMegabytes, unsigned keepDays) {
  FMinFreeMegabytes = std::max<qint64>(0, minFreeMegabytes);
  FKeepDays = keepDays;
  Engine().SetMinFreeBytes(FMinFreeMegabytes * kMegabyte);
  Engine().Events.OnLowDiskSpace = [this](QObject*) {
    KeepFreeSpace(FMinFreeMegabytes, FKeepDays);
  };
}

void TFrmWebcam::KeepFreeSpace(qint64 minFreeMegabytes, unsigned keepDays) {
  TCaptureEngine& engine = Engine();
  const qint64 wanted = minFreeMegabytes * kMegabyte;
  const auto enough = [&] {
    const std::optional<qint64> free = engine.StorageFreeBytes();
    return !free || *free >= wanted;  // an unreadable drive counts as having room
  };
  if (wanted <= 0 || enough()) return;
  const bool recording = engine.CurrentState() == cs_Recording;
  const QString running =
      recording ? QFileInfo(engine.RecordingFileName()).canonicalFilePath() : "";
  // Deleting the stopped recording while nothing records would free the room for the next,
  // which in turn is deleted once it stops: only a newer recording may take its place.
  if (recording && running != FStoppedForRoomFile) FStoppedForRoomFile.clear();
  for (const TCleanupCandidate& candidate :
       RecordingsOldestFirst(engine.Settings().FStoragePath, FNow())) {
    const QString path = QFileInfo(candidate.Path).canonicalFilePath();
    if ((!running.isEmpty() && path == running) || path == FStoppedForRoomFile) continue;
    if (FFileLog) FFileLog(DeleteFileLine(candidate, keepDays));
    RemoveRecording(candidate.Path);
    if (enough()) return;
  }
  if (recording) {
    FStoppedForRoomFile = running;
    FStoppingForRoom = true;
    engine.StopForFullDisk();
  }
}

}  // namespace korvana
