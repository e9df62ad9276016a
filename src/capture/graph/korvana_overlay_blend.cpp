/*
 * Blends the overlay composition found in a buffer's frame meta into that frame, in place.
 * before_transform turns passthrough on for each buffer without an overlay. Because
 * transform_ip_on_passthrough is off, those buffers are neither made writable nor handed to
 * transform_frame_ip. A buffer with an overlay turns passthrough off, so the base class makes it
 * writable first. The blend tries the element's own TPlanarBlender and falls back to GStreamer's
 * composition blend when that returns false.
 */
#include "capture/graph/korvana_overlay_blend.h"

#include "capture/graph/frame_meta.h"
#include "capture/graph/planar_blend.h"

struct _KorvanaOverlayBlend {
  GstVideoFilter parent;
  // Created in init and deleted in finalize; only transform_frame_ip uses it.
  korvana::TPlanarBlender* blender;  // the streaming thread's
};

G_DEFINE_TYPE(KorvanaOverlayBlend, korvana_overlay_blend, GST_TYPE_VIDEO_FILTER)

#define KORVANA_BLEND_CAPS GST_VIDEO_CAPS_MAKE(GST_VIDEO_FORMATS_ALL)

static GstStaticPadTemplate blend_sink_template = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(KORVANA_BLEND_CAPS));
// Both pads take every raw video format, so the element fits into any branch.
static GstStaticPadTemplate blend_src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(KORVANA_BLEND_CAPS));

// Gives null both when the buffer has no frame meta and when the meta carries no overlay; either
// way there is nothing to blend.
static GstVideoOverlayComposition* korvana_overlay_blend_overlay_of(GstBuffer* buffer) {
  const korvana::TFrameMeta* meta = korvana::FrameMetaOf(buffer);
  return meta ? meta->Overlay : nullptr;
}

// Only a frame with something to blend needs a writable buffer; the others pass as they are,
// so a branch without overlay costs no copy.
static void korvana_overlay_blend_before_transform(GstBaseTransform* trans, GstBuffer* buffer) {
  gst_base_transform_set_passthrough(trans, korvana_overlay_blend_overlay_of(buffer) == nullptr);
}

static GstFlowReturn korvana_overlay_blend_transform_frame_ip(GstVideoFilter* filter,
                                                              GstVideoFrame* frame) {
  GstVideoOverlayComposition* overlay = korvana_overlay_blend_overlay_of(frame->buffer);
  // The planar blender is tried first; when it returns false for this frame, GStreamer's generic
  // composition blend draws the overlay instead.
  if (overlay && !KORVANA_OVERLAY_BLEND(filter)->blender->Blend(overlay, frame))
    gst_video_overlay_composition_blend(overlay, frame);
  // The generic blend's result is not checked, so a frame it could not blend goes on as it came
  // and the stream keeps running.
  return GST_FLOW_OK;
}

static void korvana_overlay_blend_finalize(GObject* object) {
  delete KORVANA_OVERLAY_BLEND(object)->blender;
  G_OBJECT_CLASS(korvana_overlay_blend_parent_class)->finalize(object);
}

static void korvana_overlay_blend_class_init(KorvanaOverlayBlendClass* klass) {
  GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
  G_OBJECT_CLASS(klass)->finalize = korvana_overlay_blend_finalize;
  GstBaseTransformClass* trans_class = GST_BASE_TRANSFORM_CLASS(klass);
  gst_element_class_set_static_metadata(
      element_class, "Korvana overlay blend", "Filter/Editor/Video",
      "Blends the text overlay a frame carries into it", "Korvana");
  gst_element_class_add_static_pad_template(element_class, &blend_sink_template);
  gst_element_class_add_static_pad_template(element_class, &blend_src_template);
  trans_class->before_transform = GST_DEBUG_FUNCPTR(korvana_overlay_blend_before_transform);
  // Off, so a passthrough buffer skips transform_frame_ip entirely and is never mapped.
  trans_class->transform_ip_on_passthrough = FALSE;
  GST_VIDEO_FILTER_CLASS(klass)->transform_frame_ip =
      GST_DEBUG_FUNCPTR(korvana_overlay_blend_transform_frame_ip);
}

static void korvana_overlay_blend_init(KorvanaOverlayBlend* self) {
  self->blender = new korvana::TPlanarBlender();
  // Passthrough starts on, so buffers go downstream untouched until before_transform sees one with
  // an overlay.
  gst_base_transform_set_in_place(GST_BASE_TRANSFORM(self), TRUE);
  gst_base_transform_set_passthrough(GST_BASE_TRANSFORM(self), TRUE);
}
