#include "jpeg_frames.h"

#include <gst/app/gstappsink.h>

namespace korvana::test {

TJpegFrames::TJpegFrames(const TServerOptions& options, QObject* parent)
    : QObject(parent), FOptions(options), FDump(options.DumpFile) {}

TJpegFrames::~TJpegFrames() {
  // Joins the streaming thread, so no sample callback outlives this object.
  if (FPipeline) gst_element_set_state(FPipeline.get(), GST_STATE_NULL);
}

bool TJpegFrames::Start() {
  return FPipeline || Launch(FOptions.Width, FOptions.Height, false);
}

// Grey pictures are JPEGs of one channel, as cameras send at night.
bool TJpegFrames::Launch(int width, int height, bool grey) {
  if (FPipeline) gst_element_set_state(FPipeline.get(), GST_STATE_NULL);
  const QByteArray launch =
      QByteArray("videotestsrc is-live=true pattern=ball ! video/x-raw,format=") +
      (grey ? "GRAY8" : "I420") + ",width=" + QByteArray::number(width) +
      ",height=" + QByteArray::number(height) + ",framerate=" + QByteArray::number(FOptions.Fps) +
      "/1 ! jpegenc quality=70 ! appsink name=sink sync=false max-buffers=2 drop=true";
  g_autoptr(GError) error = nullptr;
  FPipeline.reset(gst_parse_launch(launch.constData(), &error));
  if (error) {
    FPipeline.reset();
    return false;
  }
  TGObjectPtr<GstElement> sink(gst_bin_get_by_name(GST_BIN(FPipeline.get()), "sink"));
  g_object_set(sink.get(), "emit-signals", TRUE, nullptr);
  g_signal_connect(sink.get(), "new-sample", G_CALLBACK(&TJpegFrames::OnNewSample), this);
  return gst_element_set_state(FPipeline.get(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

// Pictures the old encoder had queued still go out before the first switched one.
void TJpegFrames::Deliver(const QByteArray& jpeg) {
  FDump.Append(jpeg.constData(), jpeg.size());
  Q_EMIT frameReady(jpeg);
  if (++FPictures != FOptions.SwitchAfter) return;
  const bool resized = FOptions.SwitchWidth > 0;
  Launch(resized ? FOptions.SwitchWidth : FOptions.Width,
         resized ? FOptions.SwitchHeight : FOptions.Height, FOptions.SwitchToGrey);
}

// Streaming thread: copies the picture out and queues it for the main thread.
GstFlowReturn TJpegFrames::OnNewSample(GstElement* sink, gpointer self) {
  g_autoptr(GstSample) sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
  if (!sample) return GST_FLOW_EOS;
  QByteArray jpeg;
  GstMapInfo map;
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
    jpeg = QByteArray(reinterpret_cast<const char*>(map.data), qsizetype(map.size));
    gst_buffer_unmap(buffer, &map);
  }
  auto* frames = static_cast<TJpegFrames*>(self);
  QMetaObject::invokeMethod(
      frames, [frames, jpeg] { frames->Deliver(jpeg); }, Qt::QueuedConnection);
  return GST_FLOW_OK;
}

}  // namespace korvana::test
