#include "rtsp_camera.h"

#include <QByteArray>

namespace korvana::test {

TRtspCamera::TRtspCamera(const TServerOptions& options)
    : FOptions(options), FServer(gst_rtsp_server_new()) {}

TRtspCamera::~TRtspCamera() {
  if (FSourceId) g_source_remove(FSourceId);
}

quint16 TRtspCamera::Listen() {
  gst_rtsp_server_set_address(FServer.get(), "127.0.0.1");
  gst_rtsp_server_set_service(FServer.get(), QByteArray::number(FOptions.Port).constData());
  GstRTSPMediaFactory* factory = MakeFactory();
  if (FOptions.NeedsAuth()) RequireAuth(factory);
  TGObjectPtr<GstRTSPMountPoints> mounts(gst_rtsp_server_get_mount_points(FServer.get()));
  gst_rtsp_mount_points_add_factory(mounts.get(), "/cam", factory);  // takes the factory

  // The server binds with address reuse, so a restart right after a kill gets the port back.
  FSourceId = gst_rtsp_server_attach(FServer.get(), nullptr);
  if (!FSourceId) return 0;
  return quint16(gst_rtsp_server_get_bound_port(FServer.get()));
}

GstRTSPMediaFactory* TRtspCamera::MakeFactory() const {
  const QByteArray launch =
      QByteArray("( videotestsrc is-live=true pattern=ball ! video/x-raw,format=I420,width=") +
      QByteArray::number(FOptions.Width) + ",height=" + QByteArray::number(FOptions.Height) +
      ",framerate=" + QByteArray::number(FOptions.Fps) +
      "/1 ! jpegenc quality=70 ! rtpjpegpay name=pay0 pt=26 )";
  GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
  gst_rtsp_media_factory_set_launch(factory, launch.constData());
  // One encoder for all clients keeps the CPU cost of several viewers at one.
  gst_rtsp_media_factory_set_shared(factory, TRUE);
  return factory;
}

void TRtspCamera::RequireAuth(GstRTSPMediaFactory* factory) const {
  TGObjectPtr<GstRTSPAuth> auth(gst_rtsp_auth_new());
  g_autoptr(GstRTSPToken) token =
      gst_rtsp_token_new(GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING, "viewer", nullptr);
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
