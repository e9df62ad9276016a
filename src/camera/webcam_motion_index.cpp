// The motion periods of this camera's recordings, written beside them as they end.
#include "camera/webcam_window.h"
#include "capture/engine/capture_engine.h"
#include "capture/recording/motion_index.h"

namespace korvana {

// A period begins where the recording opens (a resume, a held file's start, a split) and ends
// where it closes (a pause, the file's end); where its motion lies in the file is known then.
void TFrmWebcam::SetMotionIndex(bool enabled) {
  TEngineEvents& events = Engine().Events;
  const auto endPeriod = [this] { FPeriods->End(FNow(), Engine().PeriodFileOffsetSeconds()); };
  if (!enabled) {
    if (FPeriods) endPeriod();
    FPeriods.reset();
    events.OnRecordingStarted = nullptr;
    events.OnRecordingPaused = nullptr;
    events.OnRecordingCompleted = nullptr;
    return;
  }
  if (!FPeriods) FPeriods = std::make_unique<TMotionPeriodLog>();
  events.OnRecordingStarted = [this](QObject*, const QString& fileName) {
    FPeriods->Begin(fileName, FNow());
  };
  events.OnRecordingPaused = [endPeriod](QObject*) { endPeriod(); };
  events.OnRecordingCompleted = [endPeriod](QObject*, const QString&, bool) { endPeriod(); };
}

}  // namespace korvana
