/*
 * Builds a live BGRx source from a videotestsrc that emits black frames, and adds a buffer probe
 * on its src pad that paints the named light clip's picture over each buffer. The bin ends in
 * videoconvert and exposes it through a ghost pad. The probe owns the clip and deletes it when the
 * probe goes away.
 */
#include "capture/devices/synthetic_light.h"

#include <gst/video/video.h>

#include "capture/devices/light_clips.h"

namespace korvana {
namespace {

// Streaming thread: paints picture n of the clip over videotestsrc's black buffer n.
GstPadProbeReturn PaintPicture(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
  auto* clip = static_cast<TLightClip*>(data);
  GstCaps* caps = gst_pad_get_current_caps(pad);
  GstVideoInfo video;
  const bool known = caps && gst_video_info_from_caps(&video, caps);
  if (caps) gst_caps_unref(caps);
  // Buffers whose caps are unknown or not BGRx pass through black.
  if (!known || GST_VIDEO_INFO_FORMAT(&video) != GST_VIDEO_FORMAT_BGRx) return GST_PAD_PROBE_OK;
  GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
  // Making the buffer writable may copy it, so the probe passes the copy on in place of the
  // original.
  GST_PAD_PROBE_INFO_DATA(info) = buffer;
  GstVideoFrame frame;
  if (!gst_video_frame_map(&frame, &video, buffer, GST_MAP_WRITE)) return GST_PAD_PROBE_OK;
  // The buffer offset serves as the frame number; an unset offset becomes negative as int64, and
  // the clip draws it as frame 0.
  clip->Render(int64_t(GST_BUFFER_OFFSET(buffer)),
               static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
               GST_VIDEO_INFO_WIDTH(&video), GST_VIDEO_INFO_HEIGHT(&video),
               GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0));
  gst_video_frame_unmap(&frame);
  return GST_PAD_PROBE_OK;
}

}  // namespace

bool IsLightClipPattern(const QString& pattern) {
  return TLightClip::Names().contains(pattern);
}

GstElement* CreateLightClipSource(const char* name, const QString& clip) {
  std::unique_ptr<TLightClip> scene = TLightClip::Named(clip);
  if (!scene) return nullptr;
  GstElement* bin = gst_parse_bin_from_description(
      "videotestsrc name=clip is-live=true pattern=black ! video/x-raw,format=BGRx ! videoconvert",
      TRUE, nullptr);
  if (!bin) return nullptr;
  if (name) gst_element_set_name(bin, name);
  GstElement* source = gst_bin_get_by_name(GST_BIN(bin), "clip");
  GstPad* pad = gst_element_get_static_pad(source, "src");
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, PaintPicture, scene.release(),
                    [](gpointer data) { delete static_cast<TLightClip*>(data); });
  gst_object_unref(pad);
  gst_object_unref(source);
  return bin;
}

}  // namespace korvana
