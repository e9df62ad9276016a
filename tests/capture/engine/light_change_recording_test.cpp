// The room cameras through the real engine and its recording on motion: with the light-change
// filter a lamp switched on and off starts no recording, and a visitor who comes in while the
// light settles is recorded.
#include <QDir>
#include <QTest>

#include "capture/devices/light_clips.h"
#include "engine_fixture.h"
#include "recorded_frames.h"

namespace korvana {
namespace {

class LightChangeRecording : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine().SetStoragePath(Folder.Path());
    Engine().SetAutoFileName(fn_DateTime);
    Engine().SetMotionDetector_Enabled(true);
    Engine().SetMotionDetector_LightChange(true);
    Engine().SetRecordingOnMotion_Enabled(true);
    Engine().SetRecordingOnMotion_NoMotionPauseDelayMs(1000);
    Engine().SetRecordingOnMotion_MotionThreshold(0.001);
    Engine().SetCompressionMode(cm_CompressOnTheFly);
  }
  TCaptureEngine& Engine() { return Grabber.Engine; }
  // Records one loop of the clip; the camera numbers of the frames that went to the file.
  std::vector<uint64_t> RecordOneLoop(int device, const TLightClip& clip) {
    Engine().SetVideoDevice(device);
    EXPECT_TRUE(Engine().StartRecording());
    test::TRecordedFrames recorded;
    EXPECT_TRUE(recorded.Watch(Engine().GraphPipeline()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Engine().FramesNotified() >= clip.LoopFrames() + 10; },
                                60000));
    Engine().StopRecording();
    return recorded.Numbers();
  }
  QStringList Files() const { return QDir(Folder.Path()).entryList({"*.avi"}, QDir::Files); }

  test::TRegistryHome Registry;
  test::TScopedEnv Devices{"KORVANA_TEST_DEVICES", "lamp,lamp-visitor"};
  test::TTempHome Folder;
  test::TRecordingEngine Grabber;
};

// Without the filter the lamp's switches are recorded, as they always were.
class LampSwitched : public LightChangeRecording, public ::testing::WithParamInterface<bool> {};

TEST_P(LampSwitched, LeavesAFileOnlyWithoutTheFilter) {
  const bool filter = GetParam();
  Engine().SetMotionDetector_LightChange(filter);
  const std::unique_ptr<TLightClip> clip = TLightClip::Named("lamp");
  const std::vector<uint64_t> recorded = RecordOneLoop(0, *clip);
  EXPECT_EQ(recorded.empty(), filter) << recorded.size() << " frames recorded";
  EXPECT_EQ(Files().isEmpty(), filter) << Files().join(' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(LightChange, LampSwitched, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Filtered" : "AsBefore"; });

// The file holds nine in ten of the visitor's frames, and nothing but the visits and the second
// after each.
TEST_F(LightChangeRecording, AVisitorWhileTheLightSettlesIsRecorded) {
  const std::unique_ptr<TLightClip> clip = TLightClip::Named("lamp-visitor");
  const std::vector<uint64_t> recorded = RecordOneLoop(1, *clip);
  ASSERT_EQ(Files().size(), 1) << Files().join(' ').toStdString();
  for (const auto& [first, end] : clip->Visits()) {
    const auto in =
        std::count_if(recorded.begin(), recorded.end(), [&, first = first, end = end](uint64_t n) {
          return int(n % uint64_t(clip->LoopFrames())) >= first &&
                 int(n % uint64_t(clip->LoopFrames())) < end;
        });
    EXPECT_GE(in, (end - first) * 9 / 10) << "visit at frame " << first;
  }
  for (uint64_t n : recorded) {
    bool near = false;
    for (int back = 0; back <= 27 && !near; ++back)
      near = n >= uint64_t(back) && clip->VisitorIn(int64_t(n) - back);
    EXPECT_TRUE(near) << "camera frame " << n << " is far from any visit";
  }
}

}  // namespace
}  // namespace korvana
