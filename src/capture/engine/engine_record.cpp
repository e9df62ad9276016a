// The recording's file and its hold, pause and resume by the gates.
#include "capture/devices/sync_manager.h"
#include "capture/engine/capture_engine.h"
#include "capture/graph/avi_file_writer.h"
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
    // Every frame this gate passed reaches the file, those an encoder still holds too: the
    // period's first frame follows those of this file.
    FPeriodFileFrame =
        std::max<int64_t>(0, gate->LockAVIFrameNumber.load() - 1 - FFramesInEarlierFiles);
    // The shift is stored before the gate opens: the streaming thread reads it with the gate.
    gate->DeltaTime += paused;
    AwaitMotionInFile(gate->DeltaTime);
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
    AwaitMotionInFile(uncompressed->DeltaTime);
    uncompressed->FileStart = true;
    uncompressed->KeptTime = 0;
    uncompressed->ClearFrame = true;
  }
  FCurrentGraphData.ResetFrameTime = true;
  // Frame times restart: the rate limit must too.
  EditMotionDetector([](TImplMotionDetector& d) { d.FLatestFrameTime = -1; });
  FCurrentSettings.HoldRecording = false;
  FPeriodFileFrame = 0;
  for (int slot : {kSlotUncompressedGate, kSlotCompressedGate}) {
    if (TGrabberControl* gate = FGrabberHandlers[slot].Control.get()) gate->LockState = false;
  }
  FRecordingStarted = true;
  FCurrentGraphData.RecordingMustBeDeleted = false;
  FIsRecordingRunning = true;
  if (Events.OnRecordingStarted && !Destroying())
    Events.OnRecordingStarted(IntfCb, FRealRecordingFileName);
}

// The gate in front of the muxer finds the motion's frame by its time, which the gate in front
// of the compressor shifts back by the time cut out. The muxer places frames by their time
// stamps (it fills a gap with empty frames), so the file's time line is the stamps'.
void TCaptureEngine::AwaitMotionInFile(int64_t shift) {
  TGrabberControl* muxed = FGrabberHandlers[kSlotCompressedGate].Control.get();
  if (!muxed) return;
  muxed->MotionPts = -1;
  muxed->MotionRunningTime =
      FResumeMotionSampleTime >= 0 ? std::max<int64_t>(0, FResumeMotionSampleTime - shift) : -1;
}

double TCaptureEngine::PeriodFileOffsetSeconds() const {
  const TGrabberControl* muxed = FGrabberHandlers[kSlotCompressedGate].Control.get();
  const int64_t motion = muxed ? muxed->MotionPts.load() : -1;
  const int64_t first = FFileWriter ? FFileWriter->FirstPts() : -1;
  if (motion >= 0 && first >= 0 && motion >= first) return double(motion - first) / 1e9;
  return double(FPeriodFileFrame) * FrameSeconds();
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
    QFile::remove(fileName);
    RemoveMotionIndex(fileName);
    return false;
  }
  CorrectAviTiming(fileName, realDuration, FCurrentSettings.AvgTimePerFrame);
  return true;
}

}  // namespace korvana
