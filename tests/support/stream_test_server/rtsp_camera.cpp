/*
 * Serves one shared GStreamer media at /cam, built from a live ball test source and an encoder
 * picked by the codec option. Listen sets the address and port, builds the factory, adds Basic
 * authentication when a user is set, mounts the factory and attaches the server to the default
 * main context. When the shared media is configured, a probe on the element named enc hands each
 * encoded buffer to the frame dump. The raw codec has no such element, so nothing is dumped for
 * it.
 */
#include "rtsp_camera.h"

#include <QByteArray>

namespace korvana::test {

TRtspCamera::TRtspCamera(const TServerOptions& options)
    : FOptions(options), FDump(options.DumpFile), FServer(gst_rtsp_server_new()) {}

TRtspCamera::~TRtspCamera() {
  // Removing the attach source stops the default main context from dispatching a server that is
  // being destroyed.
  if (FSourceId) g_source_remove(FSourceId);
}

quint16 TRtspCamera::Listen() {
  gst_rtsp_server_set_address(FServer.get(), "127.0.0.1");
  // A port of 0 becomes the service "0", so the system picks a free port, which is read back after
  // attaching.
  gst_rtsp_server_set_service(FServer.get(), QByteArray::number(FOptions.Port).constData());
  GstRTSPMediaFactory* factory = MakeFactory();
  if (FOptions.NeedsAuth()) RequireAuth(factory);
  TGObjectPtr<GstRTSPMountPoints> mounts(gst_rtsp_server_get_mount_points(FServer.get()));
  gst_rtsp_mount_points_add_factory(mounts.get(), "/cam", factory);  // takes the factory

  // The server binds with address reuse, so a restart right after a kill gets the port back.
  FSourceId = gst_rtsp_server_attach(FServer.get(), nullptr);
  // A zero source id means the bind failed, and main treats the returned 0 as that failure.
  if (!FSourceId) return 0;
  return quint16(gst_rtsp_server_get_bound_port(FServer.get()));
}

// H.264 as IP cameras send it: no B-frames, parameter sets before every key frame.
GstRTSPMediaFactory* TRtspCamera::MakeFactory() {
  const QByteArray fps = QByteArray::number(FOptions.Fps);
  // At 25 fps key-int-max is 50, so there is a key frame every two seconds whatever the rate.
  // config-interval=-1 repeats the parameter sets with each key frame.
  const QByteArray encoder =
      FOptions.Codec == "h264"
          ? "x264enc name=enc tune=zerolatency speed-preset=ultrafast bframes=0 key-int-max=" +
                QByteArray::number(2 * FOptions.Fps) +
                " ! video/x-h264,stream-format=byte-stream,alignment=au"
                " ! rtph264pay name=pay0 pt=96 config-interval=-1"
      : FOptions.Codec == "raw" ? QByteArray("rtpvrawpay name=pay0 pt=96")
                                : QByteArray("jpegenc name=enc quality=70 ! rtpjpegpay name=pay0 pt=26");
  // At 640x480 and 25 fps the caps read width=640,height=480,framerate=25/1. The parentheses make
  // the description one bin, and the payloader must be named pay0.
  const QByteArray launch =
      QByteArray("( videotestsrc is-live=true pattern=ball ! video/x-raw,format=I420,width=") +
      QByteArray::number(FOptions.Width) + ",height=" + QByteArray::number(FOptions.Height) +
      ",framerate=" + fps + "/1 ! " + encoder + " )";
  GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
  gst_rtsp_media_factory_set_launch(factory, launch.constData());
  // The camera is passed as user data, so it must outlive every media the factory makes.
  g_signal_connect(factory, "media-configure", G_CALLBACK(&TRtspCamera::OnMediaConfigure), this);
  // One encoder for all clients keeps the CPU cost of several viewers at one.
  gst_rtsp_media_factory_set_shared(factory, TRUE);
  return factory;
}

// The shared media is made once: the encoder's output is what every client is sent.
void TRtspCamera::OnMediaConfigure(GstRTSPMediaFactory*, GstRTSPMedia* media, gpointer self) {
  TGObjectPtr<GstElement> bin(gst_rtsp_media_get_element(media));
  // The encoder is found by the name enc given in the launch description. The raw pipeline has
  // none, and the early return leaves it without a dump.
  TGObjectPtr<GstElement> encoder(gst_bin_get_by_name(GST_BIN(bin.get()), "enc"));
  if (!encoder) return;
  TGObjectPtr<GstPad> output(gst_element_get_static_pad(encoder.get(), "src"));
  // The camera goes in as user data with no destroy notify, which is the same lifetime rule as for
  // the factory signal.
  gst_pad_add_probe(output.get(), GST_PAD_PROBE_TYPE_BUFFER, &TRtspCamera::OnEncoded, self,
                    nullptr);
}

GstPadProbeReturn TRtspCamera::OnEncoded(GstPad*, GstPadProbeInfo* info, gpointer self) {
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  GstMapInfo map;
  // A buffer that cannot be mapped is skipped. Each mapped buffer is appended whole and unmapped,
  // and returning OK passes every buffer on to the payloader unchanged.
  if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
    static_cast<TRtspCamera*>(self)->FDump.Append(reinterpret_cast<const char*>(map.data),
                                                  qsizetype(map.size));
    gst_buffer_unmap(buffer, &map);
  }
  return GST_PAD_PROBE_OK;
}

void TRtspCamera::RequireAuth(GstRTSPMediaFactory* factory) const {
  TGObjectPtr<GstRTSPAuth> auth(gst_rtsp_auth_new());
  // A client that passes Basic authentication gets the role viewer. The factory grants that role
  // both access and construct below, and without both the client could not open or create the
  // shared media.
  g_autoptr(GstRTSPToken) token =
      gst_rtsp_token_new(GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING, "viewer", nullptr);
  // The user and password are sent as UTF-8. g_autofree frees the credential string at scope end.
  g_autofree gchar* basic = gst_rtsp_auth_make_basic(FOptions.User.toUtf8().constData(),
                                                     FOptions.Password.toUtf8().constData());
  gst_rtsp_auth_add_basic(auth.get(), basic, token);
  gst_rtsp_auth_set_supported_methods(auth.get(), GST_RTSP_AUTH_BASIC);
  gst_rtsp_server_set_auth(FServer.get(), auth.get());
  gst_rtsp_media_factory_add_role(factory, "viewer", GST_RTSP_PERM_MEDIA_FACTORY_ACCESS,
                                  G_TYPE_BOOLEAN, TRUE, GST_RTSP_PERM_MEDIA_FACTORY_CONSTRUCT,
                                  G_TYPE_BOOLEAN, TRUE, nullptr);
}

}  // namespace korvana::test
