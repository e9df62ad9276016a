// The recording's file and its hold, pause and resume by the gates.
#include "capture/avi_postprocess.h"
#include "capture/capture_engine.h"
#include "capture/sync_manager.h"

namespace korvana {

// The returned function keeps this, so it must not run once the engine is gone; each message
// reaches LogMessage with true and 0 alongside its level, text and type.
TLogFn TCaptureEngine::LogFn() {
  return [this](TLogType type, int level, const QString& msg) { LogMessage(true, level, 0, msg, type); };
}

// Built on first use with the shared file counters and the current disk probe; SetDiskProbe drops
// it, so the next call builds it again with the new probe.
TRecordingFiles& TCaptureEngine::RecordingFiles() {
  if (!FRecordingFiles) {
    FRecordingFiles = std::make_unique<TRecordingFiles>(TSyncManager::Instance().FileCounters(),
                                                        TClockFn(), FDiskProbe);
  }
  return *FRecordingFiles;
}

void TCaptureEngine::SetDiskProbe(TDiskProbe probe) {
  FDiskProbe = std::move(probe);
  FRecordingFiles.reset();
}

bool TCaptureEngine::MakeOutputFileName() {
  TRecordingNameSettings names;
  names.FStoragePath = FSettings.FStoragePath;
  names.FAutoFileName = FSettings.FAutoFileName;
  names.FAutoFilePrefix = FSettings.FAutoFilePrefix;
  names.FAutoFileNameMinDigits = FSettings.FAutoFileNameMinDigits;
  names.FRecordingFileName = FRecordingFileName;
  // Any failure of the name maker, whatever its cause, is reported through OnDiskFull, and
  // FRealRecordingFileName keeps its earlier value.
  if (!RecordingFiles().MakeRecordingFileName(names, LogFn())) {
    if (Events.OnDiskFull) Events.OnDiskFull(IntfCb);
    return false;
  }
  FRealRecordingFileName = RecordingFiles().OutputFileName();
  return true;
}

std::optional<qint64> TCaptureEngine::FreeBytesFor(const QString& fileName) const {
  // An injected probe takes the place of ProbeDisk; an invalid reading or a negative count gives
  // no value rather than zero.
  const TDiskInfo disk = FDiskProbe ? FDiskProbe(fileName) : ProbeDisk(fileName);
  if (!disk.Valid || disk.BytesAvailable < 0) return std::nullopt;
  return disk.BytesAvailable;
}

bool TCaptureEngine::ProcessMotionDetection(TSampleInfo&, TSampleInfo*) { return false; }

// Opens both gates. From held, the file starts at the current frame; from a pause, the time
// spent paused is cut out so the file has no gap.
void TCaptureEngine::ResumeRecording() {
  // Acts only on a recording graph that is held (not yet running) or paused; a recording already
  // running is left as it is.
  if (FGraphType != cs_Recording || (FIsRecordingRunning && !FIsRecordingPaused)) return;
  const int64_t now = FCurrentGraphData.LastSampleTime;
  TGrabberControl* uncompressed = FGrabberHandlers[kSlotUncompressedGate].Control.get();
  TGrabberControl* compressed = FGrabberHandlers[kSlotCompressedGate].Control.get();
  if (uncompressed) {
    // On the first start DeltaTime becomes the current time; later it grows by the paused span,
    // e.g. paused at 3,000,000 and resumed at 4,500,000 adds 1,500,000.
    uncompressed->DeltaTime = FRecordingStarted ? uncompressed->DeltaTime + (now - FPausedAt) : now;
  }
  // The frame times of the overlay and the recorded duration go on from where they paused.
  if (FRecordingStarted) FCurrentGraphData.PendingTimeShift += now - FPausedAt;
  if (uncompressed) uncompressed->ClearFrame = true;
  // Runs once per recording: clears the delete mark, asks for the frame time to restart and fires
  // OnRecordingStarted with the name MakeOutputFileName settled on.
  if (!FRecordingStarted) {
    FRecordingStarted = true;
    FCurrentGraphData.RecordingMustBeDeleted = false;
    FCurrentGraphData.ResetFrameTime = true;
    if (Events.OnRecordingStarted) Events.OnRecordingStarted(IntfCb, FRealRecordingFileName);
  }
  FIsRecordingRunning = true;
  FIsRecordingPaused = false;
  // The gates unlock last, after the timing above is in place.
  for (TGrabberControl* gate : {uncompressed, compressed}) {
    if (gate) gate->LockState = false;
  }
}

void TCaptureEngine::PauseRecording() {
  // A second pause while paused returns here, so FPausedAt keeps the first pause's time and the
  // whole span is cut out on resume.
  if (FGraphType != cs_Recording || !FIsRecordingRunning || FIsRecordingPaused) return;
  for (int slot : {kSlotUncompressedGate, kSlotCompressedGate}) {
    if (FGrabberHandlers[slot].Control) FGrabberHandlers[slot].Control->LockState = true;
  }
  // ResumeRecording subtracts this time of the last sample from its own current sample time.
  FPausedAt = FCurrentGraphData.LastSampleTime;
  FIsRecordingPaused = true;
}

void TCaptureEngine::PostProcessAviFile(const QString& fileName, int64_t realDuration) {
  CorrectAviTiming(fileName, realDuration, FCurrentSettings.AvgTimePerFrame);
}

}  // namespace korvana
