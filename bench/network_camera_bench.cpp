// CPU time per frame of recording a network camera, a 640x480 Motion JPEG stream over HTTP at
// 25 fps: Korvana set up as a camera window sets up its engine (motion detection, recording on
// motion, both streams grabbed, compression on the fly, text overlay, preview read at every
// paint) against the bare GStreamer pipeline that receives, decodes and records the same stream
// with the same encoder. The camera is the stream_test_server process: its JPEG encoding is
// another process's CPU time and counted on neither side.
// Usage: network_camera_bench [--seconds N] (N seconds measured per round, 15 by default).
#include <gst/gst.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "capture/engine/capture_engine.h"
#include "capture/recording/avi_header.h"
#include "process_cpu.h"
#include "support/stream_server.h"

namespace {

using korvana::TCaptureEngine;

constexpr int kDefaultSeconds = 15;
constexpr int kWarmUpMs = 2000;         // start-up (connection, first key frame) is not per frame
constexpr int kFirstPictureMs = 15000;  // longest wait for the camera's first picture
// The encoder and settings Korvana's recording uses (the first compressor at its best quality,
// a key frame every 15 frames), as the recording benchmark names them.
constexpr char kEncoder[] = "avenc_mpeg4 pass=quant quantizer=1 gop-size=15";
const QString kWindowText = "Testcam %sys_time[dd/mm/yy hh:nn:ss]%";

// Counted by the streaming threads, read by the main thread.
struct TFrameCounts {
  std::atomic<quint64> Pictures{0};  // decoded from the camera's JPEG
  std::atomic<quint64> Encoded{0};   // into the encoder
};

// One side's round: the steady period's CPU and frames, and the finished recording.
struct TRound {
  double Cpu = 0, Wall = 0;
  quint64 Pictures = 0, Encoded = 0, Written = 0;
  int Files = 0, Pauses = -1;  // pauses: Korvana's recording on motion only
  QString Elements;            // what Korvana's graph decodes and encodes with
  double PerFrameMs() const { return Pictures > 0 ? Cpu * 1000.0 / Pictures : 0.0; }
};

TRound SteadyPeriod(const TFrameCounts& counts, int seconds) {
  QTest::qWait(kWarmUpMs);
  TRound round;
  const quint64 pictures = counts.Pictures, encoded = counts.Encoded;
  QElapsedTimer wall;
  wall.start();
  const double start = CpuSeconds();
  QTest::qWait(seconds * 1000);
  round.Cpu = CpuSeconds() - start;
  round.Wall = wall.nsecsElapsed() / 1e9;
  round.Pictures = counts.Pictures - pictures;
  round.Encoded = counts.Encoded - encoded;
  return round;
}

GstPadProbeReturn Count(GstPad*, GstPadProbeInfo*, gpointer counter) {
  ++*static_cast<std::atomic<quint64>*>(counter);
  return GST_PAD_PROBE_OK;
}

void CountBuffers(GstElement* element, const char* padName, std::atomic<quint64>& counter) {
  if (!element) return;
  if (GstPad* pad = gst_element_get_static_pad(element, padName)) {
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, Count, &counter, nullptr);
    gst_object_unref(pad);
  }
}

void CountNamed(GstElement* pipeline, const char* name, const char* padName,
                std::atomic<quint64>& counter) {
  GstElement* element = gst_bin_get_by_name(GST_BIN(pipeline), name);
  CountBuffers(element, padName, counter);
  if (element) gst_object_unref(element);
}

QString FactoryName(GstElement* element) {
  GstElementFactory* factory = element ? gst_element_get_factory(element) : nullptr;
  return factory ? gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)) : "none";
}

// The first element anywhere in the pipeline whose class names this part, a new reference.
GstElement* FindByClass(GstElement* pipeline, const char* part) {
  GstIterator* elements = gst_bin_iterate_recurse(GST_BIN(pipeline));
  GValue item = G_VALUE_INIT;
  GstElement* found = nullptr;
  while (!found && gst_iterator_next(elements, &item) == GST_ITERATOR_OK) {
    auto* element = GST_ELEMENT(g_value_get_object(&item));
    GstElementFactory* factory = gst_element_get_factory(element);
    const char* klass =
        factory ? gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS) : "";
    if (klass && std::strstr(klass, part)) found = GST_ELEMENT(gst_object_ref(element));
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(elements);
  return found;
}

QString Property(GstElement* element, const char* name) {
  GParamSpec* property = g_object_class_find_property(G_OBJECT_GET_CLASS(element), name);
  if (!property) return "?";
  GValue value = G_VALUE_INIT;
  g_value_init(&value, property->value_type);
  g_object_get_property(G_OBJECT(element), name, &value);
  QString result;
  if (G_IS_PARAM_SPEC_ENUM(property)) {
    const GEnumValue* named =
        g_enum_get_value(G_PARAM_SPEC_ENUM(property)->enum_class, g_value_get_enum(&value));
    result = named ? named->value_nick : "?";
  } else {
    gchar* text = g_strdup_value_contents(&value);
    result = QString::fromUtf8(text);
    g_free(text);
  }
  g_value_unset(&value);
  return result;
}

QString Elements(GstElement* decoder, GstElement* encoder) {
  QString text = QString("decoder %1, encoder %2").arg(FactoryName(decoder), FactoryName(encoder));
  if (encoder) {
    text += QString(" pass=%1 quantizer=%2 gop-size=%3")
                .arg(Property(encoder, "pass"), Property(encoder, "quantizer"),
                     Property(encoder, "gop-size"));
  }
  return text;
}

void CountWritten(const QString& folder, TRound& round) {
  for (const QString& name : QDir(folder).entryList(QDir::Files)) {
    korvana::TAviHeader header;
    if (header.Open(QDir(folder).filePath(name))) round.Written += header.FrameCount();
    ++round.Files;
  }
}

// As a camera window sets up its engine: the window's own values, then the master window's.
void SetUpAsCameraWindow(TCaptureEngine& engine, const QString& folder, const QString& url) {
  engine.SetEngineInitialized(true);
  engine.SetMotionDetector_Grid(QString("5555555555 ").repeated(10));
  engine.SetVideoCompressor(0);
  engine.SetAutoFilePrefix("vg");
  engine.SetRecordingInNativeFormat(false);
  engine.SetVideoCompression_Quality(1.0);
  korvana::TOverlayFont font;
  font.Name = "DejaVu Sans";
  font.Height = -11;
  font.Color = korvana::kClAqua;
  engine.SetTextOverlay_Font(font);
  engine.SetDisplay_AutoSize(false);
  engine.SetDisplay_AspectRatio(korvana::ar_Stretch);
  engine.SetStoragePath(folder);
  engine.SetAutoFileName(korvana::fn_DateTime);
  engine.SetNetworkCamera(url, {}, {});
  engine.SetVideoRenderer(korvana::vr_RecordingPriority);
  engine.SetMotionDetector_Enabled(true);
  engine.SetRecordingOnMotion_Enabled(true);
  engine.SetRecordingOnMotion_NoMotionPauseDelayMs(1000);
  engine.SetRecordingOnMotion_MotionThreshold(0.001);
  engine.SetRecordingPauseCreatesNewFile(false);
  engine.SetFrameGrabber(korvana::fg_BothStreams);
  engine.SetCompressionMode(korvana::cm_CompressOnTheFly);
  engine.SetOverlayAfterTransform(false);
  engine.SetTextOverlay_String(kWindowText);
  engine.SetTextOverlay_Enabled(true);
}

bool KorvanaRound(const QString& folder, const QString& url, int seconds, TRound* round) {
  TFrameCounts counts;  // outlives the engine, whose pipeline the probes sit in
  QObject sender;
  TCaptureEngine engine(&sender);
  SetUpAsCameraWindow(engine, folder, url);
  int pauses = 0;
  engine.Events.OnRecordingPaused = [&pauses](QObject*) { ++pauses; };
  // The preview shown: the panel reads the newest frame and its overlay at every paint.
  QObject::connect(&engine, &TCaptureEngine::PreviewFrameReady, &engine,
                   [&engine] { (void)engine.LatestPreviewPicture(); });
  if (!engine.StartRecording()) return false;
  if (!QTest::qWaitFor([&] { return engine.FramesNotified() > 0; }, kFirstPictureMs)) return false;
  engine.ResumeRecording();  // the gates open now; the moving ball keeps them open
  // The decoder exists once a picture has come through; decodebin's own class names
  // "Decoder" too, hence "Codec/".
  GstElement* decoder = FindByClass(engine.GraphPipeline(), "Codec/Decoder");
  GstElement* encoder = FindByClass(engine.GraphPipeline(), "Codec/Encoder/Video");
  CountBuffers(decoder, "src", counts.Pictures);
  CountBuffers(encoder, "sink", counts.Encoded);
  const QString elements = Elements(decoder, encoder);
  for (GstElement* element : {decoder, encoder}) {
    if (element) gst_object_unref(element);
  }
  *round = SteadyPeriod(counts, seconds);
  round->Elements = elements;
  round->Pauses = pauses;
  engine.StopRecording();
  CountWritten(folder, *round);
  return true;
}

// Told on stderr; a pipeline stopped by an error gets no end of stream, which could wait on a
// streaming thread that is gone.
bool StoppedByError(GstElement* pipeline) {
  GstBus* bus = gst_element_get_bus(pipeline);
  GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
  gst_object_unref(bus);
  if (!message) return false;
  GError* error = nullptr;
  gst_message_parse_error(message, &error, nullptr);
  std::fprintf(stderr, "bare pipeline: %s: %s\n", GST_OBJECT_NAME(GST_MESSAGE_SRC(message)),
               error ? error->message : "error");
  if (error) g_error_free(error);
  gst_message_unref(message);
  return true;
}

bool Stop(GstElement* pipeline) {
  const bool failed = StoppedByError(pipeline);
  if (!failed) {
    gst_element_send_event(pipeline, gst_event_new_eos());
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* eos = gst_bus_timed_pop_filtered(bus, 5 * GST_SECOND, GST_MESSAGE_EOS);
    if (eos) gst_message_unref(eos);
    gst_object_unref(bus);
  }
  gst_element_set_state(pipeline, GST_STATE_NULL);
  return !failed;
}

// The stream's JPEG caps carry no frame rate, which the encoder needs: the caps after the
// demuxer give it, as Korvana's frame rate filter does.
bool BareRound(const QString& folder, const QString& url, int seconds, TRound* round) {
  TFrameCounts counts;
  const QString description =
      QString(
          "souphttpsrc location=\"%1\" is-live=true do-timestamp=true ! multipartdemux "
          "single-stream=true ! image/jpeg,framerate=25/1 ! jpegdec name=decoder ! videoconvert ! "
          "%2 name=encoder ! avimux ! "
          "filesink location=\"%3\"")
          .arg(url, kEncoder, QDir(folder).filePath("bare.avi"));
  GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), nullptr);
  if (!pipeline) return false;
  CountNamed(pipeline, "decoder", "src", counts.Pictures);
  CountNamed(pipeline, "encoder", "sink", counts.Encoded);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  bool ok = QTest::qWaitFor([&] { return counts.Pictures > 0; }, kFirstPictureMs) &&
            !StoppedByError(pipeline);
  if (ok) *round = SteadyPeriod(counts, seconds);
  ok = Stop(pipeline) && ok;
  gst_object_unref(pipeline);
  if (ok) CountWritten(folder, *round);
  return ok;
}

// The machine is shared: each side runs kRounds times, interleaved, and the least CPU of each
// is compared (interference only ever adds CPU time).
constexpr int kRounds = 3;

struct TSide {
  const char* Name;
  std::function<bool(const QString& folder, TRound* round)> Measure;
  std::vector<TRound> Rounds;
  double Best() const {
    double best = 1e9;
    for (const TRound& round : Rounds) best = std::min(best, round.PerFrameMs());
    return best;
  }
};

std::string PerFrameList(const std::vector<TRound>& rounds) {
  QStringList texts;
  for (const TRound& round : rounds) texts << QString::number(round.PerFrameMs(), 'f', 3);
  return texts.join(", ").toStdString();
}

void PrintRound(const char* name, int index, const TRound& round) {
  const QString pauses = round.Pauses >= 0 ? QString(", %1 pauses").arg(round.Pauses) : QString();
  std::printf(
      "    %-8s round %d: %llu decoded (%.2f fps), %llu encoded; %llu in %d file(s)%s; "
      "%.1f %% of one core\n",
      name, index + 1, (unsigned long long)round.Pictures, round.Pictures / round.Wall,
      (unsigned long long)round.Encoded, (unsigned long long)round.Written, round.Files,
      pauses.toUtf8().constData(), round.Cpu * 100.0 / round.Wall);
}

void PrintReport(const std::vector<TSide>& sides, int seconds) {
  std::printf(
      "recording a network camera, 640x480 MJPEG at 25 fps over HTTP, CPU over %d s after %d "
      "ms of warm-up, least of %d interleaved rounds; the camera's JPEG encoding is another "
      "process and counted on neither side\n",
      seconds, kWarmUpMs, kRounds);
  std::printf(
      "  bare: souphttpsrc ! multipartdemux ! image/jpeg,framerate=25/1 ! jpegdec ! videoconvert "
      "! %s ! avimux\n",
      kEncoder);
  std::printf("  korvana: %s\n", sides[1].Rounds[0].Elements.toUtf8().constData());
  for (const TSide& side : sides) {
    std::printf("  %-8s %6.3f ms CPU per decoded frame (rounds: %s)\n", side.Name, side.Best(),
                PerFrameList(side.Rounds).c_str());
  }
  std::printf("  ratio korvana / bare: %5.2f\n", sides[1].Best() / sides[0].Best());
  std::printf("  frames in the measured period, and in the whole recording:\n");
  for (const TSide& side : sides) {
    for (size_t i = 0; i < side.Rounds.size(); ++i) PrintRound(side.Name, int(i), side.Rounds[i]);
  }
}

int SecondsFromArguments(const QStringList& arguments) {
  const int at = arguments.indexOf("--seconds");
  const int seconds = at >= 0 && at + 1 < arguments.size() ? arguments[at + 1].toInt() : 0;
  return seconds > 0 ? seconds : kDefaultSeconds;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir registry;  // the engine's registry store
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, registry.path());
  gst_init(nullptr, nullptr);
  const int seconds = SecondsFromArguments(QCoreApplication::arguments());
  korvana::test::TStreamServer server;
  if (!server.Start(korvana::test::TStreamServer::TKind::Http)) {
    std::fprintf(stderr, "the stream test server did not start\n");
    return 1;
  }
  const QString url = server.Url();
  using namespace std::placeholders;
  std::vector<TSide> sides = {
      {"bare", std::bind(BareRound, _1, url, seconds, _2), {}},
      {"korvana", std::bind(KorvanaRound, _1, url, seconds, _2), {}},
  };
  for (int round = 0; round < kRounds; ++round) {
    for (TSide& side : sides) {
      QTemporaryDir folder;
      TRound result;
      if (!side.Measure(folder.path(), &result) || result.Pictures == 0 || result.Written == 0) {
        std::fprintf(stderr, "%s recorded no frame\n", side.Name);
        return 1;
      }
      side.Rounds.push_back(result);
    }
  }
  PrintReport(sides, seconds);
  return 0;
}
