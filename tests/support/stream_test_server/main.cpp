// A camera for tests on 127.0.0.1, serving RTSP or HTTP until it is killed:
//   stream_test_server rtsp|http --port P [--user U --password W] [--width W --height H --fps F]
//     [--switch-after N --switch-to grey|WxH]
//     [--huge-part-after N [--huge-part-sent-mb M] [--huge-part-unsized]]
//     [--codec mjpeg|h264|raw (RTSP)] [--dump FILE (every picture sent)]
// The switch and the huge part are HTTP's. Prints "ready <port>" once it listens.

#include <gst/gst.h>
#include <sys/prctl.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <csignal>
#include <cstdio>
#include <memory>

#include "http_camera.h"
#include "rtsp_camera.h"
#include "server_options.h"

namespace korvana::test {
namespace {

// The line a launcher waits for: the server listens from now on.
void AnnounceReady(quint16 port) {
  std::printf("ready %u\n", unsigned(port));
  std::fflush(stdout);
}

// "grey", or a size such as "320x240".
bool ParseSwitch(const QString& to, TServerOptions& options) {
  if (to.isEmpty()) return options.SwitchAfter == 0;
  if (to == "grey") {
    options.SwitchToGrey = true;
    return options.SwitchAfter > 0;
  }
  const QStringList size = to.split('x');
  options.SwitchWidth = size.value(0).toInt();
  options.SwitchHeight = size.value(1).toInt();
  return size.size() == 2 && options.SwitchWidth > 0 && options.SwitchHeight > 0 &&
         options.SwitchAfter > 0;
}

bool ParseOptions(const QCoreApplication& app, QString& kind, TServerOptions& options) {
  QCommandLineParser parser;
  parser.addPositionalArgument("kind", "rtsp or http");
  parser.addOptions({{"port", "Port to listen on, 0 for any.", "port", "0"},
                     {"user", "User name clients must give.", "user"},
                     {"password", "Password clients must give.", "password"},
                     {"width", "Picture width.", "width", "640"},
                     {"height", "Picture height.", "height", "480"},
                     {"fps", "Frames per second.", "fps", "25"},
                     {"switch-after", "Pictures before the switch.", "count", "0"},
                     {"switch-to", "grey, or another size such as 320x240.", "to"},
                     {"huge-part-after", "Pictures before a huge part.", "count", "0"},
                     {"huge-part-sent-mb", "Megabytes of the huge part sent.", "mb", "48"},
                     {"huge-part-unsized", "The huge part's header gives no length."},
                     {"codec", "RTSP: mjpeg, h264 or raw.", "codec", "mjpeg"},
                     {"dump", "Append every picture sent to this file.", "file"}});
  parser.addHelpOption();
  parser.process(app);
  kind = parser.positionalArguments().value(0);
  bool portOk = false;
  options.Port = parser.value("port").toUShort(&portOk);
  options.User = parser.value("user");
  options.Password = parser.value("password");
  options.Width = parser.value("width").toInt();
  options.Height = parser.value("height").toInt();
  options.Fps = parser.value("fps").toInt();
  options.SwitchAfter = parser.value("switch-after").toInt();
  options.HugePartAfter = parser.value("huge-part-after").toInt();
  options.HugePartSentBytes = parser.value("huge-part-sent-mb").toLongLong() << 20;
  options.HugePartUnsized = parser.isSet("huge-part-unsized");
  options.Codec = parser.value("codec");
  options.DumpFile = parser.value("dump");
  return portOk && (kind == "rtsp" || kind == "http") &&
         (options.Codec == "mjpeg" ||
          ((options.Codec == "h264" || options.Codec == "raw") && kind == "rtsp")) &&
         options.Width > 0 && options.Height > 0 && options.Fps > 0 &&
         ParseSwitch(parser.value("switch-to"), options) && options.HugePartAfter >= 0 &&
         options.HugePartSentBytes > 0 && options.HugePartSentBytes <= options.HugePartClaimBytes;
}

}  // namespace
}  // namespace korvana::test

int main(int argc, char** argv) {
  using namespace korvana::test;
  // Goes with the test that started it, even one that crashed: a server left behind would hold
  // the test's output open and keep the test runner waiting.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  gst_init(&argc, &argv);
  // Qt's event loop runs the default GLib main context, which the RTSP server attaches to.
  QCoreApplication app(argc, argv);
  QString kind;
  TServerOptions options;
  if (!ParseOptions(app, kind, options)) {
    std::fprintf(stderr,
                 "stream_test_server: usage: rtsp|http --port P [--user U --password W] "
                 "[--width W --height H --fps F] [--switch-after N --switch-to grey|WxH] "
                 "[--huge-part-after N [--huge-part-sent-mb M] [--huge-part-unsized]] "
                 "[--codec mjpeg|h264|raw] [--dump FILE]\n");
    return 2;
  }
  std::unique_ptr<TRtspCamera> rtsp;
  std::unique_ptr<THttpCamera> http;
  quint16 port = 0;
  if (kind == "rtsp") {
    rtsp = std::make_unique<TRtspCamera>(options);
    port = rtsp->Listen();
  } else {
    http = std::make_unique<THttpCamera>(options);
    port = http->Listen();
  }
  if (port == 0) {
    std::fprintf(stderr, "stream_test_server: cannot listen on port %u\n", unsigned(options.Port));
    return 1;
  }
  AnnounceReady(port);
  return app.exec();
}
