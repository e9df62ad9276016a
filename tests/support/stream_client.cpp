/*
 * Builds a GStreamer client pipeline: uridecodebin opens the address, and once its video pad
 * appears it is linked to videoconvert, a GRAY8 caps filter and an appsink that the test pulls
 * from. The decoder's signals run on GStreamer's threads. They set up the source (TCP, low
 * latency, credentials), put multipartdemux in single-stream mode, and record each exposed pad's
 * media type under FPadsLock. NextPicture and WaitEnd poll the appsink and the bus in 50 ms steps.
 * PopEnd stores the first error or end-of-stream in FEnd and from then on returns true without
 * reading the bus again.
 */
#include "stream_client.h"

namespace korvana::test {

QString TStreamEnd::Describe() const {
  // Not ended means the bus showed no error or end-of-stream, for example when WaitEnd timed out.
  if (!Ended) return "still running";
  if (Eos) return "end-of-stream";
  return QString("error %1 %2 (%3)").arg(g_quark_to_string(Domain)).arg(Code).arg(Message);
}

TStreamClient::TStreamClient(const QString& uri, const QString& user, const QString& password)
    : FUser(user.toUtf8()), FPassword(password.toUtf8()) {
  // Several clients in one process share one initialisation.
  if (!gst_is_initialized()) gst_init(nullptr, nullptr);
  FPipeline = gst_pipeline_new("client");
  GstElement* decoder = gst_element_factory_make("uridecodebin", nullptr);
  FConvert = gst_element_factory_make("videoconvert", nullptr);
  GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
  FSink = gst_element_factory_make("appsink", nullptr);
  // The converter must emit one byte per pixel, which is the layout TPicture::Grey holds.
  gst_util_set_object_arg(G_OBJECT(filter), "caps", "video/x-raw,format=GRAY8");
  // Samples are handed over as they arrive rather than at their timestamps, and only the newest
  // four are kept, so a slow test sees recent pictures and the sink never holds up the stream.
  g_object_set(FSink, "sync", FALSE, "max-buffers", 4u, "drop", TRUE, nullptr);
  g_object_set(decoder, "uri", uri.toUtf8().constData(), nullptr);
  g_signal_connect(decoder, "source-setup", G_CALLBACK(&TStreamClient::OnSourceSetup), this);
  g_signal_connect(decoder, "deep-element-added", G_CALLBACK(&TStreamClient::OnElementAdded),
                   nullptr);
  g_signal_connect(decoder, "pad-added", G_CALLBACK(&TStreamClient::OnPadAdded), this);
  gst_bin_add_many(GST_BIN(FPipeline), decoder, FConvert, filter, FSink, nullptr);
  // The decoder is not linked here because its pads exist only once the stream's type is known;
  // OnPadAdded links it then.
  gst_element_link_many(FConvert, filter, FSink, nullptr);
  // The state change result is not checked: connection failures show up later on the bus, where
  // PopEnd reads them.
  gst_element_set_state(FPipeline, GST_STATE_PLAYING);
}

TStreamClient::~TStreamClient() {
  gst_element_set_state(FPipeline, GST_STATE_NULL);
  gst_object_unref(FPipeline);
}

void TStreamClient::OnSourceSetup(GstElement*, GstElement* source, TStreamClient* self) {
  GObjectClass* type = G_OBJECT_GET_CLASS(source);
  // Only a source with a protocols property is treated as the RTSP one. Restricting it to tcp
  // keeps the stream interleaved on the TCP connection.
  if (g_object_class_find_property(type, "protocols")) {
    gst_util_set_object_arg(G_OBJECT(source), "protocols", "tcp");
    g_object_set(source, "latency", 100u, nullptr);  // pictures at once, not after 2 s
  }
  // With an empty user the source's own credential properties are left as they are.
  if (!self->FUser.isEmpty()) {
    // rtspsrc and souphttpsrc both take Basic credentials under these names.
    g_object_set(source, "user-id", self->FUser.constData(), "user-pw", self->FPassword.constData(),
                 nullptr);
  }
}

// Without this, multipartdemux never says it has all its pads, so decodebin shows the video
// only once 8 MB of pictures have queued up (about a minute of Motion JPEG).
void TStreamClient::OnElementAdded(GstBin*, GstBin*, GstElement* element, gpointer) {
  // An element not made from a factory has no factory and is passed over.
  GstElementFactory* factory = gst_element_get_factory(element);
  if (factory && g_str_equal(GST_OBJECT_NAME(factory), "multipartdemux")) {
    g_object_set(element, "single-stream", TRUE, nullptr);
  }
}

// Streaming thread: video goes to the converter, anything else stays unconnected.
void TStreamClient::OnPadAdded(GstElement*, GstPad* pad, TStreamClient* self) {
  g_autoptr(GstCaps) caps = gst_pad_get_current_caps(pad);
  // Current caps may not be set yet when the pad appears, so the caps the pad can produce are
  // used, and their first structure names the type.
  if (!caps) caps = gst_pad_query_caps(pad, nullptr);
  const QString type = gst_structure_get_name(gst_caps_get_structure(caps, 0));
  {
    std::lock_guard lock(self->FPadsLock);
    // Every pad is recorded, video or not, so a test can see that a stream offered no video at
    // all.
    self->FPadTypes << type;
  }
  g_autoptr(GstPad) convertPad = gst_element_get_static_pad(self->FConvert, "sink");
  // The converter has one sink pad, so only the first video pad is linked; any later ones stay
  // unlinked.
  if (type.startsWith("video/") && !gst_pad_is_linked(convertPad)) gst_pad_link(pad, convertPad);
}

QStringList TStreamClient::PadTypes() const {
  std::lock_guard lock(FPadsLock);
  return FPadTypes;
}

bool TStreamClient::PopEnd(GstClockTime timeout) {
  if (FEnd.Ended) return true;
  g_autoptr(GstBus) bus = gst_element_get_bus(FPipeline);
  // A timeout of 0 checks the bus without waiting.
  g_autoptr(GstMessage) message =
      gst_bus_timed_pop_filtered(bus, timeout, GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
  if (!message) return false;
  FEnd.Ended = true;
  FEnd.Eos = GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
  if (!FEnd.Eos) {
    g_autoptr(GError) error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    FEnd.Domain = error->domain;
    FEnd.Code = error->code;
    FEnd.Message = QString::fromUtf8(error->message);
  }
  return true;
}

// Converts the timeout to microseconds, e.g. 5000 ms becomes 5 000 000 added to the monotonic
// clock, and pulls in 50 ms tries until that deadline.
std::optional<TPicture> TStreamClient::NextPicture(int timeoutMs) {
  const gint64 deadline = g_get_monotonic_time() + gint64(timeoutMs) * 1000;
  while (g_get_monotonic_time() < deadline) {
    g_autoptr(GstSample) sample =
        gst_app_sink_try_pull_sample(GST_APP_SINK(FSink), 50 * GST_MSECOND);
    if (sample) {
      TPicture picture;
      const GstStructure* format = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
      // A missing width or height leaves the field at 0.
      gst_structure_get_int(format, "width", &picture.Width);
      gst_structure_get_int(format, "height", &picture.Height);
      GstBuffer* buffer = gst_sample_get_buffer(sample);
      GstMapInfo map;
      // If mapping fails, the picture is still returned, with empty Grey.
      if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        picture.Grey = QByteArray(reinterpret_cast<const char*>(map.data), qsizetype(map.size));
        gst_buffer_unmap(buffer, &map);
      }
      return picture;
    }
    // The bus is only checked after an empty pull, so pictures already queued in the sink are
    // still returned after the stream has ended.
    if (PopEnd(0)) return std::nullopt;
  }
  return std::nullopt;
}

TStreamEnd TStreamClient::WaitEnd(int timeoutMs) {
  const gint64 deadline = g_get_monotonic_time() + gint64(timeoutMs) * 1000;
  // The bus is tried before the deadline, so an end found in the last round still counts. Each
  // round discards at most one queued sample without waiting.
  while (!PopEnd(50 * GST_MSECOND) && g_get_monotonic_time() < deadline) {
    g_autoptr(GstSample) dropped = gst_app_sink_try_pull_sample(GST_APP_SINK(FSink), 0);
  }
  return FEnd;
}

}  // namespace korvana::test
