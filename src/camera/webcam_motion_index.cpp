// The motion periods of this camera's recordings, written beside them as they end.
#include "camera/webcam_window.h"
#include "capture/engine/capture_engine.h"
#include "capture/recording/motion_index.h"

namespace korvana {

// A period begins where the recording opens (a resume, a held file's start, a split) and ends
// where it closes (a pause, the file's end).
void TFrmWebcam::SetMotionIndex(bool enabled) {
  TEngineEvents& events = Engine().Events;
  if (!enabled) {
    if (FPeriods) FPeriods->End(FNow());
    FPeriods.reset();
    events.OnRecordingStarted = nullptr;
    events.OnRecordingPaused = nullptr;
    events.OnRecordingCompleted = nullptr;
    return;
  }
  if (!FPeriods) FPeriods = std::make_unique<TMotionPeriodLog>();
  events.OnRecordingStarted = [this](QObject*, const QString& fileName) {
    FPeriods->Begin(fileName, FNow(), Engine().PeriodFileOffsetSeconds());
  };
  events.OnRecordingPaused = [this](QObject*) { FPeriods->End(FNow()); };
  events.OnRecordingCompleted = [this](QObject*, const QString&, bool) { FPeriods->End(FNow()); };
}

}  // namespace korvana
