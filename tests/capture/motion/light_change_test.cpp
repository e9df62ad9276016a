// The light-change filter: a change of the light over the whole picture is not motion, a
// change of one region during it is, and so is any change once the light has settled.
#include <gtest/gtest.h>

#include "light_clip_run.h"

namespace korvana {
namespace {

// The clips over three loops: with the filter no light starts a recording and every visit is
// recorded; without it the switches do start recordings, as they always did.
struct TClipCase {
  const char* Clip;
  bool LightRecordsWithoutFilter;
};

class LightClips : public ::testing::TestWithParam<TClipCase> {};

TEST_P(LightClips, TheLightStartsNoRecordingAndEveryVisitIsRecorded) {
  const TClipCase& c = GetParam();
  const test::TClipResult on = test::RunLightClip(c.Clip, true, 3);
  EXPECT_EQ(on.FalseRecordings, 0);
  EXPECT_EQ(on.FalseMotionFrames, 0);
  EXPECT_GE(on.VisitFramesRecorded, on.VisitFrames * 9 / 10);
  for (int frames : on.FramesToDetect) EXPECT_GE(frames, 0) << "a visit never detected";

  const test::TClipResult off = test::RunLightClip(c.Clip, false, 3);
  EXPECT_EQ(off.FalseRecordings > 0, c.LightRecordsWithoutFilter) << off.FalseRecordings;
  EXPECT_EQ(off.VisitFrames, on.VisitFrames);
}

INSTANTIATE_TEST_SUITE_P(
    Clips, LightClips,
    ::testing::Values(TClipCase{"lamp", true}, TClipCase{"lamp-noisy", true},
                      TClipCase{"lamp-visitor", true}, TClipCase{"infrared", true},
                      TClipCase{"infrared-visitor", true}, TClipCase{"dawn", false}),
    [](const auto& info) { return QString(info.param.Clip).remove('-').toStdString(); });

// A textured picture (a chequer of grey levels) lit by gain and offset. Cell (4, 4) may hold a
// fine chequer of black and `block` instead: 255 gives it a mean far from the light's, 225
// about the mean it has in Room(1.0, 10).
class LightChangeFilter : public ::testing::Test {
 protected:
  static constexpr int kWidth = 320, kHeight = 240;
  static QImage Room(double gain, double offset, int block = 0) {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    const QRect cell(4 * 32, 4 * 24, 32, 24);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const int level = ((x / 8 + y / 8) % 2 ? 60 : 110) + x / 8;
        int lit = std::clamp(int(level * gain + offset), 0, 255);
        if (block > 0 && cell.contains(x, y)) lit = (x + y) % 2 ? block : 0;
        image.setPixel(x, y, qRgb(lit, lit, lit));
      }
    }
    return image;
  }
  bool Detect(const QImage& frame) {
    const bool motion = Detector.DetectMotion(Last.isNull() ? nullptr : &Last, frame, Time);
    Last = frame;
    Time += 400000;
    return motion;
  }
  TImplMotionDetector Detector;
  QImage Last;
  int64_t Time = 0;
};

TEST_F(LightChangeFilter, ALightOverTheWholePictureIsMotionOnlyWithoutTheFilter) {
  for (bool filter : {false, true}) {
    Detector.SetLightChangeFilter(filter);
    Detector.FEnabled = true;
    Last = QImage();
    Detect(Room(0.4, 5));
    EXPECT_EQ(Detect(Room(1.6, 20)), !filter);
    EXPECT_EQ(Detector.LightChanged(), filter);
  }
}

// A region unlike the rest while the light comes on is motion at once, in its cell only.
TEST_F(LightChangeFilter, ARegionThatChangesDifferentlyIsMotionAtOnce) {
  Detector.SetLightChangeFilter(true);
  Detector.FEnabled = true;
  Detect(Room(0.4, 5));
  EXPECT_TRUE(Detect(Room(1.6, 20, 255)));
  EXPECT_EQ(Detector.Grid().MaxMotionCellX(), 4);
  EXPECT_EQ(Detector.Grid().MaxMotionCellY(), 4);
  for (int x = 0; x < 10; ++x) {
    for (int y = 0; y < 10; ++y) {
      if (x != 4 || y != 4) EXPECT_EQ(Detector.Grid().Cell(x, y).Fci_MotionPixelDetected, 0);
    }
  }
}

// A change that keeps its cell's mean (a new chequer) is held back for half a second after the
// light changed, and is motion again after it.
TEST_F(LightChangeFilter, AChangeTheMeansDoNotShowIsMotionOnceTheLightHasSettled) {
  Detector.SetLightChangeFilter(true);
  Detector.FEnabled = true;
  Detect(Room(0.4, 5));
  Detect(Room(1.0, 10));
  ASSERT_TRUE(Detector.LightChanged());
  EXPECT_FALSE(Detect(Room(1.0, 10, 225)));  // 40 ms after
  for (int i = 0; i < 12; ++i) Detect(Room(1.0, 10, 225));
  EXPECT_TRUE(Detect(Room(1.0, 10)));  // 560 ms after
}

}  // namespace
}  // namespace korvana
