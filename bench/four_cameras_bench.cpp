// Four synthetic visitor cameras recording on motion at once, each engine set up as a camera
// window sets it up and each with a preview consumer. Per camera: frames the source produced,
// frames that reached the tee (a shortfall is a dropped frame), frames the motion detector
// analysed, frames in the finished file; and the process CPU per produced frame.
// Usage: four_cameras_bench [--seconds N] (60 by default).
#include <gst/gst.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <memory>

#include "capture/engine/capture_engine.h"
#include "capture/recording/avi_header.h"
#include "process_cpu.h"

namespace {

using korvana::TCaptureEngine;
using korvana::TElementRef;
using korvana::TGstRef;

constexpr int kCameras = 4;
constexpr int kSize640x480 = 3;  // "default", 160x120, 320x240, 640x480, 1280x720
constexpr GstClockTime kFrameInterval = GST_SECOND / 25;
// Counting ends at a frame time this far ahead of the newest one, so that both probes see the
// same last frame; the source reaches it while the main thread waits.
constexpr GstClockTime kCutoffLead = 200 * GST_MSECOND;
constexpr int kCutoffWaitMs = 5000;

// Written only by the camera's source streaming thread: the source, its converters, the frame
// grabber and the tee form one chain without a queue, so both probes run on that thread and a
// frame has passed the tee (or was dropped) before the next one leaves the source. The main
// thread reads the counts once the source is past the cut-off.
struct TStreamCounts {
  std::atomic<quint64> Produced{0};
  std::atomic<quint64> Delivered{0};
  std::atomic<GstClockTime> FirstPts{GST_CLOCK_TIME_NONE};  // the first frame counted
  std::atomic<GstClockTime> NewestPts{GST_CLOCK_TIME_NONE};
  std::atomic<GstClockTime> CutoffPts{GST_CLOCK_TIME_NONE};  // none: no cut-off yet
  std::atomic<bool> PastCutoff{false};
  std::atomic<GstClockTime> LastTeePts{GST_CLOCK_TIME_NONE};
  std::atomic<GstClockTime> LastTeeArrival{GST_CLOCK_TIME_NONE};  // running time
  std::atomic<GstClockTime> MaxPtsGap{0};
  std::atomic<GstClockTime> MaxArrivalGap{0};
};

// One camera: its engine and what the benchmark saw of it. Events arrive on the main thread.
struct TCamera {
  QObject Sender;
  TStreamCounts Stream;  // outlives the engine, whose pipeline the probes sit in
  std::unique_ptr<TCaptureEngine> Engine;
  QString FileName;
  int Analysed = 0;
  int Starts = 0;
  int Pauses = 0;
  int Previews = 0;
  quint64 Written = 0;
  bool Counting = true;  // frame counts end with the streams' counts; start and pause do not
};

struct TTotals {
  quint64 Produced = 0, Delivered = 0, Dropped = 0, Analysed = 0, Written = 0;
  int Starts = 0, Pauses = 0, Previews = 0;
  GstClockTime MaxPtsGap = 0, MaxArrivalGap = 0;
};

GstPadProbeReturn CountProduced(GstPad*, GstPadProbeInfo* info, gpointer data) {
  TStreamCounts& counts = *static_cast<TStreamCounts*>(data);
  const GstClockTime pts = GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info));
  if (pts > counts.CutoffPts) {
    counts.PastCutoff = true;
    return GST_PAD_PROBE_OK;
  }
  if (counts.FirstPts == GST_CLOCK_TIME_NONE) counts.FirstPts = pts;
  counts.NewestPts = pts;
  ++counts.Produced;
  return GST_PAD_PROBE_OK;
}

void KeepLargest(std::atomic<GstClockTime>& largest, GstClockTime last, GstClockTime now) {
  if (last != GST_CLOCK_TIME_NONE && now != GST_CLOCK_TIME_NONE && now > last) {
    largest = std::max(largest.load(), now - last);
  }
}

// A frame that left the source before its probe was in place is not counted here either.
GstPadProbeReturn CountDelivered(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
  TStreamCounts& counts = *static_cast<TStreamCounts*>(data);
  const GstClockTime pts = GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info));
  const GstClockTime first = counts.FirstPts;
  if (first == GST_CLOCK_TIME_NONE || pts < first || pts > counts.CutoffPts) return GST_PAD_PROBE_OK;
  ++counts.Delivered;
  const GstClockTime arrival = gst_element_get_current_running_time(GST_PAD_PARENT(pad));
  KeepLargest(counts.MaxPtsGap, counts.LastTeePts, pts);
  KeepLargest(counts.MaxArrivalGap, counts.LastTeeArrival, arrival);
  counts.LastTeePts = pts;
  counts.LastTeeArrival = arrival;
  return GST_PAD_PROBE_OK;
}

TElementRef FirstSource(GstElement* pipeline) {
  GstIterator* sources = gst_bin_iterate_sources(GST_BIN(pipeline));
  GValue item = G_VALUE_INIT;
  TElementRef source;
  if (gst_iterator_next(sources, &item) == GST_ITERATOR_OK) {
    source = TElementRef::Share(GST_ELEMENT(g_value_get_object(&item)));
  }
  g_value_unset(&item);
  gst_iterator_free(sources);
  return source;
}

void AddProbe(GstElement* element, const char* padName, GstPadProbeCallback callback,
              TStreamCounts& counts) {
  TGstRef<GstPad> pad = TGstRef<GstPad>::Adopt(gst_element_get_static_pad(element, padName));
  if (pad) gst_pad_add_probe(pad.Get(), GST_PAD_PROBE_TYPE_BUFFER, callback, &counts, nullptr);
}

// The tee's probe goes in first: the source's first counted frame then always meets it.
bool AttachProbes(TCamera& camera) {
  GstElement* pipeline = camera.Engine->GraphPipeline();
  if (!pipeline) return false;
  TElementRef tee = TElementRef::Adopt(gst_bin_get_by_name(GST_BIN(pipeline), "TCGTeeVidRec11"));
  TElementRef writer = TElementRef::Adopt(gst_bin_get_by_name(GST_BIN(pipeline), "Writer"));
  TElementRef source = FirstSource(pipeline);
  if (!tee || !writer || !source) return false;
  gchar* location = nullptr;
  g_object_get(writer.Get(), "location", &location, nullptr);
  camera.FileName = QFile::decodeName(location);
  g_free(location);
  AddProbe(tee.Get(), "sink", CountDelivered, camera.Stream);
  AddProbe(source.Get(), "src", CountProduced, camera.Stream);
  return true;
}

// As a camera window and the master window set up an engine.
void SetUpEngine(TCamera& camera, int device, const QString& folder) {
  camera.Engine = std::make_unique<TCaptureEngine>(&camera.Sender);
  TCaptureEngine& engine = *camera.Engine;
  engine.SetEngineInitialized(true);
  engine.SetStoragePath(folder);
  engine.SetVideoDevice(device);
  engine.SetVideoSize(kSize640x480);
  engine.SetMotionDetector_Enabled(true);
  engine.SetMotionDetector_Grid(QString("5555555555 ").repeated(10));
  engine.SetRecordingOnMotion_Enabled(true);
  engine.SetRecordingOnMotion_NoMotionPauseDelayMs(1000);
  engine.SetRecordingOnMotion_MotionThreshold(0.001);
  engine.SetCompressionMode(korvana::cm_CompressOnTheFly);
  engine.SetVideoCompression_Quality(1.0);
}

void ConnectEvents(TCamera& camera) {
  korvana::TEngineEvents& events = camera.Engine->Events;
  events.OnMotionDetected = [&camera](QObject*, double, int, int, const QImage&, unsigned, qint64,
                                      int, bool&) { camera.Analysed += camera.Counting; };
  events.OnMotionNotDetected = [&camera](QObject*, const QImage&, unsigned, qint64, int, bool&) {
    camera.Analysed += camera.Counting;
  };
  events.OnRecordingStarted = [&camera](QObject*, const QString&) { ++camera.Starts; };
  events.OnRecordingPaused = [&camera](QObject*) { ++camera.Pauses; };
  // The panel reads the newest frame when it paints.
  QObject::connect(camera.Engine.get(), &TCaptureEngine::PreviewFrameReady, &camera.Sender,
                   [&camera] {
                     const bool painted = !camera.Engine->LatestPreviewPicture().Frame.isNull();
                     camera.Previews += painted && camera.Counting;
                   });
}

// Every camera stops counting a little ahead of its newest frame; waits until all got there.
void EndCounting(std::array<TCamera, kCameras>& cameras) {
  for (TCamera& camera : cameras) {
    const GstClockTime newest = camera.Stream.NewestPts;
    camera.Stream.CutoffPts = newest == GST_CLOCK_TIME_NONE ? 0 : newest + kCutoffLead;
  }
  QElapsedTimer waited;
  waited.start();
  auto allPast = [&cameras] {
    return std::all_of(cameras.begin(), cameras.end(),
                       [](const TCamera& camera) { return camera.Stream.PastCutoff.load(); });
  };
  while (!allPast() && waited.elapsed() < kCutoffWaitMs) QTest::qWait(10);
  if (!allPast()) std::printf("warning: a camera did not reach the end of counting\n");
  for (TCamera& camera : cameras) camera.Counting = false;
}

quint64 FramesIn(const QString& file) {
  korvana::TAviHeader header;
  return !file.isEmpty() && header.Open(file) ? header.FrameCount() : 0;
}

int SecondsFromArguments(const QStringList& arguments) {
  const int at = arguments.indexOf("--seconds");
  const int seconds = at >= 0 && at + 1 < arguments.size() ? arguments[at + 1].toInt() : 60;
  return seconds > 0 ? seconds : 60;
}

double Ms(GstClockTime time) { return double(time) / GST_MSECOND; }

void PrintCamera(const char* label, quint64 produced, quint64 delivered, quint64 dropped,
                 quint64 analysed, quint64 written, int starts, int pauses, int previews,
                 GstClockTime ptsGap, GstClockTime arrivalGap) {
  std::printf("%-7s %9llu %9llu %7llu %8llu %7llu %6d/%-6d %8d %10.1f %10.1f\n", label,
              (unsigned long long)produced, (unsigned long long)delivered,
              (unsigned long long)dropped, (unsigned long long)analysed,
              (unsigned long long)written, starts, pauses, previews, Ms(ptsGap), Ms(arrivalGap));
}

void Accumulate(TTotals& totals, const TCamera& camera, quint64 dropped) {
  totals.Produced += camera.Stream.Produced;
  totals.Delivered += camera.Stream.Delivered;
  totals.Dropped += dropped;
  totals.Analysed += camera.Analysed;
  totals.Written += camera.Written;
  totals.Starts += camera.Starts;
  totals.Pauses += camera.Pauses;
  totals.Previews += camera.Previews;
  totals.MaxPtsGap = std::max(totals.MaxPtsGap, camera.Stream.MaxPtsGap.load());
  totals.MaxArrivalGap = std::max(totals.MaxArrivalGap, camera.Stream.MaxArrivalGap.load());
}

void PrintReport(const std::array<TCamera, kCameras>& cameras, int seconds, double cpuSeconds,
                 double wallSeconds) {
  std::printf("%d visitor cameras, 640x480 at 25 fps, recording on motion with preview, %d s\n",
              kCameras, seconds);
  std::printf("camera   produced delivered dropped analysed written starts/pauses previews"
              " max gap ms: pts  arrival (frame interval %.0f)\n", Ms(kFrameInterval));
  TTotals totals;
  for (int i = 0; i < kCameras; ++i) {
    const TCamera& camera = cameras[size_t(i)];
    const quint64 produced = camera.Stream.Produced, delivered = camera.Stream.Delivered;
    // Both counts end at the same frame: anything the tee did not see was dropped.
    const quint64 dropped = produced > delivered ? produced - delivered : 0;
    const QByteArray label = QByteArray::number(i);
    PrintCamera(label.constData(), produced, delivered, dropped, quint64(camera.Analysed),
                camera.Written, camera.Starts, camera.Pauses, camera.Previews,
                camera.Stream.MaxPtsGap, camera.Stream.MaxArrivalGap);
    Accumulate(totals, camera, dropped);
  }
  PrintCamera("total", totals.Produced, totals.Delivered, totals.Dropped, totals.Analysed,
              totals.Written, totals.Starts, totals.Pauses, totals.Previews, totals.MaxPtsGap,
              totals.MaxArrivalGap);
  const double perFrameMs = totals.Produced > 0 ? cpuSeconds * 1000.0 / totals.Produced : 0.0;
  std::printf("CPU: %.3f ms per produced frame (%.1f s CPU in %.1f s), load %.1f %% of one core\n",
              perFrameMs, cpuSeconds, wallSeconds,
              wallSeconds > 0 ? cpuSeconds * 100.0 / wallSeconds : 0.0);
}

void Run(std::array<TCamera, kCameras>& cameras, const QString& folder, int seconds) {
  for (int i = 0; i < kCameras; ++i) {
    SetUpEngine(cameras[size_t(i)], i, folder);
    ConnectEvents(cameras[size_t(i)]);
  }
  QElapsedTimer wall;
  wall.start();
  const double cpuStart = CpuSeconds();
  for (TCamera& camera : cameras) {
    if (!camera.Engine->StartRecording() || !AttachProbes(camera)) {
      std::printf("warning: a camera did not start recording\n");
    }
  }
  QTest::qWait(seconds * 1000);
  EndCounting(cameras);
  const double cpuSeconds = CpuSeconds() - cpuStart;
  const double wallSeconds = wall.elapsed() / 1000.0;
  for (TCamera& camera : cameras) camera.Engine->StopRecording();
  QTest::qWait(200);  // the last events of the stop
  for (TCamera& camera : cameras) camera.Written = FramesIn(camera.FileName);
  PrintReport(cameras, seconds, cpuSeconds, wallSeconds);
}

}  // namespace

int main(int argc, char** argv) {
  // The engine's registry and the devices must be in place before the first engine exists.
  QTemporaryDir registry, storage;
  qputenv("XDG_CONFIG_HOME", registry.path().toUtf8());
  qputenv("KORVANA_TEST_DEVICES", "visitor,visitor,visitor,visitor");
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  gst_init(nullptr, nullptr);
  const int seconds = SecondsFromArguments(QCoreApplication::arguments());
  {
    std::array<TCamera, kCameras> cameras;
    Run(cameras, storage.path(), seconds);
  }
  return 0;
}
