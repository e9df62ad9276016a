// The daily cleanup of one camera's recordings.
#include <QFile>

#include "camera/webcam_window.h"
#include "capture/engine/capture_engine.h"
#include "schedule/scheduler_rules.h"

namespace korvana {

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

}  // namespace korvana
