// Long recordings are cut into files before the AVI muxer's index runs out, here with the
// limit lowered to a few megabytes and a camera whose every frame is new (snow).
#include <gst/gst.h>

#include <QDir>
#include <QTest>

#include "avi_index.h"
#include "avi_playback.h"
#include "engine_fixture.h"
#include "recorded_frames.h"

namespace korvana {
namespace {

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
  static constexpr qint64 kLimit = 1 << 20;
  test::TRegistryHome Registry;
  test::TScopedEnv Devices{"KORVANA_TEST_DEVICES", "snow"};
  test::TTempHome Folder;
  test::TRecordingEngine Grabber;
};

TEST_F(FileSizeLimit, ARecordingPassingTheLimitTwiceLeavesThreeWholeFiles) {
  Engine().SetStorageCheckIntervals(20, 60000);
  ASSERT_TRUE(Engine().StartRecording());
  test::TRecordedFrames recorded;
  ASSERT_TRUE(recorded.Watch(Engine().GraphPipeline()));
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
  QStringList paths;
  for (const QString& file : files) paths << Folder.File(file);
  test::ExpectFramesInFiles(paths, recorded);
  EXPECT_TRUE(recorded.Consecutive());  // none lost or doubled at the switches
}

// The muxer's index of a file above 1 GiB has an entry for each part of the file; the next
// file has entries for its own parts only, whatever the last one had. A camera of 1280x720
// snow into HuffYUV gives about 2 MB a frame, so the first file passes 1 GiB in some 20 s.
TEST_F(FileSizeLimit, AFileAboveOneGibIsFollowedByAFileWithAnIndexOfItsOwn) {
  const QStringList compressors = Engine().VideoCompressors().split("\r\n", Qt::SkipEmptyParts);
  const int huffyuv = int(compressors.indexOf("libav Huffyuv / HuffYUV encoder"));
  if (huffyuv < 0) GTEST_SKIP() << "no HuffYUV encoder on this machine";
  const int size = int(Engine().VideoSizes().split("\r\n").indexOf("1280x720"));
  ASSERT_GE(size, 0) << Engine().VideoSizes().toStdString();
  Engine().SetVideoCompressor(huffyuv);
  Engine().SetVideoSize(size);
  Engine().SetMotionDetector_Enabled(false);
  Engine().SetRecordingOnMotion_Enabled(false);  // every frame recorded from the start
  Engine().SetFrameGrabber(fg_Disabled);
  Engine().SetVideoRenderer(vr_None);
  constexpr qint64 kOneGib = qint64(1) << 30;
  Engine().SetMaxRecordingFileBytes(kOneGib + (16 << 20));
  Engine().SetStorageCheckIntervals(20, 60000);
  ASSERT_TRUE(Engine().StartRecording());
  test::TRecordedFrames recorded;
  ASSERT_TRUE(recorded.Watch(Engine().GraphPipeline()));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return Files().size() == 2 && QFileInfo(Engine().RecordingFileName()).size() > (8 << 20);
      },
      240000))
      << Grabber.Messages().join('|').toStdString();
  Engine().StopRecording();
  const QStringList files = Files();
  ASSERT_EQ(files.size(), 2);
  ASSERT_GT(QFileInfo(Folder.File(files[0])).size(), kOneGib);
  QStringList paths;
  for (const QString& file : files) {
    SCOPED_TRACE(file.toStdString());
    paths << Folder.File(file);
    const test::TOpenDmlIndex index = test::ReadOpenDmlIndex(paths.last());
    ASSERT_TRUE(index.Read);
    EXPECT_EQ(index.SuperIndex, index.StandardIndexes);
  }
  EXPECT_GE(test::ReadOpenDmlIndex(paths[0]).StandardIndexes.size(), 2u);
  test::ExpectFramesInFiles(paths, recorded);
  EXPECT_TRUE(recorded.Consecutive());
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
