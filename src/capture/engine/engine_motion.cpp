// Motion detection: the scan on the frame grabber's streaming thread, its results on the main
// thread, the recording on motion they drive, and the detector's settings. One lock guards the
// detector, which both threads use.
#include "capture/engine/capture_engine.h"
#include "capture/graph/graph_wrapper.h"

namespace korvana {
namespace {

// Threshold for the warning in MotionDetector_SetGridSize: a 1000 by 600 grid gives 600000 cells
// and logs it, yet the grid is still set.
constexpr int kExcessiveGridCells = 500000;

}  // namespace

// Streaming thread of the frame grabber, right after the frame joined the ring: the scan reads
// the frame while it is still in the cache. Only the results go on to the main thread.
void TCaptureEngine::AnalyseNewestFrame() {
  // Index 0 is the newest committed sample and 1 the one before it; both are released right after
  // the scan, since the result keeps no bitmap.
  TSampleInfo* newest = FSmpBuffer.AcquireSampleInfo(0);
  if (!newest) return;
  // Without an earlier sample the scan runs with a null reference.
  TSampleInfo* previous = FSmpBuffer.AcquireSampleInfo(1);
  std::optional<TMotionResult> result = ScanForMotion(*newest, previous);
  if (previous) FSmpBuffer.ReleaseSampleInfo(previous);
  FSmpBuffer.ReleaseSampleInfo(newest);
  if (!result) return;
  // FMotionResultsCS is taken only after ScanForMotion has let FMotionCS go, so this thread never
  // holds both locks at once.
  const std::lock_guard lock(FMotionResultsCS);
  FMotionResults.push_back(std::move(*result));
  // A main thread held up for seconds gets the latest results, not an ever longer backlog.
  if (FMotionResults.size() > kMotionResultBacklog) FMotionResults.pop_front();
}

// No result for a frame the rate limit or the trigger leaves out, as before the scan.
std::optional<TMotionResult> TCaptureEngine::ScanForMotion(TSampleInfo& newest,
                                                           TSampleInfo* previous) {
  if (newest.FInputBitmap.isNull()) return std::nullopt;
  const QImage* reference = previous ? &previous->FInputBitmap : nullptr;
  const TFrameInfo& frame = newest.FFrameInfo.FrameInfo;
  TCurrentGraphData& data = FCurrentGraphData;
  // FMotionCS is held from the enabled check to the grid copy, so the motion flag and the grid
  // come from one scan while the main thread's setters wait.
  const std::lock_guard lock(FMotionCS);
  if (!FMotionDetector.FEnabled) return std::nullopt;
  if (FMotionDetectorTriggered) {
    // In triggered mode the first frame after the graph data is reset only feeds the detector its
    // reference; it yields no result.
    if (!data.MotionDetectorTriggerInitialized) {
      data.MotionDetectorTriggerInitialized = true;
      FMotionDetector.DetectMotion(nullptr, newest.FInputBitmap,
                                   frame.FrameTime);  // reference only
      return std::nullopt;
    }
    // The exchange consumes the request: one MotionDetector_TriggerNow gives at most one scan, and
    // several calls before the next frame still give one.
    if (!data.MotionDetectorTriggerNow.exchange(false)) return std::nullopt;
  } else if (FMotionDetector.IsRateLimited(frame.FrameTime)) {
    return std::nullopt;
  }
  // Frames that pass the rate limit, or a trigger, are compared against the previous sample.
  TMotionResult result;
  result.Motion = FMotionDetector.DetectMotion(reference, newest.FInputBitmap, frame.FrameTime);
  result.Frame = frame;
  // The grid travels with the result so the main thread shows the grid this frame produced, not
  // whatever the detector holds by then.
  result.Grid = FMotionDetector.Grid();
  return result;
}

std::optional<TMotionResult> TCaptureEngine::TakeMotionResult() {
  const std::lock_guard lock(FMotionResultsCS);
  // An empty queue ends the loop in HandleFrameReady.
  if (FMotionResults.empty()) return std::nullopt;
  TMotionResult result = std::move(FMotionResults.front());
  FMotionResults.pop_front();
  return result;
}

// Main thread: the analysis's events and the recording decision, in the frames' order. The
// grid the getters show is the one of the result at hand.
bool TCaptureEngine::DeliverMotionResult(TMotionResult& result) {
  // Replaced before the events fire, so getters called from a handler already report this result's
  // grid.
  FMotionGridShown = std::move(result.Grid);
  const TFrameInfo& frame = result.Frame;
  bool captureFrame = false;
  // While the engine is destroyed no event fires, but the recording decision below still runs.
  if (!Destroying()) {
    const TMotionGrid& grid = *FMotionGridShown;
    const unsigned frameNumber = unsigned(frame.FrameNumber);
    if (result.Motion && Events.OnMotionDetected) {
      Events.OnMotionDetected(IntfCb, grid.MotionRatio(), grid.MaxMotionCellX(),
                              grid.MaxMotionCellY(), QImage(), frameNumber, frame.FrameTime, 0,
                              captureFrame);
    } else if (!result.Motion && Events.OnMotionNotDetected) {
      Events.OnMotionNotDetected(IntfCb, QImage(), frameNumber, frame.FrameTime, 0, captureFrame);
    }
  }
  // Runs for every result, whether or not a handler is set.
  DecideRecordingOnMotion(result.Motion);
  return captureFrame;
}

void TCaptureEngine::DecideRecordingOnMotion(bool motion) {
  if (FGraphType != cs_Recording || !FCurrentSettings.RecordingOnMotion_Enabled) return;
  TCurrentGraphData& data = FCurrentGraphData;
  // ChangeGraphState sets this count to 7 on each run, so the first 7 analysed results neither
  // pause nor resume; the 8th is the first counted.
  if (data.MotionDetectorSkipFirstFrames > 0) {
    --data.MotionDetectorSkipFirstFrames;
    return;
  }
  const double threshold = FSettings.FRecordingOnMotion_MotionThreshold;
  // A threshold of zero or less lets any motion count; with 0.05, motion over a ratio of 0.03 does
  // not count and acts like no motion.
  const bool counted = motion && (threshold <= 0 || ShownMotionGrid().MotionRatio() >= threshold);
  if (counted) {
    FRecordingOnMotionInterval.ResetSysTime();
    if (!FIsRecordingRunning) ResumeRecording();
  } else if (FIsRecordingRunning &&
             FRecordingOnMotionInterval.GetTempSysTimeMs() >
                 uint32_t(FSettings.FRecordingOnMotion_NoMotionPauseDelayMs)) {
    // The timer restarts on counted motion and on the pause: with a 3000 ms delay, recording
    // pauses on the first uncounted result more than 3 s after the last counted one.
    FRecordingOnMotionInterval.ResetSysTime();
    PauseRecording();
  }
}

void TCaptureEngine::SetMotionDetector_Enabled(bool value) {
  try {
    // An unchanged value leaves the detector's state alone; a change resets it before the new
    // value is stored.
    if (value == FSettings.FMotionDetector_Enabled) return;
    MotionDetector_Reset();
    FSettings.FMotionDetector_Enabled = value;
    if (!FGraph || !FGraph->Exists() || FGraphType == cs_Down) return;
    // Without a frame grabber the change goes to SettingChanged for preview and recording, and the
    // detector's own flag stays as it was.
    if (value && FCurrentSettings.FrameGrabber == fg_Disabled) {
      SettingChanged(ss_Preview | ss_Recording);
      return;
    }
    if (value) FSmpBuffer.CheckMinCount(true);
    FCurrentSettings.MotionDetectorEnabled = value;
    const std::lock_guard lock(FMotionCS);
    // Set under FMotionCS, so a scan already running finishes with the old value.
    FMotionDetector.FEnabled = value;
  } catch (...) {
  }
}

void TCaptureEngine::MotionDetector_SetGridSize(int x, int y) {
  try {
    if (!EngineInitialized()) return;
    const std::lock_guard lock(FMotionCS);
    // While a frame notification is in progress the size is only stored as a request, not applied.
    if (FPerforming.IsBusy(pf_FrameNotification)) {
      FMotionDetector.FGridSizeRequest = QPoint(x, y);
      FMotionDetector.FGridSizeRequested = true;
    } else if (x != FMotionDetector.MotionDetectorXGridCount() ||
               y != FMotionDetector.MotionDetectorYGridCount()) {
      FMotionDetector.SetGridSize(x, y);
    }
    // The product is taken in 64 bits; it measures the grid now in place, so a stored request is
    // judged at the old size.
    const int64_t cells = int64_t(FMotionDetector.MotionDetectorXGridCount()) *
                          FMotionDetector.MotionDetectorYGridCount();
    LogMessage(cells > kExcessiveGridCells, ll_Warning, 0, "excessive grid size",
               w_excessive_grid_size);
  } catch (...) {
  }
}

const TMotionGrid& TCaptureEngine::ShownMotionGrid() const {
  // Until a result has been delivered, the detector's own grid stands in.
  return FMotionGridShown ? *FMotionGridShown : FMotionDetector.Grid();
}

double TCaptureEngine::MotionDetector_CellMotionRatio(int x, int y) const {
  const std::lock_guard lock(FMotionCS);
  return ShownMotionGrid().GetCellMotionRatio(x, y);
}

bool TCaptureEngine::MotionDetector_LightChange() const {
  const std::lock_guard lock(FMotionCS);
  return FMotionDetector.LightChangeFilter();
}

double TCaptureEngine::MotionDetector_GlobalMotionRatio() const {
  const std::lock_guard lock(FMotionCS);
  return ShownMotionGrid().MotionRatio();
}

QString TCaptureEngine::MotionDetector_Get2DTextGrid() const {
  try {
    const std::lock_guard lock(FMotionCS);
    // The layout comes from the detector itself, while the motion text below comes from the grid
    // last delivered.
    return FMotionDetector.Grid().Get2DTextGrid();
  } catch (...) {
    return {};
  }
}

QString TCaptureEngine::MotionDetector_Get2DTextMotion() const {
  try {
    const std::lock_guard lock(FMotionCS);
    return ShownMotionGrid().Get2DTextMotion();
  } catch (...) {
    return {};
  }
}

QString TCaptureEngine::MotionDetector_Grid() const {
  const std::lock_guard lock(FMotionCS);
  return FMotionDetector.Grid().GridString();
}

void TCaptureEngine::SetMotionDetector_Grid(const QString& value) {
  const std::lock_guard lock(FMotionCS);
  FMotionDetector.Grid().SetGridString(value);
}

bool TCaptureEngine::MotionDetector_IsGridValid() const {
  const std::lock_guard lock(FMotionCS);
  return FMotionDetector.Grid().IsValid();
}

int TCaptureEngine::MotionDetector_GridXCount() const {
  const std::lock_guard lock(FMotionCS);
  return FMotionDetector.Grid().GridXSize();
}

int TCaptureEngine::MotionDetector_GridYCount() const {
  const std::lock_guard lock(FMotionCS);
  return FMotionDetector.Grid().GridYSize();
}

void TCaptureEngine::EditMotionDetector(const std::function<void(TImplMotionDetector&)>& edit) {
  const std::lock_guard lock(FMotionCS);
  edit(FMotionDetector);
}

void TCaptureEngine::SetMotionDetector_MaxDetectionsPerSecond(double value) {
  EditMotionDetector([value](TImplMotionDetector& d) { d.SetMaxDetectionsPerSecond(value); });
}

void TCaptureEngine::SetMotionDetector_Triggered(bool value) {
  FMotionDetectorTriggered = value;
  MotionDetector_Reset();
}

void TCaptureEngine::MotionDetector_TriggerNow() {
  // Ignored unless triggered mode is on; the next frame's scan takes the request.
  if (FMotionDetectorTriggered) FCurrentGraphData.MotionDetectorTriggerNow = true;
}

}  // namespace korvana
