// Detector options: grey scale, noise reduction, pixel step and the rate limit.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "capture/motion/motion_detector.h"
#include "motion_frames.h"

namespace korvana {
namespace {

using namespace motion_test;

// Only FEnabled is changed; every other option keeps the detector's own default.
TImplMotionDetector EnabledDetector() {
  TImplMotionDetector detector;
  detector.FEnabled = true;
  return detector;
}

// Resets on base, compares base with itself (no motion expected), then base with changed.
bool MotionAfterWarmUp(TImplMotionDetector& detector, const QImage& base, const QImage& changed) {
  // A null previous frame makes the call a reset on base, which never reports motion.
  EXPECT_FALSE(detector.DetectMotion(nullptr, base, 0));
  // Comparing base with itself shows the warm-up leaves nothing behind before the real comparison.
  EXPECT_FALSE(detector.DetectMotion(&base, base, 1));
  return detector.DetectMotion(&base, changed, 2);
}

TEST(MotionOptionsTest, GreyScaleComparesTheMeanOfTheThreeColours) {
  struct TCase {
    const char* Name;
    bool Grey;
    int Level;
    std::vector<TChannel> Changed;
    uint8_t Value;
    bool CompareBlue, Motion;
  };
  // Thresholds follow the rule modelled in motion_scan_test, 256 − 28 × level: level 5 gives 116
  // and level 7 gives 60. In grey mode a change of 255 to green alone averages to 85 over the
  // three colours, which is below 116 but above 60. All three colours at 117 average 117, just
  // beyond 116, while 116 is not beyond it. The blue case shows that grey mode ignores
  // FCompareBlue.
  const TCase cases[] = {
      {"green alone, grey 85", true, 5, {ch_Green}, 255, true, false},
      {"green alone, grey 85, level 7", true, 7, {ch_Green}, 255, true, true},
      {"green alone in colour", false, 5, {ch_Green}, 255, true, true},
      {"blue alone, blue switched off", true, 7, {ch_Blue}, 255, false, true},
      {"all three", true, 5, {ch_Blue, ch_Green, ch_Red}, 117, false, true},
      {"all three, just short", true, 5, {ch_Blue, ch_Green, ch_Red}, 116, false, false},
  };
  for (const TCase& c : cases) {
    TImplMotionDetector detector = EnabledDetector();
    detector.SetGreyScale(c.Grey);
    detector.Grid().ResetGlobalSensitivity(c.Level);
    detector.FCompareBlue = c.CompareBlue;
    const QImage base = Frame(64, 48);
    QImage changed = base.copy();
    for (const TChannel channel : c.Changed) SetByte(changed, 30, 20, channel, c.Value);
    EXPECT_EQ(MotionAfterWarmUp(detector, base, changed), c.Motion) << c.Name;
    // Noise reduction stays off in these cases, so the modified bitmap is needed exactly when grey
    // scale is on.
    EXPECT_EQ(detector.ModifiedBitmapNeeded(), c.Grey) << c.Name;
  }
}

TEST(MotionOptionsTest, FirstGreyComparisonIsAgainstTheUnprocessedResetFrame) {
  TImplMotionDetector detector = EnabledDetector();
  detector.SetGreyScale(true);
  const QImage blue = Frame(64, 48, QImage::Format_RGB32, 200, 0, 0);  // grey level 66
  EXPECT_FALSE(detector.DetectMotion(nullptr, blue, 0));
  // The reset keeps this frame unprocessed, so the first grey comparison sets the greyed copy (66,
  // 66, 66) against the raw (200, 0, 0), and every sampled pixel counts as changed.
  EXPECT_TRUE(detector.DetectMotion(&blue, blue, 1));
  EXPECT_EQ(detector.Grid().MotionRatio(), 1.0);
  // From here on both sides are greyed, so the same frame again shows nothing.
  EXPECT_FALSE(detector.DetectMotion(&blue, blue, 2));
}

TEST(MotionOptionsTest, NoiseReductionComparesTruncatedMeansOfThreeByThreeBlocks) {
  // Sets the blue byte of the 3 × 3 block around (cx, cy) to ring, then its centre to centre.
  auto fillBlock = [](QImage& image, int cx, int cy, uint8_t ring, uint8_t centre) {
    for (int y = cy - 1; y <= cy + 1; ++y) {
      for (int x = cx - 1; x <= cx + 1; ++x) SetByte(image, x, y, ch_Blue, ring);
    }
    SetByte(image, cx, cy, ch_Blue, centre);
  };
  struct TCase {
    const char* Name;
    std::function<void(QImage&)> Change;
    bool Motion;
  };
  // At the threshold of 116 that the 117 and 116.9 cases pin down, a lone spike of 255 averages to
  // 255 / 9 = 28 and vanishes. Row 0 lies outside the smoothed interior. In row 1 the three
  // changed neighbours above add only 3 × 255 / 9 = 85.
  const TCase cases[] = {
      {"single spike", [](QImage& f) { SetByte(f, 20, 20, ch_Blue, 255); }, false},
      {"block of 255", [&](QImage& f) { fillBlock(f, 20, 20, 255, 255); }, true},
      {"block of 117", [&](QImage& f) { fillBlock(f, 20, 20, 117, 117); }, true},
      // Mean 1052 / 9 = 116.9: truncated to 116, which is not beyond the threshold.
      {"block averaging 116.9", [&](QImage& f) { fillBlock(f, 20, 20, 117, 116); }, false},
      {"top border row",
       [](QImage& f) {
         for (int x = 0; x < f.width(); ++x) SetByte(f, x, 0, ch_Blue, 255);
       },
       false},
  };
  for (const TCase& c : cases) {
    const QImage base = Frame(64, 48);
    QImage changed = base.copy();
    c.Change(changed);
    TImplMotionDetector smoothing = EnabledDetector();
    smoothing.SetReduceVideoNoise(true);
    EXPECT_EQ(MotionAfterWarmUp(smoothing, base, changed), c.Motion) << c.Name;
    TImplMotionDetector plain = EnabledDetector();
    // Without smoothing every one of these changes is seen, so smoothing alone accounts for each
    // false result.
    EXPECT_TRUE(MotionAfterWarmUp(plain, base, changed)) << c.Name;
  }
}

TEST(MotionOptionsTest, PixelStepSamplesEveryKthRowAndColumn) {
  struct TCase {
    int X, Y;
    bool Motion;
  };
  // With step 2 on a 640 × 480 frame, only even rows and columns are sampled, and the last row and
  // column are never reached. That leaves 320 × 240 samples, with (0, 0) the first and (638, 478)
  // the last.
  const TCase cases[] = {{300, 200, true}, {301, 200, false}, {300, 201, false},
                         {638, 478, true}, {637, 478, false}, {0, 0, true}};
  TImplMotionDetector detector = EnabledDetector();
  detector.SetReduceCPULoad(2);
  EXPECT_EQ(detector.ReduceCPULoadValue(), 1u);  // taken into use at the next reset
  const QImage base = Frame(640, 480);
  // The reset takes the pending step into use.
  ASSERT_FALSE(detector.DetectMotion(nullptr, base, 0));
  EXPECT_EQ(detector.ReduceCPULoadValue(), 2u);
  for (const TCase& c : cases) {
    EXPECT_EQ(detector.DetectMotion(&base, WithByte(base, c.X, c.Y, ch_Red, 255), 1), c.Motion)
        << c.X << "," << c.Y;
    if (c.Motion) {
      // One changed sample out of 320 × 240 gives this ratio. Each case compares against base, so
      // the previous case's pixel does not carry over.
      EXPECT_EQ(detector.Grid().MotionRatio(), 1.0 / (320 * 240));
    }
  }
}

TEST(MotionOptionsTest, PixelStepBelowOneIsIgnored) {
  TImplMotionDetector detector = EnabledDetector();
  detector.SetReduceCPULoad(2);
  const QImage base = Frame(64, 48);
  ASSERT_FALSE(detector.DetectMotion(nullptr, base, 0));
  for (const int ignored : {0, -3}) {
    // Zero and negative steps are dropped: the step stays 2 and no reset is requested. Odd column
    // 11 is therefore still skipped and column 10 still sampled.
    detector.SetReduceCPULoad(ignored);
    EXPECT_EQ(detector.ReduceCPULoad(), 2u);
    EXPECT_FALSE(detector.FReset);
    EXPECT_FALSE(detector.DetectMotion(&base, WithByte(base, 11, 10, ch_Red, 255), 1));
    EXPECT_TRUE(detector.DetectMotion(&base, WithByte(base, 10, 10, ch_Red, 255), 2));
  }
}

TEST(MotionOptionsTest, LargePixelStepMovesAtMostOneCellRowPerSampledRow) {
  TImplMotionDetector detector = EnabledDetector();
  detector.SetReduceCPULoad(30);
  const QImage base = Frame(100, 100);
  ASSERT_FALSE(detector.DetectMotion(nullptr, base, 0));
  // Rows 0, 30, 60, 90 fall in cell rows 0..3; columns likewise advance one cell per sample.
  ASSERT_TRUE(detector.DetectMotion(&base, WithByte(base, 90, 90, ch_Blue, 255), 1));
  // Samples at columns 0 and 30 count in cell column 0, 60 in column 1 and 90 in column 2, because
  // a pixel counts in the cell it met before the scan steps on. Rows step before counting, so row
  // 90 is cell row 3.
  EXPECT_EQ(QPoint(detector.Grid().MaxMotionCellX(), detector.Grid().MaxMotionCellY()),
            QPoint(2, 3));
  // Cell (0, 0) took columns 0 and 30 of row 0. Cell column 3 never receives a sample.
  EXPECT_EQ(detector.Grid().Cell(0, 0).Fci_TotalMotionPixels, 2);
  EXPECT_EQ(detector.Grid().Cell(3, 0).Fci_TotalMotionPixels, 0);
}

TEST(MotionOptionsTest, MaxDetectionsPerSecondGivesTheFrameTimeInterval) {
  // The interval in 100 ns units is 10^7 / rate rounded to nearest: 6 gives 1666666.7 → 1666667.
  // The halves 2.5 (rate 4000000) and 0.5 (rate 20000000) come out as 2 and 0, and a rate of 0
  // gives 0.
  const std::pair<double, int64_t> cases[] = {{5, 2000000},  {25, 400000},   {3, 3333333},
                                              {6, 1666667},  {0, 0},         {4000000, 2},
                                              {20000000, 0}, {0.3, 33333333}};
  for (const auto& [perSecond, interval] : cases) {
    TImplMotionDetector detector;
    detector.SetMaxDetectionsPerSecond(perSecond);
    EXPECT_EQ(detector.MaxFrameTimeInterval100ns(), interval) << perSecond;
  }
  TImplMotionDetector detector;
  detector.SetMaxDetectionsPerSecond(5);
  // A negative rate is ignored, so the earlier rate and its interval stay.
  detector.SetMaxDetectionsPerSecond(-1);
  EXPECT_EQ(detector.MaxDetectionsPerSecond(), 5);
  EXPECT_EQ(detector.MaxFrameTimeInterval100ns(), 2000000);
}

TEST(MotionOptionsTest, FivePerSecondAtTwentyFiveFramesPassesEveryFifthFrame) {
  TImplMotionDetector detector = EnabledDetector();
  detector.SetMaxDetectionsPerSecond(5);
  const QImage still = Frame(64, 48);
  const QImage moved = WithByte(still, 10, 10, ch_Green, 255);
  std::vector<int> passed;
  const QImage* previous = nullptr;
  // Frames arrive 400000 apart, 25 per second, and alternate between still and moved, so any two
  // neighbours differ.
  for (int i = 0; i < 25; ++i) {
    const QImage& frame = i % 2 ? moved : still;
    const int64_t frameTime = i * 400000;
    // Frames held back by the rate limit skip DetectMotion, yet previous still advances. Each
    // passed frame is therefore compared with the frame just before it and shows motion.
    if (!detector.IsRateLimited(frameTime)) {
      passed.push_back(i);
      EXPECT_EQ(detector.DetectMotion(previous, frame, frameTime), i > 0) << i;
    }
    previous = &frame;
  }
  // Frame 0 only re-initialises, so the count starts from frame 1.
  EXPECT_EQ(passed, std::vector<int>({0, 1, 6, 11, 16, 21}));
}

TEST(MotionOptionsTest, RateLimitDoesNotHoldBackAFrameAfterAReset) {
  TImplMotionDetector detector = EnabledDetector();
  detector.SetMaxDetectionsPerSecond(5);
  const QImage frame = Frame(64, 48);
  detector.DetectMotion(nullptr, frame, 0);
  detector.DetectMotion(&frame, frame, 400000);
  // The last comparison was at 400000. 800000 falls within the 2000000 interval, while 2400000 is
  // exactly one interval later and passes.
  EXPECT_TRUE(detector.IsRateLimited(800000));
  EXPECT_FALSE(detector.IsRateLimited(2400000));
  // After Reset the next frame is let through whatever its time.
  detector.Reset();
  EXPECT_FALSE(detector.IsRateLimited(800000));
  // With no rate set and FReset cleared, nothing is held back.
  detector.SetMaxDetectionsPerSecond(0);
  detector.FReset = false;
  EXPECT_FALSE(detector.IsRateLimited(800000));
}

}  // namespace
}  // namespace korvana
