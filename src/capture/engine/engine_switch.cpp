// Switching a running recording to a new file.
#include <QFile>

#include "capture/engine/capture_engine.h"
#include "capture/graph/graph_wrapper.h"

namespace korvana {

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

// The pipeline stays built: the old file is finished by end-of-stream, the pipeline restarts
// from NULL with the writer pointed at the new name.
void TCaptureEngine::GenerateNewRecordingFile() {
  if (FGraphType != cs_Recording || FGeneratingNewRecordingFile || !F_AVIFileMux) return;
  FGeneratingNewRecordingFile = true;
  const QString oldFile = FRealRecordingFileName;
  const bool started = FRecordingStarted;
  const bool writing = FIsRecordingRunning && !FIsRecordingPaused;
  RecordingFiles().ClearOutputFileName();
  if (IsAutomaticRecordingFileName(FRecordingFileName)) FRecordingFileName.clear();
  const bool named = MakeOutputFileName();
  if (started) FinishRecordingFile();
  const int64_t realDuration = FCurrentGraphData.RealFrameTime;
  ChangeGraphState(gs_Stopped);
  if (started) {
    const bool kept = PostProcessAviFile(oldFile, realDuration);
    if (kept && Events.OnRecordingCompleted) Events.OnRecordingCompleted(IntfCb, oldFile, true);
  } else {
    QFile::remove(oldFile);
  }
  GstElement* writer = gst_bin_get_by_name(GST_BIN(FGraph->Pipeline()), "Writer");
  // The name made for the new file, also when a full disk refused it: the failure names it.
  const QString newFile = RecordingFiles().RealRecordingFileName();
  const bool ready = named && writer && RecordingFiles().EnsureRecordingFile(LogFn());
  if (writer && ready) g_object_set(writer, "location", QFile::encodeName(newFile).constData(), nullptr);
  if (writer) gst_object_unref(writer);
  if (!ready) {
    LogMessage(true, ll_Error, 0, "failed to create " + newFile, e_failed_to_renew_recording_file);
    FGeneratingNewRecordingFile = false;
    StopGraph(true, false);
    return;
  }
  FRealRecordingFileName = newFile;
  FCurrentGraphData.ResetFrameTime = true;
  for (int slot : {kSlotUncompressedGate, kSlotCompressedGate}) {
    TGrabberControl* gate = FGrabberHandlers[slot].Control.get();
    if (!gate) continue;
    gate->DeltaTime = 0;  // the restarted pipeline's time begins at 0 again
    gate->LockState = !writing;
    gate->ClearFrame = writing;
  }
  FRecordingStarted = writing;
  FCurrentGraphData.RecordingMustBeDeleted = !writing;
  // A held or paused recording waits on the new file as held: its first motion starts it.
  if (!writing && FCurrentSettings.RecordingCanPause) FCurrentSettings.HoldRecording = true;
  FIsRecordingPaused = false;
  MotionDetector_Reset();
  ChangeGraphState(gs_Running);
  FGeneratingNewRecordingFile = false;
  if (writing && Events.OnRecordingStarted) Events.OnRecordingStarted(IntfCb, newFile);
}

}  // namespace korvana
