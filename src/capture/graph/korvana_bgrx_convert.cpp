/*
 * Registers a video filter that turns I420 or YV12 frames into BGRx and passes any other raw caps
 * unchanged. transform_caps offers BGRx next to the input caps. set_info then chooses, for each
 * negotiation, between the row converter (with factors from BgrxFactorsOf) and a
 * GstVideoConverter. transform_frame follows that choice: a non-null converter means the slow
 * path. set_info frees the old converter on every caps change, and finalize frees the last one.
 */
#include "capture/graph/korvana_bgrx_convert.h"

#include <atomic>
#include <new>

#include "capture/graph/bgrx_from_420.h"

GST_DEBUG_CATEGORY_STATIC(korvana_bgrx_convert_debug);
#define GST_CAT_DEFAULT korvana_bgrx_convert_debug

struct _KorvanaBgrxConvert {
  GstVideoFilter parent;
  // Set while the caps are set, before frames flow; read by the streaming thread only then.
  korvana::TBgrxFactors factors;
  // For the rare frames the fast path does not take (interlaced, no AVX2, no YCbCr matrix).
  // Made on the streaming thread, freed on the main thread after the pipeline stopped.
  std::atomic<GstVideoConverter*> converter;
};

G_DEFINE_TYPE(KorvanaBgrxConvert, korvana_bgrx_convert, GST_TYPE_VIDEO_FILTER)

#define KORVANA_BGRX_CONVERT_CAPS GST_VIDEO_CAPS_MAKE(GST_VIDEO_FORMATS_ALL)

static GstStaticPadTemplate bgrx_sink_template = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(KORVANA_BGRX_CONVERT_CAPS));
static GstStaticPadTemplate bgrx_src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(KORVANA_BGRX_CONVERT_CAPS));

// Whether a raw structure in system memory may have one of the formats.
static gboolean korvana_bgrx_convert_may_be(GstCaps* caps, guint index, const char* formats) {
  GstCapsFeatures* features = gst_caps_get_features(caps, index);
  if (features && !gst_caps_features_is_equal(features, GST_CAPS_FEATURES_MEMORY_SYSTEM_MEMORY))
    return FALSE;
  GstCaps* probe = gst_caps_from_string(formats);
  const gboolean may = gst_structure_can_intersect(gst_caps_get_structure(caps, index),
                                                   gst_caps_get_structure(probe, 0));
  gst_caps_unref(probe);
  return may;
}

// The other side's caps: BGRx for 4:2:0 planar input (ahead of passing it as it is), and
// 4:2:0 planar input for BGRx output (behind passing it as it is).
static GstCaps* korvana_bgrx_convert_transform_caps(GstBaseTransform*, GstPadDirection direction,
                                                    GstCaps* caps, GstCaps* filter) {
  // direction names the pad whose caps are given, so for GST_PAD_SINK the result is the source
  // caps.
  const gboolean toBgrx = direction == GST_PAD_SINK;
  const char* from = toBgrx ? "video/x-raw,format={I420,YV12}" : "video/x-raw,format=BGRx";
  GstCaps* converted = gst_caps_new_empty();
  for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
    if (!korvana_bgrx_convert_may_be(caps, i, from)) continue;
    GstStructure* other = gst_structure_copy(gst_caps_get_structure(caps, i));
    // Width, height and framerate stay, so no scaling is ever negotiated. Colorimetry and
    // chroma-site go because they belong to the input side's format.
    gst_structure_remove_fields(other, "format", "colorimetry", "chroma-site", nullptr);
    if (toBgrx) {
      gst_structure_set(other, "format", G_TYPE_STRING, "BGRx", nullptr);
    } else {
      GValue formats = G_VALUE_INIT;
      g_value_init(&formats, GST_TYPE_LIST);
      for (const char* format : {"I420", "YV12"}) {
        GValue value = G_VALUE_INIT;
        g_value_init(&value, G_TYPE_STRING);
        g_value_set_static_string(&value, format);
        gst_value_list_append_and_take_value(&formats, &value);
      }
      gst_structure_take_value(other, "format", &formats);
    }
    gst_caps_append_structure(converted, other);
  }
  // The order sets the preference. For I420 640x480 input, the result is BGRx 640x480 first, then
  // the I420 caps for passthrough. For BGRx output, the unchanged BGRx comes first and the 4:2:0
  // formats after it.
  GstCaps* result = toBgrx ? gst_caps_merge(converted, gst_caps_ref(caps))
                           : gst_caps_merge(gst_caps_ref(caps), converted);
  if (filter) {
    // INTERSECT_FIRST keeps the filter's order of preference.
    GstCaps* filtered = gst_caps_intersect_full(filter, result, GST_CAPS_INTERSECT_FIRST);
    gst_caps_unref(result);
    result = filtered;
  }
  return result;
}

static gboolean korvana_bgrx_convert_set_info(GstVideoFilter* filter, GstCaps*, GstVideoInfo* in,
                                              GstCaps*, GstVideoInfo* out) {
  auto* self = KORVANA_BGRX_CONVERT(filter);
  // A converter from earlier caps is freed first. Otherwise a renegotiation to the fast path or to
  // passthrough would leave it in place, and transform_frame would still use it.
  if (GstVideoConverter* old = self->converter.exchange(nullptr)) gst_video_converter_free(old);
  // Equal formats mean the unchanged caps were chosen. With passthrough_on_same_caps, these frames
  // are not converted at all.
  if (GST_VIDEO_INFO_FORMAT(in) == GST_VIDEO_INFO_FORMAT(out)) return TRUE;  // passed through
  const std::optional<korvana::TBgrxFactors> factors = korvana::BgrxFactorsOf(in->colorimetry);
  // For example, progressive 1920x1080 I420 with a YCbCr matrix on an AVX2 machine takes the fast
  // path, while the same frames interlaced take GStreamer's converter.
  const bool fast = factors && korvana::FastBgrxAvailable() && !GST_VIDEO_INFO_IS_INTERLACED(in) &&
                    GST_VIDEO_INFO_WIDTH(in) == GST_VIDEO_INFO_WIDTH(out) &&
                    GST_VIDEO_INFO_HEIGHT(in) == GST_VIDEO_INFO_HEIGHT(out);
  if (fast) {
    self->factors = *factors;
    return TRUE;
  }
  GST_INFO_OBJECT(self, "no fast path for %s, GStreamer's converter takes the frames",
                  gst_video_format_to_string(GST_VIDEO_INFO_FORMAT(in)));
  GstVideoConverter* converter = gst_video_converter_new(in, out, nullptr);
  // The release store pairs with the acquire load in transform_frame. A null converter fails the
  // negotiation.
  self->converter.store(converter, std::memory_order_release);
  return converter != nullptr;
}

static GstFlowReturn korvana_bgrx_convert_transform_frame(GstVideoFilter* filter, GstVideoFrame* in,
                                                          GstVideoFrame* out) {
  auto* self = KORVANA_BGRX_CONVERT(filter);
  // A null converter means set_info chose the fast path and wrote factors before the frames
  // started to flow.
  if (GstVideoConverter* converter = self->converter.load(std::memory_order_acquire)) {
    gst_video_converter_frame(converter, in, out);
  } else {
    korvana::ConvertFrameToBgrx(*in, *out, self->factors);
  }
  return GST_FLOW_OK;
}

static void korvana_bgrx_convert_finalize(GObject* object) {
  auto* self = KORVANA_BGRX_CONVERT(object);
  // exchange leaves null behind, so the converter is freed only once.
  if (GstVideoConverter* converter = self->converter.exchange(nullptr)) {
    gst_video_converter_free(converter);
  }
  G_OBJECT_CLASS(korvana_bgrx_convert_parent_class)->finalize(object);
}

static void korvana_bgrx_convert_class_init(KorvanaBgrxConvertClass* klass) {
  GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
  GstBaseTransformClass* trans_class = GST_BASE_TRANSFORM_CLASS(klass);
  GST_DEBUG_CATEGORY_INIT(korvana_bgrx_convert_debug, "korvanabgrxconvert", 0,
                          "Korvana BGRx converter");
  G_OBJECT_CLASS(klass)->finalize = korvana_bgrx_convert_finalize;
  gst_element_class_set_static_metadata(element_class, "Korvana BGRx converter",
                                        "Filter/Converter/Video",
                                        "Converts 4:2:0 planar frames to BGRx", "Korvana");
  gst_element_class_add_static_pad_template(element_class, &bgrx_sink_template);
  gst_element_class_add_static_pad_template(element_class, &bgrx_src_template);
  trans_class->transform_caps = GST_DEBUG_FUNCPTR(korvana_bgrx_convert_transform_caps);
  // Identical caps on both pads make the element pass buffers through untouched.
  trans_class->passthrough_on_same_caps = TRUE;
  GST_VIDEO_FILTER_CLASS(klass)->set_info = GST_DEBUG_FUNCPTR(korvana_bgrx_convert_set_info);
  GST_VIDEO_FILTER_CLASS(klass)->transform_frame =
      GST_DEBUG_FUNCPTR(korvana_bgrx_convert_transform_frame);
}

static void korvana_bgrx_convert_init(KorvanaBgrxConvert* self) {
  self->factors = {};
  // GObject zero-fills the instance without running C++ constructors, so the atomic is constructed
  // in place here.
  new (&self->converter) std::atomic<GstVideoConverter*>(nullptr);
}
