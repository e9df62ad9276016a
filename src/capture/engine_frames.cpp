// The frame pipeline: the frame grabber's callbacks on the streaming thread, the frame thread's
// notification, and the frame-ready handling on the main thread.
#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <QMetaObject>

#include "capture/capture_engine.h"

namespace korvana {
namespace {

TCaptureEngine& EngineOf(TGrabberControl& control) {
  return *static_cast<TCaptureEngine*>(control.Component);
}

}  // namespace

void TCaptureEngine::ConnectFrameCallbacks(TGrabberControl& control) {
  control.Component = this;
  control.GetNext = [](TGrabberControl& c, int width, int height, int bitsPerPixel) {
    TCaptureEngine& engine = EngineOf(c);
    TSampleInfo* sample = engine.FSmpBuffer.GetNext(width, height, bitsPerPixel);
    engine.FCurrentGraphData.NextSampleInfo = sample;
    if (!sample) {
      engine.LogMessage(true, ll_Error, 0, "BUFFERS", e_graph_error);
      engine.SendTask(WMDeviceLost, true);
      return TGrabberImage{};
    }
    return TGrabberImage{sample->FInputBitmap.bits(), int(sample->FInputBitmap.bytesPerLine())};
  };
  // The overlays are blended straight into the frame, so the output picture is the input
  // picture: no copy into the sample's output image and none back into the buffer.
  control.DoCopySample = [](TGrabberControl& c, GstBuffer*) {
    TSampleInfo* sample = EngineOf(c).FCurrentGraphData.NextSampleInfo;
    if (!sample || sample->FInputBitmap.isNull()) return TGrabberImage{};
    return TGrabberImage{sample->FInputBitmap.bits(), int(sample->FInputBitmap.bytesPerLine()), true};
  };
  control.ProcessRGBFrame = [](TGrabberControl& c, int64_t, int64_t sampleTime,
                               GstVideoFrame* frame) {
    EngineOf(c).ProcessRGBFrame(sampleTime, frame);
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

// Streaming thread: number and time the frame, draw the overlays on the frame that goes on
// (the sample's picture was taken before, so the detector never sees them), commit the sample.
void TCaptureEngine::ProcessRGBFrame(int64_t sampleTime, GstVideoFrame* frame) {
  TSampleInfo* sample = FCurrentGraphData.NextSampleInfo;
  if (!sample) return;
  if (!Destroying() && FPerforming.TryTake(pf_FrameCallback)) {
    TCurrentGraphData& data = FCurrentGraphData;
    TCurrentFrameInfo& info = sample->FFrameInfo;
    info = TCurrentFrameInfo();
    const bool paused = FIsRecordingPaused && FCurrentSettings.RecordingCanPause &&
                        !FCurrentSettings.RecordingPauseCreatesNewFile;
    info.CurrentFrameTime = paused ? data.RealFrameTime + data.DeltaFrameTime : sampleTime;
    info.CurrentFrameNumber = paused ? data.RealFrameNumber : data.RealFrameNumber + 1;
    data.DeltaFrameTime += data.PendingTimeShift.exchange(0);
    if (data.ResetFrameTime.exchange(false)) {
      info.CurrentFrameNumber = 1;
      data.DeltaFrameTime = info.CurrentFrameTime;
    }
    data.LastSampleTime = sampleTime;
    data.RealFrameNumber = info.CurrentFrameNumber;
    data.RealLastFrameTime = data.RealFrameTime;
    data.RealFrameTime = info.CurrentFrameTime - data.DeltaFrameTime;
    info.FrameInfo.FrameNumber = data.RealFrameNumber;
    info.FrameInfo.FrameTime = data.RealFrameTime;
    info.FrameInfo.CurrentState = FGraphType;
    SplitFrameTime(info.FrameInfo);
    if (TGrabberControl* control = FGrabberHandlers[kSlotFrameGrabber].Control.get()) {
      control->Effects = FVideoEffects;
    }
    if (frame && FTextOverlayEnabledCount > 0) DrawTextOverlays(info.FrameInfo, frame);
    info.Available = true;
  }
  FPerforming.SetIdle(pf_FrameCallback);
  FSmpBuffer.Commit(sample);
}

// Frame thread: one notification for the newest frame; it waits for the main thread.
void TCaptureEngine::NotifyFrame() {
  if (!FPerforming.TryTake(pf_FrameNotification)) return;
  NotifyEngineEvent(WM_FGGraphRunning, 0, nm_Send);
  FPerforming.SetIdle(pf_FrameNotification);
}

// Main thread: the newest frame and the one before it, for the motion detector.
void TCaptureEngine::HandleFrameReady() {
  TSampleInfo* newest = FSmpBuffer.AcquireSampleInfo(0);
  if (!newest) return;
  bool captureFrame = false;
  if (FMotionDetector.FEnabled) {
    TSampleInfo* previous = FSmpBuffer.AcquireSampleInfo(1);
    captureFrame = ProcessMotionDetection(*newest, previous);
    if (previous) FSmpBuffer.ReleaseSampleInfo(previous);
  }
  (void)captureFrame;  // no one-shot capture is configured
  ++FFramesNotified;
  FSmpBuffer.ReleaseSampleInfo(newest);
}

// Streaming thread of the preview branch: keep the newest frame, ask for one paint.
void TCaptureEngine::OnPreviewSample(GstElement* appsink) {
  TGstRef<GstSample> sample = TGstRef<GstSample>::Adopt(gst_app_sink_pull_sample(GST_APP_SINK(appsink)));
  if (!sample) return;
  {
    std::lock_guard lock(FPreviewMutex);
    FPreviewSample = std::move(sample);
  }
  if (!FPreviewPaintPending.exchange(true)) {
    QMetaObject::invokeMethod(this, [this] {
      FPreviewPaintPending = false;
      emit PreviewFrameReady();
    }, Qt::QueuedConnection);
  }
}

namespace {

// A preview sample kept mapped for as long as an image shows its pixels.
struct TMappedSample {
  TGstRef<GstSample> Sample;
  GstMapInfo Map{};
};

void UnmapSample(void* info) {
  auto* mapped = static_cast<TMappedSample*>(info);
  gst_buffer_unmap(gst_sample_get_buffer(mapped->Sample.Get()), &mapped->Map);
  delete mapped;
}

}  // namespace

// No copy: the read-only image keeps the sample and its mapping until the last copy of the
// image goes; writing to it would detach a copy of its own.
QImage TCaptureEngine::LatestPreviewFrame() const {
  auto mapped = std::make_unique<TMappedSample>();
  {
    std::lock_guard lock(FPreviewMutex);
    mapped->Sample = FPreviewSample;
  }
  if (!mapped->Sample) return {};
  GstVideoInfo info;
  if (!gst_video_info_from_caps(&info, gst_sample_get_caps(mapped->Sample.Get()))) return {};
  GstBuffer* buffer = gst_sample_get_buffer(mapped->Sample.Get());
  if (!buffer || !gst_buffer_map(buffer, &mapped->Map, GST_MAP_READ)) return {};
  const uchar* pixels = mapped->Map.data;
  return QImage(pixels, GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info),
                GST_VIDEO_INFO_PLANE_STRIDE(&info, 0), QImage::Format_RGB32, UnmapSample,
                mapped.release());
}

}  // namespace korvana
