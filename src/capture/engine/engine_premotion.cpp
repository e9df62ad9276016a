// The frames a held or paused recording keeps from before the motion that resumes it.
#include "capture/engine/capture_engine.h"

namespace korvana {

// Streams that never pause keep nothing; the frames are counted at the graph's frame rate.
void TCaptureEngine::KeepPreMotionFrames(TGrabberControl& control) {
  const bool pauses = FGraphType == cs_Recording && FCurrentSettings.RecordingCanPause;
  const double seconds = pauses ? FCurrentSettings.PreMotionSeconds : 0.0;
  control.PreMotionFrames = int(seconds * FCurrentSettings.FrameRate / 100.0 + 0.5);
  control.PreMotionMaxBytes = FPreMotionMaxBytes;
}

// Main thread: once per start, the time the bound left of the pre-motion frames.
void TCaptureEngine::ReportPreMotionShortened() {
  TGrabberControl* gate = FGrabberHandlers[kSlotUncompressedGate].Control.get();
  // Looked at every frame: a plain read, and a write only on the rare line.
  if (!gate || gate->PreMotionShortenedTo.load() <= 0) return;
  const int frames = gate->PreMotionShortenedTo.exchange(0);
  const double kept = frames * 100.0 / std::max(1, FCurrentSettings.FrameRate);
  LogMessage(true, ll_Warning, 0,
             QString("premotion shortened to %1 s: %2 s of these frames would take more than "
                     "%3 MB")
                 .arg(kept, 0, 'f', 1)
                 .arg(FCurrentSettings.PreMotionSeconds, 0, 'f', 1)
                 .arg(FPreMotionMaxBytes >> 20),
             e_incompatible_options);
}

}  // namespace korvana
