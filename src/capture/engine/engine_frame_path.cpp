// The frame path's parts around the tee: the flips, the stamp that numbers each frame and
// gives it its overlay, and the blends that draw that overlay where a branch shows or writes it.
#include <gst/video/video.h>

#include "capture/engine/capture_engine.h"
#include "capture/graph/frame_meta.h"
#include "capture/graph/graph_wrapper.h"
#include "capture/graph/korvana_elements.h"
#include "capture/devices/sync_manager.h"

namespace korvana {
namespace {

GstVideoOrientationMethod FlipMethod(bool leftRight, bool topDown) {
  if (leftRight && topDown) return GST_VIDEO_ORIENTATION_180;
  if (leftRight) return GST_VIDEO_ORIENTATION_HORIZ;
  if (topDown) return GST_VIDEO_ORIENTATION_VERT;
  return GST_VIDEO_ORIENTATION_IDENTITY;
}

// Running time of the buffer in 100 ns units: the time base the engine numbers frames against,
// whatever segment the source announced.
int64_t RunningTimeOf(GstPad* pad, GstBuffer* buffer) {
  const GstClockTime pts = GST_BUFFER_PTS(buffer);
  if (!GST_CLOCK_TIME_IS_VALID(pts)) return kGrabberNoTime;
  GstEvent* event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
  if (!event) return kGrabberNoTime;
  const GstSegment* segment = nullptr;
  gst_event_parse_segment(event, &segment);
  GstClockTime running = GST_CLOCK_TIME_NONE;
  if (segment && segment->format == GST_FORMAT_TIME)
    running = gst_segment_to_running_time(segment, GST_FORMAT_TIME, pts);
  gst_event_unref(event);
  return GST_CLOCK_TIME_IS_VALID(running) ? int64_t(running / 100) : kGrabberNoTime;
}

int WidthOf(GstPad* pad) {
  GstCaps* caps = gst_pad_get_current_caps(pad);
  int width = 0;
  if (caps && gst_caps_get_size(caps) > 0)
    gst_structure_get_int(gst_caps_get_structure(caps, 0), "width", &width);
  if (caps) gst_caps_unref(caps);
  return width;
}

}  // namespace

// The flips act on what is recorded and shown alike, in the frames' own format, before the
// stamp: the overlay drawn later stays upright and the detector compares what is shown.
bool TCaptureEngine::InsertVideoFlip(GstElement*& pin) {
  GstElement* flip = gst_element_factory_make("videoflip", nullptr);
  if (!Chain(pin, flip, "Video Flip")) return false;
  F_VideoFlip = flip;
  ApplyVideoFlip();
  return true;
}

void TCaptureEngine::ApplyVideoFlip() {
  if (!F_VideoFlip) return;
  g_object_set(F_VideoFlip, "video-direction",
               FlipMethod(FVideoEffects.LeftRight, FVideoEffects.TopDown), nullptr);
}

GstPadProbeReturn TCaptureEngine::StampProbe(GstPad* pad, GstPadProbeInfo* info, gpointer engine) {
  // A buffer shared elsewhere gets a new header over the same pixels before it takes a meta.
  GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
  GST_PAD_PROBE_INFO_DATA(info) = buffer;
  static_cast<TCaptureEngine*>(engine)->FRecentFrames.Add(MonotonicMs());
  static_cast<TCaptureEngine*>(engine)->StampFrame(buffer, RunningTimeOf(pad, buffer),
                                                   WidthOf(pad));
  return GST_PAD_PROBE_OK;
}

bool TCaptureEngine::InsertFrameStamp(GstElement* pin) {
  TGstRef<GstPad> pad = TGstRef<GstPad>::Adopt(gst_element_get_static_pad(pin, "src"));
  if (!pad) return false;
  return gst_pad_add_probe(pad.Get(), GST_PAD_PROBE_TYPE_BUFFER, StampProbe, this, nullptr) != 0;
}

bool TCaptureEngine::InsertOverlayBlend(GstElement*& pin, const char* name) {
  return Chain(pin, gst_element_factory_make(kOverlayBlendElement, nullptr), name);
}

GstElement* TCaptureEngine::CreateCompressor() {
  const TCapDeviceInfo* compressor =
      TSyncManager::Instance().Devices(dc_VideoCompressors).Info(FCurrentSettings.VideoCompressor);
  GstElement* encoder = compressor && compressor->Moniker.CreateElement
                            ? compressor->Moniker.CreateElement(nullptr)
                            : nullptr;
  return encoder ? GST_ELEMENT(gst_object_ref_sink(encoder)) : nullptr;
}

}  // namespace korvana
