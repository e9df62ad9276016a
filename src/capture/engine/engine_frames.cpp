// The frame pipeline: the frame grabber's callbacks on the streaming thread, the frame thread's
// notification, and the frame-ready handling on the main thread.
#include <gst/video/video.h>

#include "capture/engine/capture_engine.h"
#include "capture/graph/frame_meta.h"

namespace korvana {
namespace {

TCaptureEngine& EngineOf(TGrabberControl& control) {
  return *static_cast<TCaptureEngine*>(control.Component);
}

}  // namespace

void TCaptureEngine::ConnectFrameCallbacks(TGrabberControl& control) {
  control.Component = this;
  control.GetNext = [](TGrabberControl& c, int, int, int) {
    TCaptureEngine& engine = EngineOf(c);
    TSampleInfo* sample = engine.FSmpBuffer.GetNext();
    engine.FCurrentGraphData.NextSampleInfo = sample;
    if (!sample) {
      engine.LogMessage(true, ll_Error, 0, "BUFFERS", e_graph_error);
      engine.SendTask(WMDeviceLost, true);
    }
    return sample != nullptr;
  };
  // No copy: the sample keeps the frame's buffer, which nobody writes to after this point.
  control.DoCopySample = [](TGrabberControl& c, GstVideoFrame* frame) {
    TSampleInfo* sample = EngineOf(c).FCurrentGraphData.NextSampleInfo;
    if (!sample || !frame || !sample->Hold(*frame)) return TGrabberImage{};
    return TGrabberImage{sample->FInputBitmap.constBits(),
                         int(sample->FInputBitmap.bytesPerLine())};
  };
  control.ProcessRGBFrame = [](TGrabberControl& c, int64_t, int64_t, GstVideoFrame* frame) {
    EngineOf(c).ProcessRGBFrame(frame);
  };
  control.RelCurrent = [](TGrabberControl& c) {
    TCaptureEngine& engine = EngineOf(c);
    engine.FSmpBuffer.RelCurrent(engine.FCurrentGraphData.NextSampleInfo);
    engine.FCurrentGraphData.NextSampleInfo = nullptr;
  };
  control.DeliveredFrame = [](TGrabberControl& c, int64_t, int64_t, int64_t) {
    EngineOf(c).FFrameSignals.SetFrameReady();
  };
}

// Streaming thread, where the frame is numbered: numbers and times it. The numbering follows
// the pause and the file switches the main thread announces through the graph data.
TFrameInfo TCaptureEngine::NumberFrame(int64_t sampleTime) {
  TCurrentGraphData& data = FCurrentGraphData;
  const bool paused = FIsRecordingPaused && FCurrentSettings.RecordingCanPause &&
                      !FCurrentSettings.RecordingPauseCreatesNewFile;
  int64_t frameTime = paused ? data.RealFrameTime + data.DeltaFrameTime : sampleTime;
  int64_t frameNumber = paused ? data.RealFrameNumber : data.RealFrameNumber + 1;
  data.DeltaFrameTime += data.PendingTimeShift.exchange(0);
  if (data.ResetFrameTime.exchange(false)) {
    frameNumber = 1;
    data.DeltaFrameTime = frameTime;
  }
  data.LastSampleTime = sampleTime;
  data.RealFrameNumber = frameNumber;
  data.RealLastFrameTime = data.RealFrameTime;
  data.RealFrameTime = frameTime - data.DeltaFrameTime;
  TFrameInfo info;
  info.FrameNumber = data.RealFrameNumber;
  info.FrameTime = data.RealFrameTime;
  info.CurrentState = FGraphType;
  SplitFrameTime(info);
  return info;
}

// Streaming thread, in front of the tee: the frame's number, time and overlay travel with it
// to the file, the detector and the preview. frameWidth places scrolling text.
void TCaptureEngine::StampFrame(GstBuffer* buffer, int64_t sampleTime, int frameWidth) {
  const std::lock_guard inUse(FStampInUse);
  if (Destroying() || !FPerforming.TryTake(pf_FrameCallback)) return;
  if (TFrameMeta* meta = AddFrameMeta(buffer)) {
    meta->Info = NumberFrame(sampleTime);
    if (FTextOverlayEnabledCount > 0) meta->Overlay = ComposeTextOverlays(meta->Info, frameWidth);
    PublishFrameMeta(meta);
  }
  FPerforming.SetIdle(pf_FrameCallback);
}

// Streaming thread of the frame grabber: the sample takes the frame's information from its
// meta and joins the ring.
void TCaptureEngine::ProcessRGBFrame(GstVideoFrame* frame) {
  TSampleInfo* sample = FCurrentGraphData.NextSampleInfo;
  if (!sample) return;
  const TFrameMeta* meta = frame ? FrameMetaOf(frame->buffer) : nullptr;
  TCurrentFrameInfo& info = sample->FFrameInfo;
  info = TCurrentFrameInfo();
  if (meta) info.FrameInfo = meta->Info;
  info.Available = true;
  FSmpBuffer.Commit(sample);
  AnalyseNewestFrame();
}

// Frame thread: one notification for the newest frame; it waits for the main thread.
void TCaptureEngine::NotifyFrame() {
  if (!FPerforming.TryTake(pf_FrameNotification)) return;
  NotifyEngineEvent(WM_FGGraphRunning, 0, nm_Send);
  FPerforming.SetIdle(pf_FrameNotification);
}

// Main thread: the results of the frames analysed since the last notification, in order. A
// handler that pumps messages may bring the next notification in: it leaves the results to
// the loop already running.
void TCaptureEngine::HandleFrameReady() {
  ReportPreMotionShortened();
  if (FPerforming.TryTake(pf_MotionAnalysis)) {
    while (std::optional<TMotionResult> result = TakeMotionResult()) {
      const bool captureFrame = DeliverMotionResult(*result);
      (void)captureFrame;  // no one-shot capture is configured
    }
    FPerforming.SetIdle(pf_MotionAnalysis);
  }
  ++FFramesNotified;
}

}  // namespace korvana
