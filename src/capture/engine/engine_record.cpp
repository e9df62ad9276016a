// The recording's file and its hold, pause and resume by the gates.
#include "capture/devices/sync_manager.h"
#include "capture/engine/capture_engine.h"
#include "capture/recording/avi_postprocess.h"
#include "capture/recording/avi_repair.h"
#include "capture/recording/motion_index.h"

namespace korvana {

TLogFn TCaptureEngine::LogFn() {
  return [this](TLogType type, int level, const QString& msg) {
    LogMessage(true, level, 0, msg, type);
  };
}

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
  const TNameResult made = RecordingFiles().MakeRecordingFileName(names, LogFn());
  if (made != TNameResult::Made) {
    if (made == TNameResult::DiskFull && Events.OnDiskFull) Events.OnDiskFull(IntfCb);
    return false;
  }
  FRealRecordingFileName = RecordingFiles().OutputFileName();
  return true;
}

std::optional<qint64> TCaptureEngine::FreeBytesFor(const QString& fileName) const {
  const TDiskInfo disk = FDiskProbe ? FDiskProbe(fileName) : ProbeDisk(fileName);
  if (!disk.Valid || disk.BytesAvailable < 0) return std::nullopt;
  return disk.BytesAvailable;
}

// Opens the gates. From held, the file starts at the current frame (time base reset); from a
// pause, the time spent paused is cut out of the time stamps so the file has no gap.
void TCaptureEngine::ResumeRecording() {
  try {
    if (FGraphType != cs_Recording || !FGraphAccessAllowed) return;
    if (FCurrentSettings.HoldRecording) {
      ResumeHeldRecording();
      return;
    }
    // A pause closes only the gate in front of the compressor: that gate opens again.
    TGrabberControl* gate = FGrabberHandlers[kSlotUncompressedGate].Control.get();
    if (!FIsRecordingPaused || !gate || !gate->LockState) return;
    const int64_t paused = FCurrentGraphData.LastSampleTime - FCurrentGraphData.PausedPosition;
    // The shift is stored before the gate opens: the streaming thread reads it with the gate.
    gate->DeltaTime += paused;
    NoteNextFramePassed(false);
    FCurrentGraphData.PendingTimeShift += paused;
    gate->ClearFrame = true;
    gate->LockState = false;
    FIsRecordingPaused = false;
    FIsRecordingRunning = true;
    FCurrentGraphData.RecordingMustBeDeleted = false;
    if (Events.OnRecordingStarted && !Destroying())
      Events.OnRecordingStarted(IntfCb, FRealRecordingFileName);
  } catch (...) {
  }
}

void TCaptureEngine::ResumeHeldRecording() {
  TGrabberControl* uncompressed = FGrabberHandlers[kSlotUncompressedGate].Control.get();
  if (uncompressed) {
    uncompressed->DeltaTime = FCurrentGraphData.LastSampleTime.load();  // the file starts at 0
    NoteNextFramePassed(true);
    uncompressed->FileStart = true;
    uncompressed->KeptTime = 0;
    uncompressed->ClearFrame = true;
  }
  FCurrentGraphData.ResetFrameTime = true;
  // Frame times restart: the rate limit must too.
  EditMotionDetector([](TImplMotionDetector& d) { d.FLatestFrameTime = -1; });
  FCurrentSettings.HoldRecording = false;
  for (int slot : {kSlotUncompressedGate, kSlotCompressedGate}) {
    if (TGrabberControl* gate = FGrabberHandlers[slot].Control.get()) gate->LockState = false;
  }
  FRecordingStarted = true;
  FCurrentGraphData.RecordingMustBeDeleted = false;
  FIsRecordingRunning = true;
  if (Events.OnRecordingStarted && !Destroying())
    Events.OnRecordingStarted(IntfCb, FRealRecordingFileName);
}

// The gate in front of the compressor notes the times the file places its frames by: the
// period's first live frame (a resume) and, from a held start, the file's first too.
void TCaptureEngine::NoteNextFramePassed(bool fileStart) {
  TGrabberControl* gate = FGrabberHandlers[kSlotUncompressedGate].Control.get();
  if (!gate) return;
  gate->PassedRunningTime = -1;
  gate->NoteNextPassed = true;
  if (!fileStart) return;
  gate->FileStartRunningTime = -1;
  gate->NoteFileStart = true;
}

// Before the first live frame of the period passed, or in a file begun by a split, 0: the
// period goes on from the file's start.
double TCaptureEngine::PeriodFileOffsetSeconds() const {
  const TGrabberControl* gate = FGrabberHandlers[kSlotUncompressedGate].Control.get();
  const int64_t passed = gate ? gate->PassedRunningTime.load() : -1;
  const int64_t first = gate ? gate->FileStartRunningTime.load() : -1;
  return passed >= 0 && first >= 0 && passed > first ? double(passed - first) / 1e7 : 0.0;
}

void TCaptureEngine::PauseRecording() {
  try {
    if (FGraphType != cs_Recording || !FGraphAccessAllowed) return;
    if (FCurrentSettings.RecordingPauseCreatesNewFile) {
      if (!FRecordingFileNameChangedDuringRecording) FRecordingFileName = "RENEW";
      FCurrentSettings.HoldRecording = true;
      FIsRecordingRunning = false;  // the switch keeps the new file's gates closed
      GenerateNewRecordingFile();
    } else {
      // Only the gate in front of the compressor closes: the pictures already inside the
      // encoder still reach the file, so the file has no hole at the pause.
      TGrabberControl* gate = FGrabberHandlers[kSlotUncompressedGate].Control.get();
      if (gate && !gate->LockState) {
        gate->LockState = true;
        FIsRecordingPaused = true;
        FIsRecordingRunning = false;
      }
      FCurrentGraphData.PausedPosition = FCurrentGraphData.LastSampleTime;
    }
    if (!FIsRecordingRunning && Events.OnRecordingPaused && !Destroying())
      Events.OnRecordingPaused(IntfCb);
  } catch (...) {
  }
}

bool TCaptureEngine::PostProcessAviFile(const QString& fileName, int64_t realDuration) {
  FinishCutAviFile(fileName);  // a muxer that met a full disk could not finish it
  // Stopped right after a switch, before a frame reached it: a file no player can open.
  if (AviHoldsNoFrame(fileName)) {
    RemoveRecording(fileName);
    return false;
  }
  CorrectAviTiming(fileName, realDuration, FCurrentSettings.AvgTimePerFrame);
  return true;
}

}  // namespace korvana
