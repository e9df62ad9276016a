#pragma once
// Plays a recorded file through GStreamer's avidemux to its end, as a viewer would, but as fast
// as it goes.

#include <gst/gst.h>

#include <QProcess>
#include <QString>
#include <cstdint>
#include <mutex>
#include <vector>

namespace korvana::test {

struct TPlayback {
  bool ReachedEnd = false;
  std::vector<int64_t> Timestamps;  // decoding times in nanoseconds, one per video frame
  std::vector<bool> KeyFrames;      // for each frame: the index marks it a key frame
};

inline TPlayback Play(const QString& file) {
  TPlayback playback;
  const QString description =
      QString("filesrc location=\"%1\" ! avidemux ! fakesink name=sink sync=false signal-handoffs=true")
          .arg(file);
  GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), nullptr);
  if (!pipeline) return playback;
  struct TCollected {
    std::mutex Lock;  // the handoff runs on the streaming thread
    std::vector<int64_t> Timestamps;
    std::vector<bool> KeyFrames;
  } collected;
  { const std::lock_guard published(collected.Lock); }  // the streaming thread sees it whole
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  g_signal_connect(sink, "handoff", G_CALLBACK(+[](GstElement*, GstBuffer* buffer, GstPad*, gpointer data) {
                     auto* into = static_cast<TCollected*>(data);
                     std::lock_guard lock(into->Lock);
                     // avidemux stamps every frame's decoding time, the presentation time of key frames only
                     into->Timestamps.push_back(int64_t(GST_BUFFER_DTS_OR_PTS(buffer)));
                     into->KeyFrames.push_back(!GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT));
                   }), &collected);
  gst_object_unref(sink);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(pipeline);
  GstMessage* end = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND,
                                               GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  playback.ReachedEnd = end && GST_MESSAGE_TYPE(end) == GST_MESSAGE_EOS;
  if (end) gst_message_unref(end);
  gst_object_unref(bus);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  std::lock_guard lock(collected.Lock);
  playback.Timestamps = collected.Timestamps;
  playback.KeyFrames = collected.KeyFrames;
  return playback;
}

// The number of video frames played to the end; -1 when the file does not play to its end.
inline int PlayedFrames(const QString& file) {
  const TPlayback playback = Play(file);
  return playback.ReachedEnd ? int(playback.Timestamps.size()) : -1;
}

// The number of video frames ffmpeg decodes from the file; -1 when it cannot, or says anything
// about a fault on the way (a damaged frame, a broken index).
inline int FfmpegDecodedFrames(const QString& file) {
  QProcess probe;
  probe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                          "stream=nb_read_frames", "-of", "csv=p=0", file});
  if (!probe.waitForFinished(60000) || probe.exitCode() != 0) return -1;
  if (!probe.readAllStandardError().trimmed().isEmpty()) return -1;
  bool number = false;
  const int frames = probe.readAllStandardOutput().trimmed().toInt(&number);
  return number ? frames : -1;
}

}  // namespace korvana::test
