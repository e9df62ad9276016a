#include <gst/gst.h>

#include <QCoreApplication>
#include <QDir>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <optional>

#include "avi_playback.h"
#include "capture/devices/sync_manager.h"
#include "capture/recording/avi_header.h"
#include "engine_fixture.h"
#include "recorded_frames.h"

namespace korvana {
namespace {

using test::TRecordingEngine;

// A camera window's recording on motion (pause after 1000 ms, threshold 0.001) on the first
// synthetic camera, with a no-motion stopwatch that moves 400 ms per analysed frame.
class MotionRecording : public test::EngineFixture {
 protected:
  void SetUp() override {
    Engine().SetStoragePath(Folder.Path());
    Engine().SetMotionDetector_Enabled(true);
    Engine().SetRecordingOnMotion_Enabled(true);
    Engine().SetRecordingOnMotion_NoMotionPauseDelayMs(1000);
    Engine().SetRecordingOnMotion_MotionThreshold(0.001);
    Engine().SetCompressionMode(cm_CompressOnTheFly);
    Engine().SetMotionClock([this] { return ClockMs; });
    Engine().Events.OnMotionDetected = [this](QObject*, double, int, int, const QImage&, unsigned,
                                              qint64, int, bool&) { Analysed(true); };
    Engine().Events.OnMotionNotDetected = [this](QObject*, const QImage&, unsigned, qint64, int,
                                                 bool&) { Analysed(false); };
    Engine().Events.OnRecordingStarted = [this](QObject*, const QString&) {
      Started.push_back(int(Motion.size()));
    };
    Engine().Events.OnRecordingPaused = [this](QObject*) { Paused.push_back(int(Motion.size())); };
    Engine().Events.OnRecordingCompleted = [this](QObject*, const QString&, bool) { ++Completed; };
    Engine().SetVideoDevice(0);
  }
  void Analysed(bool motion) {
    Motion.push_back(motion);
    ClockMs += 400;
  }
  TCaptureEngine& Engine() { return Grabber.Engine; }
  void WaitForAnalysed(int count) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return int(Motion.size()) >= count; }, 20000))
        << Motion.size();
  }
  QStringList Files() const { return QDir(Folder.Path()).entryList(QDir::Files); }
  // The synthetic camera's picture: "ball" moves, "black" stays still.
  void ShowPattern(const char* pattern) {
    GstIterator* sources = gst_bin_iterate_sources(GST_BIN(Engine().GraphPipeline()));
    GValue item = G_VALUE_INIT;
    ASSERT_EQ(gst_iterator_next(sources, &item), GST_ITERATOR_OK);
    gst_util_set_object_arg(G_OBJECT(g_value_get_object(&item)), "pattern", pattern);
    g_value_unset(&item);
    gst_iterator_free(sources);
  }

  test::TTempHome Folder;
  TRecordingEngine Grabber;
  uint32_t ClockMs = 0;
  std::vector<bool> Motion;          // per analysed frame, in order
  std::vector<int> Started, Paused;  // the analysed frame at which each event came
  int Completed = 0;
};

TEST_F(MotionRecording, TheEighthAnalysedFrameStartsTheRecordingTheSeventhDoesNot) {
  ASSERT_TRUE(Engine().StartRecording());
  WaitForAnalysed(12);
  Engine().StopRecording();
  EXPECT_FALSE(Motion[0]);  // the first frame has nothing to be compared with
  ASSERT_TRUE(std::all_of(Motion.begin() + 1, Motion.begin() + 8, [](bool m) { return m; }));
  EXPECT_EQ(Started, std::vector<int>{8});
  EXPECT_EQ(Files().size(), 1);
  EXPECT_EQ(Completed, 1);
}

// The scan does not wait for the main thread: a main thread held up for 300 ms still gets one
// result for every frame, in the frames' order, with the ratio each frame had.
TEST_F(MotionRecording, EveryFrameIsAnalysedAndReportedInOrderWhileTheMainThreadIsHeldUp) {
  std::vector<unsigned> numbers;
  std::vector<double> ratios;
  Engine().Events.OnMotionDetected = [&](QObject*, double ratio, int, int, const QImage&,
                                         unsigned frame, qint64, int, bool&) {
    numbers.push_back(frame);
    ratios.push_back(ratio);
    if (numbers.size() == 5) QThread::msleep(300);
    EXPECT_DOUBLE_EQ(Engine().MotionDetector_GlobalMotionRatio(), ratio);
  };
  Engine().Events.OnMotionNotDetected = [&](QObject*, const QImage&, unsigned frame, qint64, int,
                                            bool&) { numbers.push_back(frame); };
  ASSERT_TRUE(Engine().StartPreview());
  ASSERT_TRUE(QTest::qWaitFor([&] { return numbers.size() >= 25; }, 20000)) << numbers.size();
  Engine().StopPreview();
  for (size_t i = 1; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], numbers[i - 1] + 1) << i;
  EXPECT_TRUE(std::all_of(ratios.begin(), ratios.end(), [](double r) { return r > 0; }));
}

TEST_F(MotionRecording, PausesOnTheFirstFrameMoreThanTheDelayAfterTheLastMotionAndResumes) {
  ASSERT_TRUE(Engine().StartRecording());
  WaitForAnalysed(10);
  ShowPattern("black");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Paused.empty(); }, 10000));
  // The stopwatch moves 400 ms a frame: 400, 800, then 1200 > 1000 pauses.
  int lastMotion = Paused[0];  // frames are counted from 1
  while (lastMotion > 0 && !Motion[lastMotion - 1]) --lastMotion;
  EXPECT_EQ(Paused[0], lastMotion + 3);
  EXPECT_TRUE(Engine().IsRecordingPaused());
  const int pausedAt = int(Motion.size());
  WaitForAnalysed(pausedAt + 5);  // still: stays paused
  EXPECT_EQ(Started.size(), 1u);
  ShowPattern("ball");
  ASSERT_TRUE(QTest::qWaitFor([&] { return Started.size() == 2; }, 10000));
  WaitForAnalysed(int(Motion.size()) + 10);
  Engine().StopRecording();

  const QStringList files = Files();
  ASSERT_EQ(files.size(), 1);
  const test::TPlayback playback = test::Play(Folder.File(files[0]));
  ASSERT_TRUE(playback.ReachedEnd);
  ASSERT_GT(playback.Timestamps.size(), 10u);
  // The paused time is cut out: no gap longer than a few frames anywhere in the file.
  for (size_t i = 1; i < playback.Timestamps.size(); ++i) {
    EXPECT_LT(playback.Timestamps[i] - playback.Timestamps[i - 1], 3 * 40'000'000)
        << "frame " << i << " of " << playback.Timestamps.size() << ", started at analysed "
        << Started[0] << "/" << Started[1] << ", paused at " << Paused[0];
  }
}

// A frame that entered the compressor: the camera's number for it, and whether the ball is
// in it.
struct TEntered {
  uint64_t Number;
  bool Ball;
};

// The recording keeps 2 s (50 frames at 25 fps) from before each motion.
class PreMotion : public MotionRecording {
 protected:
  // Motion, still for stillFrames analysed frames after the pause, motion again: the frames
  // that entered the compressor.
  std::vector<TEntered> MotionStillMotion(int stillFrames) {
    Engine().SetRecordingOnMotion_PreMotionSeconds(2);
    test::TRecordedFrames entered;
    EXPECT_TRUE(Engine().StartRecording());
    EXPECT_TRUE(entered.Watch(Engine().GraphPipeline()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Started.empty(); }, 10000));
    WaitForAnalysed(int(Motion.size()) + 10);
    ShowPattern("black");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Paused.empty(); }, 10000));
    WaitForAnalysed(int(Motion.size()) + stillFrames);
    ShowPattern("ball");
    EXPECT_TRUE(QTest::qWaitFor([&] { return Started.size() == 2; }, 10000));
    WaitForAnalysed(int(Motion.size()) + 10);
    Engine().StopRecording();
    return Entered(entered);
  }
  // A camera that shows a still (black) picture until ShowPattern("ball").
  void UseAStillCamera() {
    StillCamera.emplace("KORVANA_TEST_DEVICES", "black");  // the list is read again at the start
    TSyncManager::Instance().NotifyDeviceChange();
    QCoreApplication::processEvents();
    Engine().SetVideoDevice(
        Engine().VideoDevices().split("\r\n").indexOf("Korvana test camera (black)"));
  }
  std::optional<test::TScopedEnv> StillCamera;
  static std::vector<TEntered> Entered(const test::TRecordedFrames& recorded) {
    const std::vector<uint64_t> numbers = recorded.Numbers();
    const std::vector<bool> bright = recorded.Bright();
    std::vector<TEntered> frames;
    for (size_t i = 0; i < numbers.size() && i < bright.size(); ++i)
      frames.push_back({numbers[i], bright[i]});
    return frames;
  }
  // Where the numbers jump: the first frame of each period after the first.
  static std::vector<size_t> Joins(const std::vector<TEntered>& frames) {
    std::vector<size_t> joins;
    for (size_t i = 1; i < frames.size(); ++i) {
      EXPECT_GT(frames[i].Number, frames[i - 1].Number) << "entered frame " << i;
      if (frames[i].Number != frames[i - 1].Number + 1) joins.push_back(i);
    }
    return joins;
  }
  void ExpectPlayable(size_t frames) {
    const QStringList files = Files();
    ASSERT_EQ(files.size(), 1);
    const test::TPlayback playback = test::Play(Folder.File(files[0]));
    ASSERT_TRUE(playback.ReachedEnd);
    EXPECT_EQ(playback.Timestamps.size(), frames);
    TAviHeader header;  // the kept frames count in the file's time: it plays at 25 fps
    ASSERT_TRUE(header.Open(Folder.File(files[0])));
    EXPECT_NEAR(header.MicroSecPerFrame(), 40000, 4000);
    for (size_t i = 1; i < playback.Timestamps.size(); ++i)
      EXPECT_LT(playback.Timestamps[i] - playback.Timestamps[i - 1], 3 * 40'000'000) << i;
  }
};

TEST_F(PreMotion, APeriodBeginsWithTheSecondsBeforeTheMotionAndTheFileHasNoGap) {
  const std::vector<TEntered> frames = MotionStillMotion(100);  // 4 s still
  ASSERT_FALSE(frames.empty());
  // The first period begins with what the camera gave since the start: less than 2 s.
  EXPECT_LE(frames.front().Number, 2u);
  const std::vector<size_t> joins = Joins(frames);
  ASSERT_EQ(joins.size(), 1u);
  size_t still = 0;  // at the second period's start, before the ball comes back
  while (joins[0] + still < frames.size() && !frames[joins[0] + still].Ball) ++still;
  EXPECT_GE(still, 45u);
  EXPECT_LE(still, 50u);
  ExpectPlayable(frames.size());
}

TEST_F(PreMotion, APauseShorterThanTheKeptTimeLosesNoFrameAndDoublesNone) {
  const std::vector<TEntered> frames = MotionStillMotion(20);
  ASSERT_EQ(Paused.size(), 1u);  // it did pause
  EXPECT_TRUE(Joins(frames).empty());
  ExpectPlayable(frames.size());
}

// Held from the start, then split: the frames kept before the split begin the new file, and
// the held first file, which never got a frame, is gone.
TEST_F(PreMotion, ASplitWhileHeldKeepsTheFramesForTheNewFile) {
  Engine().SetRecordingOnMotion_PreMotionSeconds(2);
  UseAStillCamera();
  ASSERT_TRUE(Engine().StartRecording());
  test::TRecordedFrames entered;
  ASSERT_TRUE(entered.Watch(Engine().GraphPipeline()));
  WaitForAnalysed(40);
  ASSERT_TRUE(Engine().RecordToNewFileNow("", false));
  WaitForAnalysed(int(Motion.size()) + 30);
  ShowPattern("ball");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Started.empty(); }, 10000));
  WaitForAnalysed(int(Motion.size()) + 10);
  Engine().StopRecording();
  const std::vector<TEntered> frames = Entered(entered);
  ASSERT_FALSE(frames.empty());
  EXPECT_TRUE(Joins(frames).empty());
  size_t still = 0;
  while (still < frames.size() && !frames[still].Ball) ++still;
  EXPECT_GE(still, 45u);
  ExpectPlayable(frames.size());
}

TEST_F(PreMotion, AStopWhileHeldWithAFullBufferLeavesNoFile) {
  Engine().SetRecordingOnMotion_PreMotionSeconds(1);
  UseAStillCamera();
  ASSERT_TRUE(Engine().StartRecording());
  WaitForAnalysed(50);
  Engine().StopRecording();
  EXPECT_TRUE(Files().isEmpty()) << Files().join(' ').toStdString();
}

TEST_F(PreMotion, ABoundTooSmallForTheTimeShortensItWithOneLine) {
  Engine().SetRecordingOnMotion_PreMotionSeconds(2);
  Engine().SetPreMotionMaxBytes(size_t(1) << 20);
  UseAStillCamera();
  ASSERT_TRUE(Engine().StartRecording());
  WaitForAnalysed(60);
  Engine().StopRecording();
  const QStringList lines = Grabber.Messages().filter("premotion shortened to ");
  ASSERT_EQ(lines.size(), 1) << Grabber.Messages().join('|').toStdString();
  EXPECT_TRUE(lines[0].endsWith(": 2.0 s of these frames would take more than 1 MB"))
      << lines[0].toStdString();
}

TEST_F(MotionRecording, MotionBelowTheThresholdNeverStartsTheRecording) {
  Engine().SetRecordingOnMotion_MotionThreshold(1.5);  // above any ratio
  ASSERT_TRUE(Engine().StartRecording());
  WaitForAnalysed(15);
  Engine().StopRecording();
  EXPECT_GT(std::count(Motion.begin(), Motion.end(), true), 10);
  EXPECT_TRUE(Started.empty());
  EXPECT_EQ(Completed, 0);
  EXPECT_TRUE(Files().isEmpty());
}

TEST_F(MotionRecording, WithoutTheDetectorTheRecordingIsNeitherHeldNorPaused) {
  Engine().SetMotionDetector_Enabled(false);
  ASSERT_TRUE(Engine().StartRecording());
  EXPECT_TRUE(Engine().IsRecordingRunning());
  QTest::qWait(1500);
  Engine().StopRecording();
  EXPECT_TRUE(Motion.empty());
  EXPECT_TRUE(Paused.empty());
  ASSERT_EQ(Files().size(), 1);
  EXPECT_GT(test::PlayedFrames(Folder.File(Files()[0])), 20);
}

TEST_F(MotionRecording, AChangedSettingWaitsForTheNextRecordingOrTheNextFrame) {
  ASSERT_TRUE(Engine().StartRecording());
  Engine().SetRecordingOnMotion_Enabled(false);  // this recording keeps recording on motion
  Engine().SetRecordingPauseCreatesNewFile(true);
  EXPECT_EQ(Grabber.Messages().last(), "Recording needs to be restarted");
  Engine().SetRecordingOnMotion_MotionThreshold(1.5);  // the next frame already counts nothing
  WaitForAnalysed(12);
  Engine().StopRecording();
  EXPECT_TRUE(Started.empty());
  EXPECT_TRUE(Files().isEmpty());
}

}  // namespace
}  // namespace korvana
