// Switching a running recording to a new file.
#include <QFile>

#include "capture/engine/capture_engine.h"
#include "capture/graph/avi_file_writer.h"
#include "capture/graph/feed_hold.h"
#include "capture/graph/graph_wrapper.h"

namespace korvana {
namespace {

// An encoder asked for a key frame makes the next frame one; one that looks ahead (x264 by
// default, 40 frames) lets it out that much later.
constexpr int kKeyFrameWaitMs = 3000;
constexpr int kHoldWaitMs = 1000;  // for each further stage of a hold
constexpr int kEndOfStreamWaitMs = 5000;

}  // namespace

bool TCaptureEngine::RecordToNewFileNow(const QString& newRecordingFileName, bool resetStreamTime) {
  try {
    if (LogMessage(FGraphType != cs_Recording, ll_Error, 0,
                   "not recording, invoke StartRecording first.", e_not_recording)) {
      return false;
    }
    if (FGraphState == gs_Stopped || !FGraphAccessAllowed) return false;
    FRecordingFileName = newRecordingFileName;
    FRecordingFileNameChangedDuringRecording = !IsAutomaticRecordingFileName(newRecordingFileName);
    (void)resetStreamTime;  // every new file starts its frame times at 0 here
    SendTask(WMGenerateNewRecordingFile, false);
    return true;
  } catch (...) {
    return false;
  }
}

// The pipeline runs on: only the muxer and the writer are replaced, between two frames, so no
// frame is lost or written twice; the frames that come meanwhile wait in the recording queue.
void TCaptureEngine::GenerateNewRecordingFile() {
  if (FGraphType != cs_Recording || FGeneratingNewRecordingFile || !FFileWriter) return;
  if (FWriterOutOfSpace) return;  // the stop for the full disk is on its way
  FGeneratingNewRecordingFile = true;
  const QString oldFile = FRealRecordingFileName;
  const bool started = FRecordingStarted;
  const bool writing = FIsRecordingRunning && !FIsRecordingPaused;
  std::unique_ptr<TAviFileWriter> next = MakeNextFileWriter();
  const bool created = next != nullptr;
  // The name made for the new file, also when a full disk refused it: the failure names it.
  const QString newFile = RecordingFiles().RealRecordingFileName();
  // A pause or a held file ends where it was asked: nothing more reaches the old file.
  if (!writing) CloseGates();
  int64_t oldTime = -1;
  const TFileSwitch result =
      created ? SwitchFileWriter(std::move(next), writing, oldTime) : fs_NotHeld;
  if (result == fs_NotHeld) {
    if (created) QFile::remove(newFile);
    FRealRecordingFileName = oldFile;  // the stop finishes the file written so far
    return FailNewRecordingFile(newFile);
  }
  FRealRecordingFileName = FCurrentGraphData.CurrentRecordingFileName = newFile;
  if (started) {
    const bool kept = PostProcessAviFile(oldFile, oldTime);
    if (kept && Events.OnRecordingCompleted) Events.OnRecordingCompleted(IntfCb, oldFile, true);
  } else {
    QFile::remove(oldFile);
  }
  FRecordingStarted = writing && result == fs_Switched;
  FCurrentGraphData.RecordingMustBeDeleted = !FRecordingStarted;
  if (result == fs_NewWriterFailed) return FailNewRecordingFile(newFile);  // the stop removes it
  // A held or paused recording waits on the new file as held: its first motion starts it.
  if (!writing && FCurrentSettings.RecordingCanPause) FCurrentSettings.HoldRecording = true;
  FIsRecordingPaused = false;
  MotionDetector_Reset();
  FGeneratingNewRecordingFile = false;
  // A period going on goes on from the new file's start; the next one is placed from it.
  if (TGrabberControl* gate = FGrabberHandlers[kSlotUncompressedGate].Control.get()) {
    gate->PassedRunningTime = -1;
    gate->FileStartRunningTime = -1;
    gate->NoteFileStart = true;
  }
  if (writing && Events.OnRecordingStarted) Events.OnRecordingStarted(IntfCb, newFile);
}

// The new file's name and file, and a muxer and a writer for it; null when any failed.
std::unique_ptr<TAviFileWriter> TCaptureEngine::MakeNextFileWriter() {
  RecordingFiles().ClearOutputFileName();
  if (IsAutomaticRecordingFileName(FRecordingFileName)) FRecordingFileName.clear();
  if (!MakeOutputFileName() || !RecordingFiles().EnsureRecordingFile(LogFn())) return nullptr;
  const QString fileName = RecordingFiles().RealRecordingFileName();
  std::unique_ptr<TAviFileWriter> next = TAviFileWriter::Create(fileName);
  if (!next) QFile::remove(fileName);
  return next;
}

// Holds the frames in front of the muxer (writing, before a key frame, so that the new file
// starts with one), finishes the old file and lets the held frame go on into the new one. The
// old file's recorded time goes to oldTime.
TCaptureEngine::TFileSwitch TCaptureEngine::SwitchFileWriter(std::unique_ptr<TAviFileWriter> next,
                                                             bool writing, int64_t& oldTime) {
  const TGstRef<GstPad> feed = FFileWriter->Feed();
  if (!feed) return fs_NotHeld;
  GstBin* pipeline = GST_BIN(FGraph->Pipeline());
  // A streaming thread must not wait for this thread while it waits for the frames to stop.
  FSendsBlocked = true;
  AbortPendingSends();
  TFileSwitch result = fs_NotHeld;
  {
    TFeedHold hold(feed.Get());
    if (writing ? hold.HoldAtKeyFrame(kKeyFrameWaitMs, kHoldWaitMs)
                : hold.HoldDropping(kHoldWaitMs)) {
      FFileWriter->Finish(kEndOfStreamWaitMs);
      oldTime = FFileWriter->RecordedTime();
      FFileWriter->Remove(pipeline);
      FFileWriter = std::move(next);
      F_AVIFileMux = FFileWriter->Mux();
      const bool joined = FFileWriter->AddTo(pipeline) && FFileWriter->JoinRunning(feed.Get());
      result = joined ? fs_Switched : fs_NewWriterFailed;
      FCurrentGraphData.ResetFrameTime = true;  // the frame numbers start again with the file
      if (TGrabberControl* gate = FGrabberHandlers[kSlotUncompressedGate].Control.get())
        gate->KeptTime = 0;
      if (TGrabberControl* gate = FGrabberHandlers[kSlotCompressedGate].Control.get())
        gate->LockAVIFrameNumber = 1;
    }
  }  // the frame held goes on, into the new file
  FSendsBlocked = false;
  return result;
}

void TCaptureEngine::CloseGates() {
  for (int slot : {kSlotUncompressedGate, kSlotCompressedGate}) {
    if (TGrabberControl* gate = FGrabberHandlers[slot].Control.get()) gate->LockState = true;
  }
}

void TCaptureEngine::FailNewRecordingFile(const QString& newFile) {
  LogMessage(true, ll_Error, 0, "failed to create " + newFile, e_failed_to_renew_recording_file);
  FGeneratingNewRecordingFile = false;
  StopGraph(true, false);
}

}  // namespace korvana
