/*
 * Checks how an engine selects a video device and its size. Discovery runs once and its result
 * carries over to a later engine, and the size chosen for each device is kept. Out-of-range
 * indexes are refused with a logged line. The capture caps of the running graph follow the chosen
 * size. A device that goes away and comes back keeps its place in the list, and an engine on a
 * machine with no camera reports every start.
 */
#include <QTest>

#include "capture/devices/sync_manager.h"
#include "engine_fixture.h"

namespace korvana {
namespace {

using test::EngineFixture;
using test::TRecordingEngine;
using EngineDevices = EngineFixture;

// Adds the bool from startsWith as 0 or 1.
int Count(const QStringList& lines, const QString& start) {
  int n = 0;
  for (const QString& line : lines) n += line.startsWith(start);
  return n;
}

// The event fires only when the loaded device changes. The size chosen on the first engine comes
// back on the second engine, which also runs no discovery of its own.
TEST_F(EngineDevices, SelectingADeviceDiscoversItOnceAndRaisesTheEvent) {
  int selected = 0;
  {
    TRecordingEngine first;
    first.Engine.Events.OnVideoDeviceSelected = [&](QObject*) { ++selected; };
    first.Engine.SetVideoDevice(1);
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(first.Engine.VideoDeviceName(), "Korvana test camera (smpte)");
    EXPECT_EQ(Count(first.Messages(), "one-time video device discovery:"), 1);
    EXPECT_EQ(first.Messages().last(), "end of video device discovery");
    first.Engine.SetVideoDevice(1);  // the loaded device again: no event
    EXPECT_EQ(selected, 1);
    // Index 0 is "default", which gives 320x240 here; index 3 is 640x480, which the second engine
    // reports below.
    EXPECT_EQ(first.Engine.VideoSizes(),
              "default\r\n160x120\r\n320x240\r\n640x480\r\n1280x720\r\n");
    EXPECT_EQ(first.Engine.SourceSize(), QSize(320, 240));
    // The choice is kept for this device, and only the second engine can show it.
    first.Engine.SetVideoSize(3);
  }
  TRecordingEngine second;  // a new engine on the same store, as after a restart
  second.Engine.Events.OnVideoDeviceSelected = [&](QObject*) { ++selected; };
  second.Engine.SetVideoDevice(1);
  EXPECT_EQ(selected, 2);
  EXPECT_EQ(Count(second.Messages(), "one-time video device discovery:"), 0);
  EXPECT_EQ(second.Engine.VideoSize(), 3);  // the size chosen for this device
  EXPECT_EQ(second.Engine.SourceSize(), QSize(640, 480));
}

TEST_F(EngineDevices, SizeChoicesAreCheckedAgainstTheLoadedDevice) {
  TRecordingEngine grabber;
  grabber.Engine.SetVideoSize(2);
  grabber.Engine.SetVideoSize(-1);  // ignored without a word
  grabber.Engine.SetVideoDevice(0);
  // Drops the discovery lines that SetVideoDevice logged, so only the size calls are counted.
  grabber.Lines.clear();
  // Index 5 is past the list and logs the single line; index 0 is taken without a word.
  grabber.Engine.SetVideoSize(5);
  grabber.Engine.SetVideoSize(0);
  EXPECT_EQ(grabber.Messages(), QStringList{"VideoSize index out of range"});
  EXPECT_EQ(grabber.Engine.VideoSize(), 0);
}

// Index 7 is past the test cameras and is logged with its own type. An engine that was never given
// a device starts on device 0.
TEST_F(EngineDevices, IndexBeyondTheListIsReportedAndAStartTakesTheFirstDevice) {
  TRecordingEngine grabber;
  grabber.Engine.SetVideoDevice(7);
  EXPECT_EQ(grabber.Messages(), QStringList{"index of video device out of range"});
  EXPECT_EQ(grabber.Lines[0].Type, e_index_out_of_range);
  TRecordingEngine unselected;
  EXPECT_TRUE(unselected.Engine.StartPreview());
  EXPECT_EQ(unselected.Engine.CurrentState(), cs_Preview);
  EXPECT_EQ(unselected.Engine.VideoDevice(), 0);
}

// The capture format element of the running graph, as caps text.
QString CaptureFormat(TCaptureEngine& engine) {
  // Both the element and the caps come back as new references and are released below. The caps
  // text is allocated and freed with g_free. A missing element gives an empty string, and so do
  // missing caps.
  GstElement* filter = gst_bin_get_by_name(GST_BIN(engine.GraphPipeline()), "Capture Format");
  if (!filter) return {};
  GstCaps* caps = nullptr;
  g_object_get(filter, "caps", &caps, nullptr);
  gchar* text = caps ? gst_caps_to_string(caps) : g_strdup("");
  const QString result = QString::fromUtf8(text);
  g_free(text);
  if (caps) gst_caps_unref(caps);
  gst_object_unref(filter);
  return result;
}

// Size index 3 is 640x480, and the caps set on the capture filter carry that size and 25/1.
TEST_F(EngineDevices, ThePreviewAsksTheDeviceForTheChosenSizeAt25FramesPerSecond) {
  TRecordingEngine grabber;
  grabber.Engine.SetVideoDevice(0);
  grabber.Engine.SetVideoSize(3);
  ASSERT_TRUE(grabber.Engine.StartPreview());
  const QString format = CaptureFormat(grabber.Engine);
  EXPECT_TRUE(format.contains("width=(int)640, height=(int)480")) << format.toStdString();
  EXPECT_TRUE(format.contains("framerate=(fraction)25/1")) << format.toStdString();
  grabber.Engine.StopPreview();
  // 1280x720 asks for 15 fps; the synthetic camera runs at 25 only, so 25 it stays.
  grabber.Engine.SetVideoSize(4);
  ASSERT_TRUE(grabber.Engine.StartPreview());
  const QString large = CaptureFormat(grabber.Engine);
  EXPECT_TRUE(large.contains("width=(int)1280, height=(int)720")) << large.toStdString();
  EXPECT_TRUE(large.contains("framerate=(fraction)25/1")) << large.toStdString();
  grabber.Engine.StopPreview();
}

TEST_F(EngineDevices, ADeviceThatDisappearsAndComesBackKeepsItsIndex) {
  TRecordingEngine grabber;
  TDevices& video = TSyncManager::Instance().Devices(dc_VideoDevices);
  ASSERT_EQ(video.ListText(),
            "Korvana test camera (ball)\r\nKorvana test camera (smpte)\r\n");
  // The rebuild is queued, so processing events is what makes it happen before the checks.
  auto rebuiltOnTheEngineQueue = [&] {
    TSyncManager::Instance().NotifyDeviceChange();
    QCoreApplication::processEvents();
  };
  {
    // With only "smpte" offered, the ball camera at index 0 is marked disconnected while smpte
    // stays at index 1. Leaving the scope puts the variable back, and the next rebuild connects
    // index 0 again.
    test::TScopedEnv unplugged("KORVANA_TEST_DEVICES", "smpte");
    rebuiltOnTheEngineQueue();
    EXPECT_FALSE(video.Info(0)->Connected);
    EXPECT_TRUE(video.Info(1)->Connected);
  }
  rebuiltOnTheEngineQueue();
  EXPECT_TRUE(video.Info(0)->Connected);
  EXPECT_EQ(grabber.Engine.VideoDevices(),
            "Korvana test camera (ball)\r\nKorvana test camera (smpte)\r\n");
}

// Unsetting the variable leaves only the machine's real cameras, so the test runs only where there
// are none.
TEST(EngineWithoutDevices, ListsAreEmptyAndEveryStartSaysSo) {
  test::TRegistryHome registry;
  test::TScopedEnv none("KORVANA_TEST_DEVICES", nullptr);
  TRecordingEngine grabber;
  if (!grabber.Engine.VideoDevices().isEmpty()) GTEST_SKIP() << "this machine has a camera";
  grabber.Engine.SetVideoDevice(0);
  // A refused preview passes, and so does an accepted one that ends at cs_Down.
  EXPECT_FALSE(grabber.Engine.StartPreview() && grabber.Engine.CurrentState() != cs_Down);
  EXPECT_TRUE(grabber.Engine.StartRecording());  // accepted; the build then fails
  EXPECT_EQ(grabber.Engine.CurrentState(), cs_Down);
  // The selection logs one "no device" line, and each start logs another followed by its failure
  // line.
  EXPECT_EQ(grabber.Messages(),
            (QStringList{"no video capture device selected", "no video capture device selected",
                         "failed to start preview", "no video capture device selected",
                         "failed to start recording"}));
  EXPECT_TRUE(grabber.Engine.VideoSizes().isEmpty());
}

}  // namespace
}  // namespace korvana
