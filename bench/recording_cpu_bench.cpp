// CPU time per frame of steady recording: a Korvana recording (frame grabber, tee, gates, preview) of a
// 640x480, 25 fps synthetic camera against the bare GStreamer pipeline with the same encoder.
// Prints both figures and their ratio; the aim is a ratio below 1.3. Also prints what the camera
// windows' text overlay adds: the same Korvana recording with and without it, and the overlay's
// own drawing of a 640x480 frame measured alone.
#include <gst/gst.h>
#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "capture/avi_header.h"
#include "capture/capture_engine.h"
#include "capture/overlay/text_overlay.h"

namespace {

constexpr int kSeconds = 10;
constexpr int kWarmUpMs = 2000;  // start-up (plugin loading, first key frame) is not per frame
constexpr int kFramesPerSecond = 25;

constexpr int kSize640x480 = 3;  // "default", 160x120, 320x240, 640x480, 1280x720

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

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

double KorvanaCpuPerFrameMs(const QString& folder, bool overlay, int* frames) {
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
  engine.SetVideoDevice(0);
  engine.SetVideoSize(kSize640x480);
  // The preview shown: the panel reads the newest frame at every paint.
  QObject::connect(&engine, &korvana::TCaptureEngine::PreviewFrameReady, &engine,
                   [&engine] { (void)engine.LatestPreviewFrame(); });
  engine.StartRecording();  // the moving ball opens the gates after the first frames
  const double perFrame = SteadyCpuPerFrameMs();
  engine.StopRecording();
  *frames = FramesIn(OnlyFile(folder));
  return perFrame;
}

double BareCpuPerFrameMs(const QString& folder, int* frames) {
  const QString file = QDir(folder).filePath("bare.avi");
  const QString description =
      QString("videotestsrc is-live=true pattern=ball ! video/x-raw,width=640,height=480,"
              "framerate=25/1 ! videoconvert ! avenc_mpeg4 pass=quant quantizer=1 gop-size=15 ! avimux ! "
              "filesink location=\"%1\"").arg(file);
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
    overlay.Draw(&mapped, {frame, frame * 400000LL, {}, {}}, clock, scroll);
    gst_video_frame_unmap(&mapped);
  }
  const double perFrame = (CpuSeconds() - start) * 1000.0 / kFrames;
  gst_buffer_unref(buffer);
  return perFrame;
}

}  // namespace

// The machine is shared: each side runs kRounds times, interleaved, and the least CPU of each
// is compared (interference only ever adds CPU time).
constexpr int kRounds = 3;

int main(int argc, char** argv) {
  qputenv("KORVANA_TEST_DEVICES", "ball");
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir registry;
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, registry.path());
  gst_init(nullptr, nullptr);
  std::vector<double> bare, korvana, overlaid;
  int korvanaFrames = 0, bareFrames = 0, overlaidFrames = 0;
  for (int round = 0; round < kRounds; ++round) {
    QTemporaryDir korvanaFolder, bareFolder, overlaidFolder;
    bare.push_back(BareCpuPerFrameMs(bareFolder.path(), &bareFrames));
    korvana.push_back(KorvanaCpuPerFrameMs(korvanaFolder.path(), false, &korvanaFrames));
    overlaid.push_back(KorvanaCpuPerFrameMs(overlaidFolder.path(), true, &overlaidFrames));
    if (korvanaFrames == 0 || bareFrames == 0 || overlaidFrames == 0) return 1;
  }
  const double overlayAlone = OverlayAloneCpuPerFrameMs();
  auto list = [](const std::vector<double>& values) {
    QStringList texts;
    for (double value : values) texts << QString::number(value, 'f', 3);
    return texts.join(", ").toStdString();
  };
  const double bestBare = *std::min_element(bare.begin(), bare.end());
  const double bestKorvana = *std::min_element(korvana.begin(), korvana.end());
  std::printf("recording 640x480 25 fps, CPU over %d s after %d ms of warm-up, encoder "
              "avenc_mpeg4 at its best quality, %d rounds\n", kSeconds, kWarmUpMs, kRounds);
  std::printf("  korvana: %6.3f ms CPU per frame (rounds: %s)\n", bestKorvana, list(korvana).c_str());
  std::printf("  bare:    %6.3f ms CPU per frame (rounds: %s)\n", bestBare, list(bare).c_str());
  std::printf("  ratio:   %6.2f (aim: below 1.3)\n", bestKorvana / bestBare);
  const double bestOverlaid = *std::min_element(overlaid.begin(), overlaid.end());
  std::printf("text overlay of the camera windows (\"%s\"), same recording:\n",
              kWindowText.toUtf8().constData());
  std::printf("  with overlay:    %6.3f ms CPU per frame (rounds: %s)\n", bestOverlaid,
              list(overlaid).c_str());
  std::printf("  without overlay: %6.3f ms CPU per frame\n", bestKorvana);
  std::printf("  difference:      %6.3f ms per frame (aim: at most 0.05)\n",
              bestOverlaid - bestKorvana);
  std::printf("  overlay alone:   %6.4f ms CPU per 640x480 frame (expand, render once a second, "
              "blend)\n", overlayAlone);
  return 0;
}
