// Motion detection on the main thread, inside the frame-ready handling, and the recording on
// motion that it drives.
#include "capture/capture_engine.h"
#include "capture/graph/graph_wrapper.h"

namespace korvana {
namespace {

// A grid whose column count times row count exceeds this only draws a warning: 1000 by 600 is
// 600000 cells and is still applied.
constexpr int kExcessiveGridCells = 500000;

}  // namespace

// Returns whether an event handler asked for the frame to be captured. Without a previous sample
// the detector gets a null reference. In triggered mode frames are analysed only on demand;
// otherwise the detector's rate limit drops frames that come too soon.
bool TCaptureEngine::ProcessMotionDetection(TSampleInfo& newest, TSampleInfo* previous) {
  const QImage* reference = previous ? &previous->FInputBitmap : nullptr;
  if (newest.FInputBitmap.isNull()) return false;
  const TFrameInfo& frame = newest.FFrameInfo.FrameInfo;
  TCurrentGraphData& data = FCurrentGraphData;
  if (FMotionDetectorTriggered) {
    // The first frame in triggered mode only gives the detector its reference: no event fires and
    // no recording decision is made.
    if (!data.MotionDetectorTriggerInitialized) {
      data.MotionDetectorTriggerInitialized = true;
      FMotionDetector.DetectMotion(nullptr, newest.FInputBitmap, frame.FrameTime);  // reference only
      return false;
    }
    if (!data.MotionDetectorTriggerNow) return false;
    // Each trigger lets one frame through to analysis.
    data.MotionDetectorTriggerNow = false;
  } else if (FMotionDetector.IsRateLimited(frame.FrameTime)) {
    return false;
  }
  const bool motion = AnalyseFrame(reference, newest.FInputBitmap, frame.FrameTime);
  bool captureFrame = false;
  // While the engine is being destroyed no event fires, but the recording-on-motion decision below
  // still runs.
  if (!Destroying()) {
    const TMotionGrid& grid = FMotionDetector.Grid();
    const unsigned frameNumber = unsigned(frame.FrameNumber);
    if (motion && Events.OnMotionDetected) {
      Events.OnMotionDetected(IntfCb, grid.MotionRatio(), grid.MaxMotionCellX(), grid.MaxMotionCellY(),
                              QImage(), frameNumber, frame.FrameTime, 0, captureFrame);
    } else if (!motion && Events.OnMotionNotDetected) {
      Events.OnMotionNotDetected(IntfCb, QImage(), frameNumber, frame.FrameTime, 0, captureFrame);
    }
  }
  DecideRecordingOnMotion(motion);
  return captureFrame;
}

// An event handler that pumps messages may bring the next frame in: it is not analysed.
bool TCaptureEngine::AnalyseFrame(const QImage* reference, const QImage& frame, int64_t frameTime) {
  // A failed take reports no motion, so that frame fires the no-motion event and counts as no
  // motion for recording.
  if (!FPerforming.TryTake(pf_MotionAnalysis)) return false;
  const bool motion = FMotionDetector.DetectMotion(reference, frame, frameTime);
  FPerforming.SetIdle(pf_MotionAnalysis);
  return motion;
}

void TCaptureEngine::DecideRecordingOnMotion(bool motion) {
  if (FGraphType != cs_Recording || !FCurrentSettings.RecordingOnMotion_Enabled) return;
  TCurrentGraphData& data = FCurrentGraphData;
  // While frames are left to skip, each frame only lowers the count and decides nothing.
  if (data.MotionDetectorSkipFirstFrames > 0) {
    --data.MotionDetectorSkipFirstFrames;
    return;
  }
  const double threshold = FSettings.FRecordingOnMotion_MotionThreshold;
  // A threshold of 0 or below lets any detected motion count; with 0.2, a motion ratio of 0.15
  // does not count and the pause timer keeps running.
  const bool counted =
      motion && (threshold <= 0 || FMotionDetector.Grid().MotionRatio() >= threshold);
  if (counted) {
    FRecordingOnMotionInterval.ResetSysTime();
    if (!FIsRecordingRunning) ResumeRecording();
  } else if (FIsRecordingRunning && FRecordingOnMotionInterval.GetTempSysTimeMs() >
                                        uint32_t(FSettings.FRecordingOnMotion_NoMotionPauseDelayMs)) {
    FRecordingOnMotionInterval.ResetSysTime();
    PauseRecording();
  }
}

void TCaptureEngine::SetMotionDetector_Enabled(bool value) {
  try {
    if (value == FSettings.FMotionDetector_Enabled) return;
    FMotionDetector.Reset();
    FSettings.FMotionDetector_Enabled = value;
    // Without a running graph only the stored setting changes.
    if (!FGraph || !FGraph->Exists() || FGraphType == cs_Down) return;
    // A graph built without a frame grabber cannot feed the detector, so turning it on goes
    // through SettingChanged for preview and recording instead.
    if (value && FCurrentSettings.FrameGrabber == fg_Disabled) {
      SettingChanged(ss_Preview | ss_Recording);
      return;
    }
    if (value) FSmpBuffer.CheckMinCount(true);
    FCurrentSettings.MotionDetectorEnabled = value;
    FMotionDetector.FEnabled = value;
  } catch (...) {
  }
}

void TCaptureEngine::MotionDetector_SetGridSize(int x, int y) {
  try {
    if (!EngineInitialized()) return;
    // During a frame notification the grid is not resized in place; the size waits as a request.
    if (FPerforming.IsBusy(pf_FrameNotification)) {
      FMotionDetector.FGridSizeRequest = QPoint(x, y);
      FMotionDetector.FGridSizeRequested = true;
    } else if (x != FMotionDetector.MotionDetectorXGridCount() ||
               y != FMotionDetector.MotionDetectorYGridCount()) {
      FMotionDetector.SetGridSize(x, y);
    }
    // The product is taken in 64 bits so large counts cannot overflow int.
    const int64_t cells =
        int64_t(FMotionDetector.MotionDetectorXGridCount()) * FMotionDetector.MotionDetectorYGridCount();
    LogMessage(cells > kExcessiveGridCells, ll_Warning, 0, "excessive grid size",
               w_excessive_grid_size);
  } catch (...) {
  }
}

double TCaptureEngine::MotionDetector_CellMotionRatio(int x, int y) const {
  return FMotionDetector.Grid().GetCellMotionRatio(x, y);
}

QString TCaptureEngine::MotionDetector_Get2DTextGrid() const {
  try {
    return FMotionDetector.Grid().Get2DTextGrid();
  } catch (...) {
    return {};
  }
}

QString TCaptureEngine::MotionDetector_Get2DTextMotion() const {
  try {
    return FMotionDetector.Grid().Get2DTextMotion();
  } catch (...) {
    return {};
  }
}

void TCaptureEngine::SetMotionDetector_MaxDetectionsPerSecond(double value) {
  FMotionDetector.SetMaxDetectionsPerSecond(value);
}

void TCaptureEngine::SetMotionDetector_Triggered(bool value) {
  FMotionDetectorTriggered = value;
  // Switching between triggered and free-running mode resets the detector.
  FMotionDetector.Reset();
}

void TCaptureEngine::MotionDetector_TriggerNow() {
  if (FMotionDetectorTriggered) FCurrentGraphData.MotionDetectorTriggerNow = true;
}

}  // namespace korvana
