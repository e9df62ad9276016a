/*
 * Tests the master window building camera windows from settings.xml, with synthetic devices named
 * in KORVANA_TEST_DEVICES. It checks the defaults on first use against a golden settings file, and
 * window placement and titles. It covers per-camera elements, including values out of range. A
 * network camera is served by a local stream server that asks for credentials. For recording on
 * motion and pre-motion frames, it reads the AVI files back with TAviHeader and test::Play, and
 * decodes them with a GStreamer pipeline to find the ball frame by frame.
 */
#include <gst/video/video.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <mutex>
#include <vector>

#include "camera/webcam_window.h"
#include "capture/avi_playback.h"
#include "capture/devices/synthetic_visitor.h"
#include "capture/engine/capture_engine.h"
#include "capture/recording/avi_header.h"
#include "master_fixture.h"
#include "support/qt_print.h"
#include "support/stream_server.h"

namespace korvana {
namespace {

using MasterCameras = test::MasterFixture;

// Reads a reference file from the golden folder fixed at build time. If the file cannot be opened,
// the result is an empty array, so the comparison fails instead of crashing.
QByteArray Golden(const char* name) {
  QFile file(QString(KORVANA_APP_GOLDEN_DIR) + '/' + name);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(MasterCameras, FirstUseOpensTwoCamerasAndSavesTheFullSettingsFile) {
  // Two synthetic devices, so each of the two default cameras can take its own device index.
  test::TScopedEnv devices("KORVANA_TEST_DEVICES", "ball,smpte");
  auto master = Start();
  master->show();
  ASSERT_EQ(master->CamWindows.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    TFrmWebcam& cam = *master->CamWindows[size_t(i)];
    EXPECT_EQ(cam.windowTitle(), QString("Camera %1").arg(i));
    EXPECT_EQ(cam.pos(), QPoint(206, 166 + 210 + 5));
    // Camera i selects device i.
    EXPECT_EQ(cam.cboVideoDevices->currentIndex(), i);
    EXPECT_EQ(cam.Engine().VideoDevice(), i);
    EXPECT_EQ(cam.cboVideoSize->itemText(0), "default");
    EXPECT_TRUE(cam.cboVideoComp->itemText(0).contains("MPEG"))
        << cam.cboVideoComp->itemText(0).toStdString();
    EXPECT_EQ(cam.cboVideoComp->currentIndex(), 0);
    EXPECT_EQ(cam.Engine().Settings().FAutoFilePrefix, "CAM_");
    EXPECT_EQ(cam.Engine().Settings().FAutoFileName, fn_DateTime);
    EXPECT_EQ(cam.Engine().Settings().FRecordingOnMotion_NoMotionPauseDelayMs, 1000);
    EXPECT_TRUE(cam.Engine().TextOverlay_Enabled());
  }
  master->btnSaveSettings->click();
  // Saving after first use writes out every default; the result must match the golden file byte
  // for byte.
  EXPECT_EQ(Home.Read("settings.xml"), Golden("first_use_settings.xml"));
}

TEST_F(MasterCameras, ACameraPlacedOffTheScreensComesBackOntoThem) {
  auto master = Start(R"(<settings><main><camcount>1</camcount></main>
      <cam id="0"><left>-5000</left><top>-5000</top></cam></settings>)");
  master->show();
  ASSERT_EQ(master->CamWindows.size(), 1u);
  // A window placed at -5000,-5000 is moved to the top-left corner of the virtual desktop.
  EXPECT_EQ(master->CamWindows[0]->pos(),
            QGuiApplication::primaryScreen()->virtualGeometry().topLeft());
}

TEST_F(MasterCameras, TitlesAreExactOnTheWidgetsAndTheirWindows) {
  auto master = Start("<settings><main><camcount>1</camcount></main></settings>");
  master->show();
  ASSERT_EQ(master->CamWindows.size(), 1u);
  const std::pair<QWidget*, QString> windows[] = {{master.get(), "Master component"},
                                                  {master->CamWindows[0].get(), "Camera 0"}};
  for (const auto& [window, title] : windows) {
    EXPECT_EQ(window->windowTitle(), title);
    ASSERT_NE(window->windowHandle(), nullptr) << title.toStdString();
    // The native window must carry the same title as the widget.
    EXPECT_EQ(window->windowHandle()->title(), title);
  }
}

TEST_F(MasterCameras, WithoutDevicesEveryCameraSaysSoInTheMemo) {
  auto master = Start("<settings><main/></settings>");
  master->show();
  // The test depends on an empty device list, so it is skipped when a real device is present.
  if (!master->CamWindows[0]->Engine().VideoDevices().isEmpty())
    GTEST_SKIP() << "a camera is attached";
  const QStringList memo = master->MemoLines();
  // One line per default camera, newest first.
  ASSERT_EQ(memo.size(), 2);
  EXPECT_TRUE(memo[0].endsWith(" - Camera 1: no video capture device selected"))
      << memo[0].toStdString();
  EXPECT_TRUE(memo[1].endsWith(" - Camera 0: no video capture device selected"))
      << memo[1].toStdString();
  EXPECT_EQ(master->CamWindows[0]->cboVideoDevices->count(), 0);
  EXPECT_EQ(master->CamWindows[0]->cboVideoDevices->currentIndex(), -1);
}

TEST_F(MasterCameras, CameraElementsSetUpTheirWindows) {
  test::TScopedEnv devices("KORVANA_TEST_DEVICES", "ball,smpte");
  // The XML entity &amp; reads as '&'. Compressor -1 means no compressor, 99 lies beyond the list,
  // and camera 2's index 2 names a device that does not exist.
  auto master = Start(R"(<settings><main><camcount>3</camcount></main>
      <cam id="0"><left>10</left><top>20</top><index>1</index><fliph>Yes</fliph>
        <compressor>-1</compressor><overlaytext>Door &amp; hall</overlaytext><prefix>DOOR_</prefix></cam>
      <cam id="1"><compressor>99</compressor></cam>
      <cam id="2"><compressor>2</compressor></cam></settings>)");
  master->show();
  TFrmWebcam& door = *master->CamWindows[0];
  EXPECT_EQ(door.pos(), QPoint(10, 20));
  EXPECT_EQ(door.Engine().VideoDevice(), 1);
  EXPECT_TRUE(door.cFlipH->isChecked());
  EXPECT_TRUE(door.Engine().Settings().FVideoProcessing_FlipHorizontal);
  EXPECT_FALSE(door.Engine().Settings().FVideoProcessing_FlipVertical);
  // Compressor -1 leaves the list with no selection and the engine at -1.
  EXPECT_EQ(door.cboVideoComp->currentIndex(), -1);
  EXPECT_EQ(door.Engine().VideoCompressor(), -1);
  EXPECT_EQ(door.Engine().TextOverlay_String(), "Door & hall");
  EXPECT_EQ(door.Engine().Settings().FAutoFilePrefix, "DOOR_");
  EXPECT_EQ(master->CamWindows[1]->Engine().VideoCompressor(), 0);  // 99: what was shown stays
  EXPECT_EQ(master->CamWindows[2]->Engine().VideoCompressor(), 2);
  // Camera 2 asks for device 2, which does not exist.
  EXPECT_TRUE(master->MemoLines().first().endsWith("Camera 2: index of video device out of range"));
}

TEST_F(MasterCameras, CameraWindowDrivesItsOwnEngine) {
  test::TScopedEnv devices("KORVANA_TEST_DEVICES", "ball,smpte");
  auto master = Start("<settings><main><camcount>1</camcount></main></settings>");
  master->show();
  TFrmWebcam& cam = *master->CamWindows[0];
  cam.cboVideoDevices->setCurrentIndex(1);
  // setCurrentIndex does not emit activated, which Qt sends only on user choice, so the test emits
  // it to run the window's handler.
  emit cam.cboVideoDevices->activated(1);
  EXPECT_EQ(cam.Engine().VideoDevice(), 1);
  EXPECT_EQ(cam.cboVideoSize->count(), 5);
  cam.cboVideoSize->setCurrentIndex(3);
  emit cam.cboVideoSize->activated(3);
  EXPECT_EQ(cam.Engine().VideoSize(), 3);
  cam.StartPreview1->click();
  EXPECT_EQ(cam.Engine().CurrentState(), cs_Preview);
  // Stopping a recording while only previewing is refused with a memo line.
  cam.StopRecording1->click();
  EXPECT_TRUE(master->MemoLines().first().endsWith(
      " - Camera 0: not recording, invoke StartRecording first."));
  cam.StopPreview1->click();
  EXPECT_EQ(cam.Engine().CurrentState(), cs_Down);
}

// A camera element naming a network camera: the window lists it (masked) as its device, records
// from it, tells the loss and the return with its caption, and no line shows the password; the
// saved settings file is readable by its owner only.
TEST_F(MasterCameras, ANetworkCameraRecordsAndComesBackWithoutShowingItsPassword) {
  test::TStreamServer server;
  // Local HTTP stream that accepts only the user admin with this password.
  ASSERT_TRUE(server.Start(test::TStreamServer::TKind::Http, 0, "admin", "Sesame-4711"));
  const QString url = server.Url();
  auto master = Start(QString(R"(<settings><main><camcount>1</camcount><logging>Yes</logging></main>
      <cam id="0"><url>%1</url><user>admin</user><password>Sesame-4711</password>
      <path>%2</path></cam></settings>)")
                          .arg(url, Home.Path())  // its recordings stay in the test's home
                          .toUtf8());
  master->show();
  TFrmWebcam& cam = *master->CamWindows[0];
  EXPECT_EQ(cam.cboVideoDevices->currentText(), url);
  EXPECT_EQ(cam.windowTitle(), "Camera 0");
  cam.StartRecording1->click();
  // Waits up to 15 s for more than 10 frames to arrive before the camera is cut off.
  ASSERT_TRUE(QTest::qWaitFor([&] { return cam.Engine().FramesNotified() > 10; }, 15000));

  // Ends the server at once, so the camera loses its stream mid-recording.
  server.Kill();
  // Waits up to 20 s until exactly one memo line contains the text, so a repeated loss or return
  // message also fails.
  const auto memoHas = [&](const QString& text) {
    return QTest::qWaitFor([&] { return master->MemoLines().filter(text).size() == 1; }, 20000);
  };
  EXPECT_TRUE(
      memoHas("Camera 0: network camera lost, camera stopped; it is tried again until it answers"));
  ASSERT_TRUE(server.Restart());
  EXPECT_TRUE(memoHas("Camera 0: network camera: back, recording goes on in a new file"))
      << master->MemoLines().join('\n').toStdString();
  // After the return the camera is still recording.
  EXPECT_EQ(cam.Engine().CurrentState(), cs_Recording);
  cam.StopRecording1->click();
  master->btnSaveSettingsClick();

  EXPECT_TRUE(master->MemoLines().filter("Sesame-4711").isEmpty());
  EXPECT_TRUE(LogLines().filter("Sesame-4711").isEmpty());
  EXPECT_FALSE(LogLines().filter("network camera lost").isEmpty());
  // The saved file has no read or write bits for group or others.
  EXPECT_EQ(QFile::permissions(Home.File("settings.xml")) &
                (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
            QFile::Permissions());
  // The password is still stored in the settings file itself.
  EXPECT_TRUE(Home.Read("settings.xml").contains("<password>Sesame-4711</password>"));
}

// A room a visitor crosses for 2 s every 5 s, and a room where nothing ever moves, recorded
// from their camera windows for 9.5 s.
TEST_F(MasterCameras, RecordingOnMotionKeepsOnlyTheMovingPeriodsInOneFile) {
  test::TScopedEnv devices("KORVANA_TEST_DEVICES", "visitor,colors");  // smpte has a noise patch
  QDir(Home.Path()).mkpath("hall");
  QDir(Home.Path()).mkpath("cellar");
  auto master = Start(QString(R"(<settings><main/>
      <cam id="0"><index>0</index><path>%1</path></cam>
      <cam id="1"><index>1</index><path>%2</path></cam></settings>)")
                          .arg(Home.File("hall"), Home.File("cellar"))
                          .toUtf8());
  master->show();
  QElapsedTimer recording;
  recording.start();
  // Both cameras are started one after the other.
  for (auto& cam : master->CamWindows) cam->StartRecording1->click();
  QTest::qWait(9500);
  for (auto& cam : master->CamWindows) cam->StopRecording1->click();
  // The time is measured around the clicks and the wait, so it is slightly more than 9.5 s.
  const qint64 recordedMs = recording.elapsed();

  // The still room gives no recording file at all.
  EXPECT_TRUE(QDir(Home.File("cellar")).entryList(QDir::Files).isEmpty())
      << master->MemoLines().join('|').toStdString();
  const QStringList files = QDir(Home.File("hall")).entryList(QDir::Files);
  ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
  const QString file = QDir(Home.File("hall")).filePath(files[0]);
  TAviHeader header;
  ASSERT_TRUE(header.Open(file));
  // The frame count is turned into seconds at 25 frames per second.
  const double seconds = header.FrameCount() / 25.0;
  header.Close();
  // Two visits of 2 s (the first less its 7 start-up frames), each followed by at most the
  // 1 s pause delay: between 3.5 and 6 s of the 9.5 s.
  EXPECT_GT(seconds, 3.5);
  EXPECT_LT(seconds, 6.1);
  // The file must be at least 3 s shorter than the time spent recording, so the still periods were
  // cut out.
  EXPECT_LT(seconds * 1000, recordedMs - 3000);
  const test::TPlayback playback = test::Play(file);
  ASSERT_TRUE(playback.ReachedEnd);
  // Playback yields the header's frame count. For example, 4.2 s gives 4.2 × 25 + 0.5 = 105.5,
  // which truncates to 105 frames.
  EXPECT_EQ(playback.Timestamps.size(), size_t(seconds * 25 + 0.5));
  for (size_t i = 1; i < playback.Timestamps.size(); ++i) {
    // 40,000,000 ns is one frame at 25 fps. Each gap must stay under three frames, so the kept
    // periods are joined without holes in the timestamps.
    EXPECT_LT(playback.Timestamps[i] - playback.Timestamps[i - 1], 3 * 40'000'000) << "frame " << i;
  }
}

// Per decoded frame of a recording: whether the ball is in it (white on black), below the
// overlay's text at the top.
std::vector<bool> BallInDecodedFrames(const QString& file) {
  // Decodes the MPEG-4 video in the AVI to GRAY8, one byte per pixel. The sink emits handoff for
  // each frame and does not wait for clock time.
  const QString description =
      QString(
          "filesrc location=\"%1\" ! avidemux ! avdec_mpeg4 ! videoconvert ! "
          "video/x-raw,format=GRAY8 ! fakesink name=sink sync=false signal-handoffs=true")
          .arg(file);
  GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), nullptr);
  // If the pipeline cannot be built, the result is an empty list.
  if (!pipeline) return {};
  // Written from the streaming thread in the handoff callback and read here at the end.
  struct TCollected {
    std::mutex Lock;  // the streaming thread adds
    std::vector<bool> Ball;
  } collected;
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  g_signal_connect(sink, "handoff",
                   G_CALLBACK(+[](GstElement*, GstBuffer* buffer, GstPad* pad, gpointer data) {
                     GstVideoInfo info;
                     GstCaps* caps = gst_pad_get_current_caps(pad);
                     // The current caps give the width, height and row stride needed to walk the
                     // frame.
                     const bool known = caps && gst_video_info_from_caps(&info, caps);
                     if (caps) gst_caps_unref(caps);
                     GstMapInfo map;
                     // A frame whose format is unknown, or that cannot be mapped, is skipped and
                     // not counted.
                     if (!known || !gst_buffer_map(buffer, &map, GST_MAP_READ)) return;
                     int bright = 0;
                     // Rows from 24 down are scanned, so the overlay text at the top does not
                     // count as ball.
                     for (int y = 24; y < GST_VIDEO_INFO_HEIGHT(&info); ++y) {
                       // Each row starts at the plane stride, since rows can be padded beyond the
                       // width.
                       const guint8* row = map.data + y * GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
                       // Counts pixels brighter than 160.
                       for (int x = 0; x < GST_VIDEO_INFO_WIDTH(&info); ++x) bright += row[x] > 160;
                     }
                     gst_buffer_unmap(buffer, &map);
                     auto* into = static_cast<TCollected*>(data);
                     const std::lock_guard lock(into->Lock);
                     // More than 20 bright pixels marks the frame as showing the ball.
                     into->Ball.push_back(bright > 20);
                   }),
                   &collected);
  // The pipeline keeps its own reference to the sink; this drops the one gst_bin_get_by_name
  // returned.
  gst_object_unref(sink);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(pipeline);
  // Waits up to 60 s for end of stream or an error; either one ends the decoding.
  GstMessage* end = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND,
                                               GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  if (end) gst_message_unref(end);
  gst_object_unref(bus);
  // Setting the pipeline to NULL stops its streaming thread, so no handoff can run after collected
  // leaves scope.
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  // Locked so that reading the list is ordered after the thread's last push.
  const std::lock_guard lock(collected.Lock);
  return collected.Ball;
}

// The visitor crosses for 2 s every 5 s; with 2 s kept from before each motion, the 3 s of empty
// room between two visits are all in the file: 1 s after the last motion and 2 s before the
// next, no frame twice and none lost, at even times, and the file plays to its end.
TEST_F(MasterCameras, PreMotionFramesBeginEveryMotionPeriod) {
  test::TScopedEnv devices("KORVANA_TEST_DEVICES", "visitor");
  QDir(Home.Path()).mkpath("hall");
  // Two seconds of frames are kept from before each motion.
  auto master = Start(QString(R"(<settings><main><camcount>1</camcount></main>
      <cam id="0"><index>0</index><path>%1</path><premotion>2</premotion></cam></settings>)")
                          .arg(Home.File("hall"))
                          .toUtf8());
  master->show();
  master->CamWindows[0]->StartRecording1->click();
  QTest::qWait(13500);
  master->CamWindows[0]->StopRecording1->click();

  const QStringList files = QDir(Home.File("hall")).entryList(QDir::Files);
  ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
  const QString file = QDir(Home.File("hall")).filePath(files[0]);
  const std::vector<bool> ball = BallInDecodedFrames(file);
  // Run-length list: for example, frames still, still, ball, ball, ball give (still 2), (ball 3).
  std::vector<std::pair<bool, int>> runs;  // ball or not, frames
  for (bool b : ball) {
    if (runs.empty() || runs.back().first != b) runs.push_back({b, 0});
    ++runs.back().second;
  }
  QStringList shown;
  for (const auto& [b, n] : runs) shown << QString("%1%2").arg(b ? "ball " : "still ").arg(n);
  // ball, still, ball, still, ball...: every empty room between two visits is whole.
  ASSERT_GE(runs.size(), 3u) << shown.join(", ").toStdString();
  // The first and last runs may be cut short by start and stop, so only inner still runs between
  // two visits are checked.
  for (size_t i = 1; i + 1 < runs.size(); ++i) {
    if (runs[i].first) continue;
    EXPECT_GE(runs[i].second, 45) << shown.join(", ").toStdString();
    // An inner still run is expected to hold kVisitorStillFrames frames, give or take 2.
    EXPECT_NEAR(runs[i].second, kVisitorStillFrames, 2) << shown.join(", ").toStdString();
  }
  const test::TPlayback playback = test::Play(file);
  ASSERT_TRUE(playback.ReachedEnd);
  // Playback and decoding must see the same number of frames.
  ASSERT_EQ(playback.Timestamps.size(), ball.size());
  // The first frame gap serves as the reference step for the rest.
  const int64_t step = playback.Timestamps[1] - playback.Timestamps[0];
  EXPECT_NEAR(step, 40'000'000, 2'000'000);  // the rate as measured while recording
  for (size_t i = 1; i < playback.Timestamps.size(); ++i)
    EXPECT_NEAR(playback.Timestamps[i] - playback.Timestamps[i - 1], step, 1000) << "frame " << i;
}

TEST_F(MasterCameras, APreMotionTimeOutsideItsRangeIsSaidAndTheNearestUsed) {
  test::TScopedEnv devices("KORVANA_TEST_DEVICES", "ball,ball,ball");
  auto master = Start(R"(<settings><main><camcount>3</camcount></main>
      <cam id="0"><premotion>1.5</premotion></cam>
      <cam id="1"><premotion>25</premotion></cam>
      <cam id="2"><premotion>soon</premotion></cam></settings>)");
  master->show();
  ASSERT_EQ(master->CamWindows.size(), 3u);
  // 1.5 is in range and kept; 25 becomes the nearest bound, 10; "soon" is not a number and gets 0.
  const double expected[] = {1.5, 10, 0};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(master->CamWindows[i]->Engine().Settings().FRecordingOnMotion_PreMotionSeconds,
              expected[i]);
  }
  const QStringList said = master->MemoLines().filter("premotion=");
  // Only the two bad values are reported; 1.5 gives no line.
  ASSERT_EQ(said.size(), 2) << master->MemoLines().join('|').toStdString();
  EXPECT_TRUE(
      said.join('|').contains(R"(Camera 1: premotion="25" is not 0 to 10 seconds; 10 used)"));
  EXPECT_TRUE(
      said.join('|').contains(R"(Camera 2: premotion="soon" is not 0 to 10 seconds; 0 used)"));
}

TEST_F(MasterCameras, LightChangeIsReadPerCamera) {
  test::TScopedEnv devices("KORVANA_TEST_DEVICES", "ball,ball");
  auto master = Start(R"(<settings><main><camcount>2</camcount></main>
      <cam id="0"><lightchange>True</lightchange></cam><cam id="1"/></settings>)");
  master->show();
  ASSERT_EQ(master->CamWindows.size(), 2u);
  EXPECT_TRUE(master->CamWindows[0]->Engine().MotionDetector_LightChange());
  // A camera without the element has light change off.
  EXPECT_FALSE(master->CamWindows[1]->Engine().MotionDetector_LightChange());
}

// The compressor list's last entry records the camera's own stream; the compressor chosen before
// it stays for a camera that sends no such stream, and both are saved.
TEST_F(MasterCameras, TheCameraOwnStreamIsTheCompressorListsLastEntry) {
  test::TScopedEnv devices("KORVANA_TEST_DEVICES", "ball,ball");
  auto master = Start(R"(<settings><main><camcount>2</camcount></main>
      <cam id="0"><compressor>1</compressor><copystream>True</copystream></cam>
      <cam id="1"/></settings>)");
  master->show();
  TFrmWebcam& copying = *master->CamWindows[0];
  TFrmWebcam& encoding = *master->CamWindows[1];
  // Index of the last entry, the camera's own stream.
  const int last = copying.cboVideoComp->count() - 1;
  EXPECT_EQ(copying.cboVideoComp->itemText(last), "As the camera sends it (no re-encoding)");
  // copystream True selects the last entry, while the engine keeps compressor 1 for use when the
  // stream cannot be copied.
  EXPECT_EQ(copying.cboVideoComp->currentIndex(), last);
  EXPECT_TRUE(copying.Engine().RecordingCopyStream());
  EXPECT_EQ(copying.Engine().VideoCompressor(), 1);
  EXPECT_FALSE(encoding.Engine().RecordingCopyStream());

  // This camera sends raw pictures: the chosen compressor records them, and says so.
  ASSERT_TRUE(copying.Engine().StartRecording());
  copying.Engine().StopRecording();
  // Exactly one memo line says that the raw stream was recorded with the chosen compressor
  // instead.
  EXPECT_EQ(master->MemoLines().filter("the camera's own stream cannot be recorded (the device "
                                       "sends ").size(), 1)
      << master->MemoLines().join('|').toStdString();

  copying.cboVideoComp->setCurrentIndex(0);
  // The change handler is called directly, since setCurrentIndex alone does not run it.
  copying.cboVideoCompChange();
  encoding.cboVideoComp->setCurrentIndex(last);
  encoding.cboVideoCompChange();
  EXPECT_FALSE(copying.Engine().RecordingCopyStream());
  EXPECT_TRUE(encoding.Engine().RecordingCopyStream());
  master->btnSaveSettings->click();
  const QByteArray saved = Home.Read("settings.xml");
  // The saved file is split at the second camera element, so first holds main and camera 0, and
  // second holds camera 1.
  const QByteArray first = saved.left(saved.indexOf("<cam id=\"1\">"));
  const QByteArray second = saved.mid(first.size());
  // Picking the first entry sets camera 0 to compressor 0 and turns off copying. Camera 1 keeps
  // compressor 0 and copies its stream.
  EXPECT_TRUE(first.contains("<compressor>0</compressor>")) << saved.toStdString();
  EXPECT_TRUE(first.contains("<copystream>False</copystream>"));
  EXPECT_TRUE(second.contains("<compressor>0</compressor>"));
  EXPECT_TRUE(second.contains("<copystream>True</copystream>"));
}

}  // namespace
}  // namespace korvana
