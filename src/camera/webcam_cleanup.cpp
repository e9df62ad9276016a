// The daily cleanup of one camera's recordings.
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "camera/webcam_window.h"
#include "capture/engine/capture_engine.h"
#include "schedule/scheduler_rules.h"

namespace korvana {
namespace {

constexpr qint64 kMegabyte = 1024 * 1024;

}  // namespace

// Listed first and deleted afterwards, so the deletions never disturb the listing; a file that
// cannot be deleted (still open, read-only) stays for the next day's run.
void TFrmWebcam::CleanFiles(unsigned keepDays) {
  const std::vector<TCleanupCandidate> candidates =
      OldRecordings(Engine().Settings().FStoragePath, keepDays, FNow());
  for (const TCleanupCandidate& candidate : candidates) {
    if (FFileLog) FFileLog(DeleteFileLine(candidate, keepDays));
    QFile::remove(candidate.Path);
  }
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
  for (const TCleanupCandidate& candidate :
       RecordingsOldestFirst(engine.Settings().FStoragePath, FNow())) {
    if (!running.isEmpty() && QFileInfo(candidate.Path).canonicalFilePath() == running) continue;
    if (FFileLog) FFileLog(DeleteFileLine(candidate, keepDays));
    QFile::remove(candidate.Path);
    if (enough()) return;
  }
  if (recording) engine.StopForFullDisk();
}

}  // namespace korvana
