// Long recordings are cut into files before the AVI muxer's index runs out, here with the
// limit lowered to a few megabytes and a camera whose every frame is new (snow).
#include <gst/gst.h>

#include <QDir>
#include <QTest>
#include <atomic>

#include "avi_playback.h"
#include "engine_fixture.h"

namespace korvana {
namespace {

using test::Play;
using test::TPlayback;

class FileSizeLimit : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine().SetStoragePath(Folder.Path());
    Engine().SetAutoFilePrefix("CAM_");
    Engine().SetAutoFileName(fn_DateTime);
    Engine().SetMotionDetector_Enabled(true);
    Engine().SetRecordingOnMotion_Enabled(true);
    Engine().SetRecordingOnMotion_MotionThreshold(0.001);
    Engine().SetCompressionMode(cm_CompressOnTheFly);
    Engine().SetVideoDevice(0);
    Engine().SetMaxRecordingFileBytes(kLimit);
  }
  TCaptureEngine& Engine() { return Grabber.Engine; }
  QStringList Files() const {
    return QDir(Folder.Path()).entryList({"*.avi"}, QDir::Files, QDir::Name);
  }
  // Counts the frames that pass the gates into the compressor, switches included.
  void CountFramesLetThrough() {
    GstElement* compressor = gst_bin_get_by_name(GST_BIN(Engine().GraphPipeline()), "Compressor");
    ASSERT_NE(compressor, nullptr);
    GstPad* pad = gst_element_get_static_pad(compressor, "sink");
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo*, gpointer count) {
          ++*static_cast<std::atomic<int>*>(count);
          return GST_PAD_PROBE_OK;
        },
        &LetThrough, nullptr);
    gst_object_unref(pad);
    gst_object_unref(compressor);
  }

  static constexpr qint64 kLimit = 1 << 20;
  test::TRegistryHome Registry;
  test::TScopedEnv Devices{"KORVANA_TEST_DEVICES", "snow"};
  test::TTempHome Folder;
  test::TRecordingEngine Grabber;
  std::atomic<int> LetThrough{0};
};

TEST_F(FileSizeLimit, ARecordingPassingTheLimitTwiceLeavesThreeWholeFiles) {
  Engine().SetStorageCheckIntervals(20, 60000);
  ASSERT_TRUE(Engine().StartRecording());
  CountFramesLetThrough();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return Files().size() == 3 && QFileInfo(Engine().RecordingFileName()).size() > kLimit / 4;
      },
      60000));
  Engine().StopRecording();
  const QStringList lines = Grabber.Messages().filter("bytes, recording goes on in ");
  ASSERT_EQ(lines.size(), 2) << Grabber.Messages().join('|').toStdString();
  const QStringList files = Files();
  ASSERT_EQ(files.size(), 3);
  EXPECT_TRUE(lines[0].endsWith(Folder.File(files[1]))) << lines[0].toStdString();
  EXPECT_TRUE(lines[1].endsWith(Folder.File(files[2]))) << lines[1].toStdString();
  int played = 0;
  for (const QString& file : files) {
    SCOPED_TRACE(file.toStdString());
    const TPlayback playback = Play(Folder.File(file));
    ASSERT_TRUE(playback.ReachedEnd);
    ASSERT_GT(playback.Timestamps.size(), 2u);
    played += int(playback.Timestamps.size());
    const int64_t step = playback.Timestamps[1] - playback.Timestamps[0];
    EXPECT_GT(step, 0);
    for (size_t i = 1; i < playback.Timestamps.size(); ++i) {
      ASSERT_EQ(playback.Timestamps[i] - playback.Timestamps[i - 1], step) << i;
    }
  }
  EXPECT_EQ(played, LetThrough.load());  // none lost or doubled at the switches
}

// A recording paused when its file has passed the limit goes on in a new file held, as any
// switch of a paused recording; here the gates are the test's, so only a resume starts it.
TEST_F(FileSizeLimit, APausedRecordingSwitchesAndWaitsHeldOnTheNewFile) {
  Engine().SetMotionDetector_Grid(QString("0000000000 ").repeated(10));
  Engine().SetStorageCheckIntervals(60000, 60000);  // no check until the file is big enough
  ASSERT_TRUE(Engine().StartRecording());
  Engine().ResumeRecording();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return QFileInfo(Engine().RecordingFileName()).size() > kLimit; }, 60000));
  Engine().PauseRecording();
  ASSERT_TRUE(Engine().IsRecordingPaused());
  const QString first = Engine().RecordingFileName();
  Engine().SetStorageCheckIntervals(20, 60000);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Engine().RecordingFileName() != first; }, 10000));
  QTest::qWait(200);
  EXPECT_EQ(Engine().CurrentState(), cs_Recording);
  EXPECT_FALSE(Engine().RecordingStarted());  // held on the new file
  Engine().ResumeRecording();
  const QString second = Engine().RecordingFileName();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(second).size() > kLimit / 4; }, 10000));
  Engine().StopRecording();
  const QStringList files = Files();
  ASSERT_EQ(files.size(), 2);
  for (const QString& file : files) EXPECT_GT(test::PlayedFrames(Folder.File(file)), 2);
}

}  // namespace
}  // namespace korvana
