// CPU time per frame of steady recording, 640x480 at 25 fps: Korvana (frame grabber, tee, gates,
// motion detection, preview read at every paint) against the bare GStreamer pipeline with the same
// encoder, from the same kind of source on both sides:
//  - YUY2, as a USB camera delivers it (Korvana with the camera windows' overlay);
//  - I420 on the bare side and the synthetic camera's own choice on Korvana's, without overlay,
//    and the same Korvana recording with the overlay, which shows the overlay's cost.
// Also the overlay's drawing of a 640x480 frame measured alone.
#include <gst/gst.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "capture/engine/capture_engine.h"
#include "capture/overlay/text_overlay.h"
#include "capture/panel/capture_grabber.h"
#include "capture/recording/avi_header.h"
#include "process_cpu.h"

namespace {

constexpr int kSeconds = 10;
constexpr int kWarmUpMs = 2000;  // start-up (plugin loading, first key frame) is not per frame
constexpr int kFramesPerSecond = 25;

constexpr int kSize640x480 = 3;  // "default", 160x120, 320x240, 640x480, 1280x720

// CPU time over kSeconds of steady recording, per frame the source delivers in that time.
double SteadyCpuPerFrameMs() {
  QTest::qWait(kWarmUpMs);
  const double start = CpuSeconds();
  QTest::qWait(kSeconds * 1000);
  return (CpuSeconds() - start) * 1000.0 / (kSeconds * kFramesPerSecond);
}

int FramesIn(const QString& file) {
  korvana::TAviHeader header;
  return header.Open(file) ? int(header.FrameCount()) : 0;
}

QString OnlyFile(const QString& folder) {
  const QStringList files = QDir(folder).entryList(QDir::Files);
  return files.size() == 1 ? QDir(folder).filePath(files[0]) : QString();
}

const QString kWindowText = "Testcam %sys_time[dd/mm/yy hh:nn:ss]%";

korvana::TOverlayFont WindowFont() {
  korvana::TOverlayFont font;
  font.Height = -11;
  return font;
}

double KorvanaCpuPerFrameMs(const QString& folder, int device, bool overlay, int* frames) {
  QObject sender;
  korvana::TCaptureEngine engine(&sender);
  engine.SetEngineInitialized(true);
  if (overlay) {
    engine.SetTextOverlay_Font(WindowFont());
    engine.SetTextOverlay_String(kWindowText);
    engine.SetTextOverlay_Enabled(true);
  }
  engine.SetStoragePath(folder);
  engine.SetMotionDetector_Enabled(true);
  engine.SetRecordingOnMotion_Enabled(true);
  engine.SetCompressionMode(korvana::cm_CompressOnTheFly);
  engine.SetVideoDevice(device);
  engine.SetVideoSize(kSize640x480);
  // The preview shown: the panel reads the newest frame and its overlay at every paint.
  QObject::connect(&engine, &korvana::TCaptureEngine::PreviewFrameReady, &engine,
                   [&engine] { (void)engine.LatestPreviewPicture(); });
  engine.StartRecording();  // the moving ball opens the gates after the first frames
  const double perFrame = SteadyCpuPerFrameMs();
  engine.StopRecording();
  *frames = FramesIn(OnlyFile(folder));
  return perFrame;
}

double BareCpuPerFrameMs(const QString& folder, const char* format, int* frames) {
  const QString file = QDir(folder).filePath("bare.avi");
  const QString description =
      QString(
          "videotestsrc is-live=true pattern=ball ! video/x-raw,format=%2,width=640,height=480,"
          "framerate=25/1 ! videoconvert ! avenc_mpeg4 pass=quant quantizer=1 gop-size=15 ! "
          "avimux ! filesink location=\"%1\"")
          .arg(file, format);
  GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), nullptr);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  const double perFrame = SteadyCpuPerFrameMs();
  gst_element_send_event(pipeline, gst_event_new_eos());
  GstBus* bus = gst_element_get_bus(pipeline);
  GstMessage* eos = gst_bus_timed_pop_filtered(bus, 5 * GST_SECOND, GST_MESSAGE_EOS);
  if (eos) gst_message_unref(eos);
  gst_object_unref(bus);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  *frames = FramesIn(file);
  return perFrame;
}

// The overlay alone: expanding and blending into 640x480 BGRx frames whose clock advances by
// one frame time per frame, so the text renders anew once per 25 frames as in a recording.
double OverlayAloneCpuPerFrameMs() {
  constexpr int kFrames = 25 * 200;
  korvana::TTextOverlay overlay(WindowFont());
  overlay.SetString(kWindowText);
  overlay.SetEnabled(true);
  GstVideoInfo info;
  gst_video_info_set_format(&info, GST_VIDEO_FORMAT_BGRx, 640, 480);
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
  gst_buffer_memset(buffer, 0, 0x80, GST_VIDEO_INFO_SIZE(&info));
  const QDateTime base = QDateTime::currentDateTime();
  int frame = 0, scroll = 0;
  const korvana::TOverlayClock clock = [&] { return base.addMSecs(frame * 40); };
  const double start = CpuSeconds();
  for (frame = 0; frame < kFrames; ++frame) {
    GstVideoFrame mapped;
    gst_video_frame_map(&mapped, &info, buffer, GST_MAP_READWRITE);
    korvana::TFrameInfo info;
    info.FrameNumber = frame;
    info.FrameTime = frame * 400000LL;
    korvana::SplitFrameTime(info);
    overlay.Draw(&mapped, korvana::OverlayFrameOf(info), clock, scroll);
    gst_video_frame_unmap(&mapped);
  }
  const double perFrame = (CpuSeconds() - start) * 1000.0 / kFrames;
  gst_buffer_unref(buffer);
  return perFrame;
}

}  // namespace

// Start-up: from StartPreview to the first frame the panel paints, and from StartRecording to
// the first buffer that reaches the file writer; milliseconds, the least of three starts.
class TFirstPaint : public QObject {
 public:
  explicit TFirstPaint(korvana::TCaptureGrabber& panel) : FPanel(panel) {
    panel.installEventFilter(this);
  }
  bool Painted() const { return FPainted; }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && !FPanel.Engine().LatestPreviewPicture().Frame.isNull())
      FPainted = true;
    return false;
  }

 private:
  korvana::TCaptureGrabber& FPanel;
  bool FPainted = false;
};

double PreviewStartMs(int device) {
  korvana::TCaptureGrabber panel;
  panel.Engine().SetVideoDevice(device);
  panel.Engine().SetVideoSize(kSize640x480);
  panel.show();
  TFirstPaint paint(panel);
  QElapsedTimer clock;
  clock.start();
  panel.Engine().StartPreview();
  QTest::qWaitFor([&] { return paint.Painted(); }, 10000);
  const double ms = clock.nsecsElapsed() / 1e6;
  panel.Engine().StopPreview();
  return ms;
}

double RecordingStartMs(const QString& folder, int device) {
  QObject sender;
  korvana::TCaptureEngine engine(&sender);
  engine.SetEngineInitialized(true);
  engine.SetStoragePath(folder);
  engine.SetCompressionMode(korvana::cm_CompressOnTheFly);
  engine.SetVideoDevice(device);
  engine.SetVideoSize(kSize640x480);
  std::atomic<bool> written{false};
  QElapsedTimer clock;
  clock.start();
  engine.StartRecording();
  if (GstElement* pipeline = engine.GraphPipeline()) {
    GstElement* writer = gst_bin_get_by_name(GST_BIN(pipeline), "Writer");
    GstPad* pad = writer ? gst_element_get_static_pad(writer, "sink") : nullptr;
    if (pad) {
      gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER,
                        [](GstPad*, GstPadProbeInfo*, gpointer done) {
                          static_cast<std::atomic<bool>*>(done)->store(true);
                          return GST_PAD_PROBE_REMOVE;
                        },
                        &written, nullptr);
      gst_object_unref(pad);
    }
    if (writer) gst_object_unref(writer);
  }
  QTest::qWaitFor([&] { return written.load(); }, 10000);
  const double ms = clock.nsecsElapsed() / 1e6;
  engine.StopRecording();
  return ms;
}

void PrintStartUp() {
  double preview = 1e9, recording = 1e9;
  for (int i = 0; i < 3; ++i) {
    QTemporaryDir folder;
    preview = std::min(preview, PreviewStartMs(1));
    recording = std::min(recording, RecordingStartMs(folder.path(), 1));
  }
  std::printf("start-up, YUY2 camera 640x480: StartPreview to the first painted frame %.1f ms, "
              "StartRecording to the first frame written %.1f ms\n", preview, recording);
}

// The machine is shared: each side runs kRounds times, interleaved, and the least CPU of each
// is compared (interference only ever adds CPU time).
constexpr int kRounds = 3;
constexpr int kOwnChoiceCamera = 0;  // "ball": the engine's format rules pick what it offers
constexpr int kYuy2Camera = 1;       // "ball/YUY2": only YUY2, like a USB camera

struct TSide {
  const char* Name;
  std::function<double(const QString& folder, int* frames)> Measure;
  std::vector<double> Rounds;
  double Best() const { return *std::min_element(Rounds.begin(), Rounds.end()); }
};

std::string List(const std::vector<double>& values) {
  QStringList texts;
  for (double value : values) texts << QString::number(value, 'f', 3);
  return texts.join(", ").toStdString();
}

int main(int argc, char** argv) {
  qputenv("KORVANA_TEST_DEVICES", "ball,ball/YUY2");
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir registry;
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, registry.path());
  gst_init(nullptr, nullptr);
  using namespace std::placeholders;
  std::vector<TSide> sides = {
      {"bare YUY2", std::bind(BareCpuPerFrameMs, _1, "YUY2", _2), {}},
      {"korvana YUY2 + overlay", std::bind(KorvanaCpuPerFrameMs, _1, kYuy2Camera, true, _2), {}},
      {"bare I420", std::bind(BareCpuPerFrameMs, _1, "I420", _2), {}},
      {"korvana", std::bind(KorvanaCpuPerFrameMs, _1, kOwnChoiceCamera, false, _2), {}},
      {"korvana + overlay", std::bind(KorvanaCpuPerFrameMs, _1, kOwnChoiceCamera, true, _2), {}},
  };
  // "--only N" runs side N alone, once, for a profiler.
  const QStringList args = app.arguments();
  const int only = args.indexOf("--only") >= 0 ? args.value(args.indexOf("--only") + 1).toInt() : -1;
  if (only >= 0 && only < int(sides.size())) {
    QTemporaryDir folder;
    int frames = 0;
    std::printf("%s: %.3f ms CPU per frame\n", sides[size_t(only)].Name,
                sides[size_t(only)].Measure(folder.path(), &frames));
    return 0;
  }
  for (int round = 0; round < kRounds; ++round) {
    for (TSide& side : sides) {
      QTemporaryDir folder;
      int frames = 0;
      side.Rounds.push_back(side.Measure(folder.path(), &frames));
      if (frames == 0) {
        std::fprintf(stderr, "%s recorded no frame\n", side.Name);
        return 1;
      }
    }
  }
  std::printf(
      "recording 640x480 25 fps, CPU over %d s after %d ms of warm-up, encoder "
      "avenc_mpeg4 at its best quality, least of %d interleaved rounds\n",
      kSeconds, kWarmUpMs, kRounds);
  for (const TSide& side : sides) {
    std::printf("  %-24s %6.3f ms CPU per frame (rounds: %s)\n", side.Name, side.Best(),
                List(side.Rounds).c_str());
  }
  std::printf("  ratio YUY2 (korvana with overlay / bare):  %5.2f (aim: at most 1.25)\n",
              sides[1].Best() / sides[0].Best());
  std::printf("  ratio I420 (korvana / bare):               %5.2f\n",
              sides[3].Best() / sides[2].Best());
  std::printf("text overlay of the camera windows (\"%s\"):\n", kWindowText.toUtf8().constData());
  std::printf("  same recording with and without it: %+6.3f ms per frame (aim: at most 0.05)\n",
              sides[4].Best() - sides[3].Best());
  std::printf(
      "  overlay alone: %6.4f ms CPU per 640x480 frame (expand, render once a second, "
      "blend)\n",
      OverlayAloneCpuPerFrameMs());
  PrintStartUp();
  return 0;
}
