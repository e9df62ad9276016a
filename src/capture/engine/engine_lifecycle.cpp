// Completing, running, stopping and tearing down a built graph, and the graph's bus events.
#include <QFile>
#include <QStorageInfo>

#include "capture/engine/capture_engine.h"
#include "capture/graph/avi_file_writer.h"
#include "capture/graph/graph_wrapper.h"
#include "capture/recording/avi_fourcc.h"

namespace korvana {
namespace {

constexpr int kEndOfStreamWaitMs = 5000;
constexpr int kSkippedMotionFrames = 7;  // a run's first frames carry start-up noise

}  // namespace

bool TCaptureEngine::CompleteGraph() {
  if (FGraphType == cs_Recording) {
    const bool grabberOnRecording = FCurrentSettings.FrameGrabber == fg_BothStreams ||
                                    FCurrentSettings.FrameGrabber == fg_CaptureStream;
    LogMessage(grabberOnRecording, ll_Warning, 0,
               "The frame grabber requires CPU and may cause dropped frames or jerky preview. If "
               "you do not need graphics overlays or video processing in the video clip, disable "
               "it or set it on the preview stream only.",
               w_frame_grabber_requires_CPU);
    LogRecordingSubtypes(grabberOnRecording);
  }
  // A synchronized grabber shows its video only when a master's start says so.
  FDisplayShown = !FSettings.FSynchronized;
  FPerforming.SetBusy(pf_GraphActive);
  FFGThread = std::make_unique<TFGThread>(FFrameSignals, [this] { NotifyFrame(); });
  FRecordingOnMotionInterval.ResetSysTime();
  return true;
}

// What the file will hold, as the multiplexer will name it, and why it may differ from the
// subtype the capture asked for.
void TCaptureEngine::LogRecordingSubtypes(bool grabberOnRecording) {
  const QString& selected = FCurrentGraphData.VideoSubtype;
  LogMessage(!selected.isEmpty(), ll_Info, 0, "selected subtype: " + selected,
             i_recording_videosubtype);
  LogMessage(true, ll_Info, 0, "recording subtype: " + AviFourCCOfMuxInput(F_AVIFileMux),
             i_recording_videosubtype);
  LogMessage(grabberOnRecording && !FCurrentSettings.RecordingInNativeFormat, ll_Info, 0,
             "(the subtype has been overridden because frame grabber is used on the recording "
             "stream, it must be set to \"fg_Disabled\" or \"fg_PreviewStream\" to record in "
             "the desired video subtype)",
             i_recording_videosubtype);
}

bool TCaptureEngine::ActivateGraph() {
  bool ok = false;
  if (FGraphType == cs_Preview) {
    // A synchronized preview waits, paused, for the master's start to run it.
    ok = ChangeGraphState(FSettings.FSynchronized ? gs_Paused : gs_Running);
  } else {
    LogMessage(FCurrentSettings.RecordingOnMotion_Enabled, ll_Info, 0,
               "RECORDING ON MOTION ENABLED, RECORDING WILL PAUSE/RESUME AUTOMATICALLY",
               i_recording_on_motion);
    FCurrentGraphData.RecordingMustBeDeleted = true;
    if (FCurrentSettings.HoldRecording) {
      for (int slot : {kSlotCompressedGate, kSlotUncompressedGate}) {
        if (FGrabberHandlers[slot].Control) FGrabberHandlers[slot].Control->LockState = true;
      }
      ok = ChangeGraphState(gs_Running);
    } else {
      FCurrentGraphData.ResetFrameTime = true;
      ok = ChangeGraphState(gs_Running);
      if (ok) {
        FRecordingStarted = FIsRecordingRunning = true;
        FCurrentGraphData.RecordingMustBeDeleted = false;
      }
    }
  }
  if (ok)
    FGraphAlreadyActived = true;
  else
    ClearGraph(true);
  return ok;
}

bool TCaptureEngine::ChangeGraphState(TGraphState state) {
  if (!FGraph || !FGraph->Exists()) return false;
  if (state == gs_Stopped) {
    FGraphState = gs_Stopped;
    FGraph->ChangeState(gs_Stopped);
    if (FCapsKeeper) FCapsKeeper->Reset();  // the next run may start at another size
    FGraphAccessAllowed = false;
    if (FGrabberHandlers[kSlotCompressedGate].Control) {
      FGrabberHandlers[kSlotCompressedGate].Control->LockAVIFrameNumber = 1;
    }
    return true;
  }
  FGraphAccessAllowed = true;
  if (state == gs_Running) FCurrentGraphData.MotionDetectorSkipFirstFrames = kSkippedMotionFrames;
  if (state == gs_Paused) {
    const bool ok = FGraph->ChangeState(gs_Paused);
    if (ok) FGraphState = gs_Paused;
    return ok;
  }
  if (FGraphType == cs_Recording)
    FCurrentGraphData.CurrentRecordingFileName = FRealRecordingFileName;
  bool ok = FGraph->ChangeState(gs_Running);
  if (!ok) {
    FGraph->ChangeState(gs_Stopped);
    ok = FGraph->ChangeState(gs_Running);
  }
  if (ok) {
    FGraphState = gs_Running;
    return true;
  }
  LogMessage(true, ll_Error, 0, GetLogString(e_graph_cant_run) + ": 80004005", e_graph_cant_run);
  FGraphAccessAllowed = false;
  FGraph->ChangeState(gs_Stopped);
  return false;
}

// The file gets its index and final headers only when end-of-stream passes the muxer.
void TCaptureEngine::FinishRecordingFile() {
  if (!F_RecTeeVid) return;
  // No new picture enters the encoder; those inside it are flushed into the file by the EOS.
  if (TGrabberControl* gate = FGrabberHandlers[kSlotUncompressedGate].Control.get()) {
    gate->LockState = true;
  }
  if (FWriterOutOfSpace) return;  // nothing more reaches the file: mended after the stop
  TGstRef<GstPad> teeInput =
      TGstRef<GstPad>::Adopt(gst_element_get_static_pad(F_RecTeeVid, "sink"));
  // A streaming thread must not wait for this thread while it waits for the end of stream.
  FSendsBlocked = true;
  AbortPendingSends();
  // Into the tee rather than the source, so a source that died still lets the file finish.
  FGraph->DrainEndOfStream(teeInput.Get(), kEndOfStreamWaitMs);
  FSendsBlocked = false;
}

// From the first to the last frame of the current file, 100 ns units: as its muxer got them,
// else as they were numbered.
int64_t TCaptureEngine::RecordedFileTime() const {
  const int64_t measured = FFileWriter ? FFileWriter->RecordedTime() : -1;
  if (measured >= 0) return measured;
  // The frames kept from before a motion are in the file, not in the frames' own times.
  const TGrabberControl* gate = FGrabberHandlers[kSlotUncompressedGate].Control.get();
  return FCurrentGraphData.RealFrameTime.load() + (gate ? gate->KeptTime.load() : 0);
}

bool TCaptureEngine::StopGraph(bool notify, bool deviceLost) {
  (void)notify;  // no after-recording processing is configured
  if (FGraphType == cs_Down || !FPerforming.TryTake(pf_StopGraph)) return false;
  if (FGraphType == cs_Recording) {
    const bool deleteFile = FCurrentGraphData.RecordingMustBeDeleted || !FRecordingStarted;
    const QString fileName = FRealRecordingFileName;
    const bool started = FRecordingStarted;
    if (!deleteFile) FinishRecordingFile();
    const int64_t realDuration = RecordedFileTime();  // the frames have stopped
    ClearGraph(true);  // removes the file of a recording that never started
    const bool kept = !deleteFile && PostProcessAviFile(fileName, realDuration);
    if (kept && Events.OnRecordingCompleted)
      Events.OnRecordingCompleted(IntfCb, fileName, started);
  } else {
    ClearGraph(true);
  }
  FPerforming.SetIdle(pf_StopGraph);
  if (Destroying() || FPerforming.IsBusy(pf_BuildGraph)) return true;
  if (deviceLost && Events.OnDeviceLost) Events.OnDeviceLost(IntfCb);
  return true;
}

void TCaptureEngine::ClearGraph(bool resetState) {
  if (!FGraph || !FGraph->Exists() || !FPerforming.TryTake(pf_ClearGraph)) {
    if (resetState) FGraphType = cs_Down;
    return;
  }
  FPerforming.SetIdle(pf_GraphActive);
  // The frame thread may wait in a send to this thread: end its wait, then join it.
  FSendsBlocked = true;
  AbortPendingSends();
  FFrameSignals.SetStopGraph();
  FFGThread.reset();
  ChangeGraphState(gs_Stopped);
  FSendsBlocked = false;
  {
    std::lock_guard lock(FPreviewMutex);
    FPreviewSample.Reset();
  }
  // A recording that never let a frame through leaves no file, whatever ended it.
  if (FGraphType == cs_Recording && !FRecordingStarted) {
    GiveBackFileNumber();
    if (!FRealRecordingFileName.isEmpty()) QFile::remove(FRealRecordingFileName);
  }
  if (FGraphType == cs_Recording) FRealRecordingFileName.clear();
  if (resetState) FGraphType = cs_Down;
  FRecordingStarted = FIsRecordingRunning = FIsRecordingPaused = false;
  FWriterOutOfSpace = false;
  RecordingFiles().ClearOutputFileName();
  F_VideoPin = F_RecTeeVid = F_VideoFlip = F_AVIFileMux = F_VideoCompressor = nullptr;
  F_NetworkSource = nullptr;
  F_CopyTee = nullptr;
  FGraph->Release();
  FFileWriter.reset();
  FCapsKeeper.reset();
  { const std::lock_guard lastStamp(FStampInUse); }
  ReleaseSlots();
  FCurrentGraphData.Reset();
  FGraphAlreadyActived = false;
  FDisplayShown = false;
  FCurrentSettings.FrameGrabber = fg_Disabled;
  FSmpBuffer.ReleaseAll();
  MotionDetector_Reset();
  FPerforming.SetIdle(pf_ClearGraph);
}

GstElement* TCaptureEngine::GraphPipeline() const {
  return FGraph && FGraph->Exists() ? FGraph->Pipeline() : nullptr;
}

bool TCaptureEngine::HasEnoughDiskSpace(const QString& fileName) const {
  if (fileName.isEmpty()) return true;
  const std::optional<qint64> free = FreeBytesFor(fileName);
  return !free || *free >= kMinFreeDiskBytes;
}

void TCaptureEngine::ProcessGraphEvent(GstMessage* message) {
  if (!FGraph || !FGraph->Exists() ||
      !gst_object_has_as_ancestor(GST_MESSAGE_SRC(message), GST_OBJECT(FGraph->Pipeline()))) {
    return;  // left over from a graph that is gone
  }
  if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR) return;
  GError* error = nullptr;
  gst_message_parse_error(message, &error, nullptr);
  const bool noSpace = error && error->domain == GST_RESOURCE_ERROR &&
                       error->code == GST_RESOURCE_ERROR_NO_SPACE_LEFT;
  if (error) g_error_free(error);
  FWriterOutOfSpace = FWriterOutOfSpace || noSpace;
  const bool fromNetworkSource =
      UsesNetworkCamera() && F_NetworkSource &&
      gst_object_has_as_ancestor(GST_MESSAGE_SRC(message), GST_OBJECT(F_NetworkSource));
  if (fromNetworkSource) {
    HandleNetworkError(message);
    return;
  }
  if (noSpace || (FGraphType == cs_Recording && !HasEnoughDiskSpace(FRealRecordingFileName))) {
    SendTask(WMNotifyDiskFull, true);
  } else {
    SendTask(WMDeviceLost, true);
  }
}

}  // namespace korvana
