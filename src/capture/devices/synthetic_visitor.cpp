/*
 * Creates a live videotestsrc and adds a buffer probe that flips its pattern between ball and
 * black, driven by a frame counter the probe owns.
 */
#include "capture/devices/synthetic_visitor.h"

#include <atomic>

namespace korvana {
namespace {

// Streaming thread: the pattern for the next buffer is set after this one left the source.
GstPadProbeReturn NextPicture(GstPad* pad, GstPadProbeInfo*, gpointer data) {
  auto* frames = static_cast<std::atomic<long>*>(data);
  // The cycle is 50 + 75 = 125 buffers. When buffer 50 leaves, the pattern turns black; when
  // buffer 125 leaves, the count wraps to 0 and the ball returns. So buffers 1 to 50 show the ball
  // and 51 to 125 are black.
  const long next = ++*frames % (kVisitorMovingFrames + kVisitorStillFrames);
  if (next == 0 || next == kVisitorMovingFrames) {
    GstObject* source = gst_pad_get_parent(pad);
    if (source) {
      gst_util_set_object_arg(G_OBJECT(source), "pattern", next == 0 ? "ball" : "black");
      gst_object_unref(source);
    }
  }
  return GST_PAD_PROBE_OK;
}

}  // namespace

GstElement* CreateVisitorSource(const char* name) {
  GstElement* source = gst_element_factory_make("videotestsrc", name);
  if (!source) return nullptr;
  g_object_set(source, "is-live", TRUE, nullptr);
  gst_util_set_object_arg(G_OBJECT(source), "pattern", "ball");
  GstPad* pad = gst_element_get_static_pad(source, "src");
  // The counter belongs to the probe and is deleted with it.
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, NextPicture, new std::atomic<long>(0),
                    [](gpointer data) { delete static_cast<std::atomic<long>*>(data); });
  gst_object_unref(pad);
  return source;
}

}  // namespace korvana
