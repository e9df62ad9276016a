/*
 * Parses a text pipeline that demuxes the file, lets decodebin pick a decoder, converts to BGRx
 * and feeds an appsink, then pulls samples until none comes. Each picture is copied with its
 * buffer timestamp before the pipeline is stopped and released.
 */
#pragma once
// Decodes every video frame of a recorded file into BGRx pictures, as a viewer would see them.

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <QImage>
#include <QString>
#include <cstdint>
#include <vector>

namespace korvana::test {

struct TDecodedFrame {
  int64_t Pts = 0;  // nanoseconds from the start of the file
  QImage Picture;   // Format_RGB32
};

inline std::vector<TDecodedFrame> DecodeFrames(const QString& file) {
  std::vector<TDecodedFrame> frames;
  const QString description = QString(
                                  "filesrc location=\"%1\" ! avidemux ! decodebin ! videoconvert ! "
                                  "video/x-raw,format=BGRx ! appsink name=sink sync=false")
                                  .arg(file);
  GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), nullptr);
  if (!pipeline) return frames;
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  // The loop ends at end of stream or after ten seconds with no sample, so a stalled or failed
  // pipeline returns the frames got so far instead of hanging.
  while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND)) {
    GstVideoInfo info;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) &&
        gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      // The image only wraps the mapped memory with plane 0's stride, so copy() must run before
      // the unmap below.
      const QImage view(map.data, info.width, info.height,
                        int(GST_VIDEO_INFO_PLANE_STRIDE(&info, 0)), QImage::Format_RGB32);
      frames.push_back({int64_t(GST_BUFFER_PTS(buffer)), view.copy()});
      gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
  }
  gst_object_unref(sink);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return frames;
}

}  // namespace korvana::test
