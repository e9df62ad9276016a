#include "capture/graph/korvana_frame_grabber.h"

#include <gst/video/video.h>

#include <atomic>
#include <new>

#include "capture/graph/element_control.h"

GST_DEBUG_CATEGORY_STATIC(korvana_frame_grabber_debug);
#define GST_CAT_DEFAULT korvana_frame_grabber_debug

using korvana::TGrabberControl;
using korvana::TGrabberImage;

enum { PROP_0, PROP_CONTROL };

#define DEFAULT_CONTROL nullptr

struct _KorvanaFrameGrabber {
  GstVideoFilter parent;
  // The engine's block; swapped by the engine on the main thread while the element is not
  // streaming (the block must outlive its use), read once a frame by the streaming thread.
  std::atomic<TGrabberControl*> control;
};

G_DEFINE_TYPE(KorvanaFrameGrabber, korvana_frame_grabber, GST_TYPE_VIDEO_FILTER)

#define KORVANA_GRABBER_CAPS GST_VIDEO_CAPS_MAKE("{ BGRx, BGR }")

static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(KORVANA_GRABBER_CAPS));
static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(KORVANA_GRABBER_CAPS));

static GstVideoFormat korvana_frame_grabber_format(TGrabberControl* control) {
  if (!control) return GST_VIDEO_FORMAT_BGRx;
  const std::lock_guard inUse(control->InUse);
  return control->ForceRGBFormat == korvana::fgf_RGB24 ? GST_VIDEO_FORMAT_BGR
                                                       : GST_VIDEO_FORMAT_BGRx;
}

// Both pads carry the one format the engine asks for, at the same size.
static GstCaps* korvana_frame_grabber_transform_caps(GstBaseTransform* trans, GstPadDirection,
                                                     GstCaps* caps, GstCaps* filter) {
  auto* self = KORVANA_FRAME_GRABBER(trans);
  const GstVideoFormat format = korvana_frame_grabber_format(self->control.load());
  GstCaps* allowed = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING,
                                         gst_video_format_to_string(format), nullptr);
  GstCaps* result = gst_caps_intersect(caps, allowed);
  gst_caps_unref(allowed);
  if (filter) {
    GstCaps* filtered = gst_caps_intersect_full(filter, result, GST_CAPS_INTERSECT_FIRST);
    gst_caps_unref(result);
    result = filtered;
  }
  return result;
}

// Running time rather than the raw PTS: it starts at the pipeline's start whatever segment
// the source announced, which is the time base the engine numbers its frames against.
static int64_t korvana_frame_grabber_sample_time(GstBaseTransform* trans, GstBuffer* buffer) {
  const GstClockTime pts = GST_BUFFER_PTS(buffer);
  if (!GST_CLOCK_TIME_IS_VALID(pts) || trans->segment.format != GST_FORMAT_TIME)
    return korvana::kGrabberNoTime;
  const GstClockTime running = gst_segment_to_running_time(&trans->segment, GST_FORMAT_TIME, pts);
  return GST_CLOCK_TIME_IS_VALID(running) ? static_cast<int64_t>(running / 100)
                                          : korvana::kGrabberNoTime;
}

// The frame is only read: the engine keeps a reference to its buffer for the detector, and
// the same buffer goes on downstream.
static GstFlowReturn korvana_frame_grabber_transform_frame_ip(GstVideoFilter* filter,
                                                              GstVideoFrame* frame) {
  auto* self = KORVANA_FRAME_GRABBER(filter);
  TGrabberControl* control = self->control.load(std::memory_order_acquire);
  if (!control) return GST_FLOW_OK;  // released between passthrough checks: pass as is
  const std::lock_guard inUse(control->InUse);

  const int bitsPerPixel = GST_VIDEO_FRAME_COMP_PSTRIDE(frame, 0) * 8;
  if (!control->GetNext || !control->GetNext(*control, GST_VIDEO_FRAME_WIDTH(frame),
                                             GST_VIDEO_FRAME_HEIGHT(frame), bitsPerPixel)) {
    // The engine has no free sample; the picture still reaches the file and the preview.
    GST_LOG_OBJECT(self, "no free sample, frame passes unprocessed");
    return GST_FLOW_OK;
  }
  TGrabberImage taken;
  if (control->DoCopySample) taken = control->DoCopySample(*control, frame);
  const bool processed = taken.Bits != nullptr;
  if (processed && control->ProcessRGBFrame) {
    control->ProcessRGBFrame(
        *control, 0, korvana_frame_grabber_sample_time(GST_BASE_TRANSFORM(self), frame->buffer),
        frame);
  } else if (!processed) {
    GST_WARNING_OBJECT(self, "engine could not take the sample");
  }
  // The sample was taken by GetNext and must be given back even when taking the frame failed.
  if (control->RelCurrent) control->RelCurrent(*control);
  if (processed && control->DeliveredFrame) control->DeliveredFrame(*control, 0, 0, 0);
  return GST_FLOW_OK;
}

static void korvana_frame_grabber_set_property(GObject* object, guint prop_id, const GValue* value,
                                               GParamSpec* pspec) {
  auto* self = KORVANA_FRAME_GRABBER(object);
  switch (prop_id) {
    case PROP_CONTROL: {
      auto* control = static_cast<TGrabberControl*>(g_value_get_pointer(value));
      if (control) korvana::AnswerGrabberControl(*control);
      self->control.store(control, std::memory_order_release);
      // The block may ask for another RGB format.
      gst_base_transform_reconfigure_src(GST_BASE_TRANSFORM(self));
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

static void korvana_frame_grabber_get_property(GObject* object, guint prop_id, GValue* value,
                                               GParamSpec* pspec) {
  auto* self = KORVANA_FRAME_GRABBER(object);
  switch (prop_id) {
    case PROP_CONTROL:
      g_value_set_pointer(value, self->control.load());
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

static void korvana_frame_grabber_class_init(KorvanaFrameGrabberClass* klass) {
  GObjectClass* gobject_class = G_OBJECT_CLASS(klass);
  GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
  GstBaseTransformClass* trans_class = GST_BASE_TRANSFORM_CLASS(klass);
  GstVideoFilterClass* filter_class = GST_VIDEO_FILTER_CLASS(klass);

  GST_DEBUG_CATEGORY_INIT(korvana_frame_grabber_debug, "korvanaframegrabber", 0,
                          "Korvana frame grabber");

  gobject_class->set_property = korvana_frame_grabber_set_property;
  gobject_class->get_property = korvana_frame_grabber_get_property;
  g_object_class_install_property(
      gobject_class, PROP_CONTROL,
      g_param_spec_pointer("control", "Control",
                           "The engine's TGrabberControl block (set while not streaming)",
                           static_cast<GParamFlags>(G_PARAM_READWRITE | GST_PARAM_MUTABLE_READY |
                                                    G_PARAM_STATIC_STRINGS)));

  gst_element_class_set_static_metadata(
      element_class, "Korvana frame grabber", "Filter/Effect/Video",
      "Hands every frame to the capture engine and passes it on unchanged", "Korvana");
  gst_element_class_add_static_pad_template(element_class, &sink_template);
  gst_element_class_add_static_pad_template(element_class, &src_template);

  trans_class->transform_caps = GST_DEBUG_FUNCPTR(korvana_frame_grabber_transform_caps);
  // Always passthrough, so the frame is mapped read-only and never copied to be made writable.
  trans_class->transform_ip_on_passthrough = TRUE;
  filter_class->transform_frame_ip = GST_DEBUG_FUNCPTR(korvana_frame_grabber_transform_frame_ip);
}

static void korvana_frame_grabber_init(KorvanaFrameGrabber* self) {
  new (&self->control) std::atomic<TGrabberControl*>(DEFAULT_CONTROL);
  gst_base_transform_set_in_place(GST_BASE_TRANSFORM(self), TRUE);
  gst_base_transform_set_passthrough(GST_BASE_TRANSFORM(self), TRUE);
}
