#pragma once
// An RTSP camera on 127.0.0.1: a moving ball as Motion JPEG or H.264 at
// rtsp://127.0.0.1:<port>/cam, behind Basic authentication when a user is given. Runs on the
// default GLib main context, which Qt's event loop drives.

#include <gst/rtsp-server/rtsp-server.h>

#include "frame_dump.h"
#include "gst_unref.h"
#include "server_options.h"

namespace korvana::test {

class TRtspCamera {
 public:
  explicit TRtspCamera(const TServerOptions& options);
  ~TRtspCamera();
  TRtspCamera(const TRtspCamera&) = delete;
  TRtspCamera& operator=(const TRtspCamera&) = delete;

  // The port listened on, or 0 when the server could not bind.
  quint16 Listen();

 private:
  GstRTSPMediaFactory* MakeFactory();
  void RequireAuth(GstRTSPMediaFactory* factory) const;

  static void OnMediaConfigure(GstRTSPMediaFactory*, GstRTSPMedia* media, gpointer self);
  static GstPadProbeReturn OnEncoded(GstPad*, GstPadProbeInfo* info, gpointer self);

  TServerOptions FOptions;
  TFrameDump FDump;
  TGObjectPtr<GstRTSPServer> FServer;
  guint FSourceId = 0;
};

}  // namespace korvana::test
