/*
 * Tests the frame-difference motion detector: a call without a usable previous frame only primes
 * it, and the next call with a matching frame compares the two. The comparison counts a pixel when
 * one compared colour byte differs by more than its cell's threshold, and it skips the last row
 * and column. The tests also cover channel selection, an all-off grid, unsupported pixel depths
 * and a disabled detector. Several events set FReset, after which one call primes again without
 * touching the grid's last results: a missing or mismatched frame, Reset(), an option setter, and
 * a grid size request, which is applied at the start of the next analysis.
 */
#include "capture/motion/motion_detector.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "motion_frames.h"

namespace korvana {
namespace {

using namespace motion_test;

// 400000 units of 100 ns are 40 ms, one frame at 25 frames a second.
constexpr int64_t kFrameTime25fps = 400000;

class MotionDetectorTest : public ::testing::Test {
 protected:
  // A disabled detector reports no motion, as the depth test shows, so every fixture test starts
  // enabled.
  void SetUp() override { detector.FEnabled = true; }

  // The first frame only re-initialises; the second is compared with it.
  bool Compare(const QImage& before, const QImage& after) {
    // Primes the detector, so the compare that follows has a previous frame of the same size and
    // depth.
    EXPECT_FALSE(detector.DetectMotion(nullptr, before, 0));
    return detector.DetectMotion(&before, after, kFrameTime25fps);
  }

  const TMotionGrid& grid() const { return detector.Grid(); }

  TImplMotionDetector detector;
};

// The string has ten rows of ten fives with blanks between them and none at the end, 109
// characters in all. A reset is pending before any frame has been seen.
TEST_F(MotionDetectorTest, StartsWithTenByTenGridAtLevelFiveAndAPendingReset) {
  EXPECT_EQ(grid().GridXSize(), 10);
  EXPECT_EQ(grid().GridYSize(), 10);
  EXPECT_EQ(grid().GridString(), QString("5555555555 ").repeated(10).chopped(1));
  EXPECT_TRUE(detector.FReset);
  EXPECT_EQ(detector.FLatestFrameTime, -1);
  EXPECT_EQ(detector.ReduceCPULoad(), 1u);
}

TEST_F(MotionDetectorTest, SingleByteChangeCountsOnlyBeyondTheThreshold) {
  struct TCase {
    TChannel Channel;
    uint8_t Before, After;
    bool Motion;
  };
  // Level 5 gives a threshold of 116 (256 - 28 * 5, as in the grid test), so a byte change of 117
  // counts and 116 does not, whether the byte rises or falls. For example 200 to 83 is 117.
  const TCase cases[] = {
      {ch_Blue, 0, 117, true},   {ch_Blue, 0, 116, false},  {ch_Blue, 200, 83, true},
      {ch_Blue, 200, 84, false}, {ch_Green, 10, 127, true}, {ch_Green, 10, 126, false},
      {ch_Red, 255, 138, true},  {ch_Red, 255, 139, false},
  };
  // Two four-byte formats and one three-byte format; Frame writes blue, green and red as the first
  // three bytes of each pixel in all of them.
  const QImage::Format formats[] = {QImage::Format_RGB32, QImage::Format_ARGB32,
                                    QImage::Format_BGR888};
  for (const QImage::Format format : formats) {
    for (const TCase& c : cases) {
      // A fresh detector per case, so results from an earlier case cannot carry over.
      TImplMotionDetector fresh;
      fresh.FEnabled = true;
      QImage before = Frame(640, 480, format);
      SetByte(before, 300, 200, c.Channel, c.Before);
      const QImage after = WithByte(before, 300, 200, c.Channel, c.After);
      ASSERT_FALSE(fresh.DetectMotion(nullptr, before, 0));
      const std::string name = std::to_string(format) + "/" + std::to_string(c.Channel) + "/" +
                               std::to_string(c.Before) + "->" + std::to_string(c.After);
      EXPECT_EQ(fresh.DetectMotion(&before, after, 1), c.Motion) << name;
      const TMotionGrid& g = fresh.Grid();
      // One pixel out of 639 * 479 sampled pixels, because the last column and row are skipped.
      // The pixel at (300, 200) lies in cell (4, 4): 300 / 64 is 4 and 200 / 48 is 4.
      EXPECT_EQ(g.MotionRatio(), c.Motion ? 1.0 / (639 * 479) : 0.0) << name;
      EXPECT_EQ(g.MaxMotionCellX(), c.Motion ? 4 : 0) << name;
      EXPECT_EQ(g.MaxMotionCellY(), c.Motion ? 4 : 0) << name;
    }
  }
}

TEST_F(MotionDetectorTest, LastRowAndLastColumnAreNeverSampled) {
  // Every pixel of the last column and of the last row changes to 255, and none of them is
  // sampled.
  const QImage before = Frame(640, 480);
  QImage edges = before.copy();
  for (int y = 0; y < 480; ++y) SetByte(edges, 639, y, ch_Blue, 255);
  for (int x = 0; x < 640; ++x) SetByte(edges, x, 479, ch_Red, 255);
  EXPECT_FALSE(Compare(before, edges));
  EXPECT_EQ(grid().MotionRatio(), 0);

  // The pixel just inside both edges is the last one sampled.
  EXPECT_TRUE(Compare(before, WithByte(before, 638, 478, ch_Blue, 255)));
  // In a 640 by 480 frame, (638, 478) lies in cell (9, 9).
  EXPECT_EQ(QPoint(grid().MaxMotionCellX(), grid().MaxMotionCellY()), QPoint(9, 9));
}

TEST_F(MotionDetectorTest, OnlyComparedChannelsCount) {
  struct TCase {
    TChannel Changed;
    bool Blue, Green, Red, Motion;
  };
  const TCase cases[] = {
      {ch_Blue, false, true, true, false},   {ch_Blue, true, false, false, true},
      {ch_Green, true, false, true, false},  {ch_Green, false, true, false, true},
      {ch_Red, true, true, false, false},    {ch_Red, false, false, true, true},
      {ch_Blue, false, false, false, false},
  };
  // The detector is primed once, and every case compares the same before frame with a frame whose
  // one byte at (5, 5) is set to 255. The result follows only from whether the changed channel is
  // switched on; with all three channels off, the last case finds nothing.
  const QImage before = Frame(64, 48);
  ASSERT_FALSE(detector.DetectMotion(nullptr, before, 0));
  for (const TCase& c : cases) {
    detector.FCompareBlue = c.Blue;
    detector.FCompareGreen = c.Green;
    detector.FCompareRed = c.Red;
    // Channel switches take effect with the next frame, without a reset.
    ASSERT_FALSE(detector.FReset);
    EXPECT_EQ(detector.DetectMotion(&before, WithByte(before, 5, 5, c.Changed, 255), 1), c.Motion)
        << c.Changed << c.Blue << c.Green << c.Red;
  }
}

// Level 0 gives a threshold of 256, which no byte difference can exceed, so even black against
// white counts no pixel.
TEST_F(MotionDetectorTest, AllCellsOffNeverDetect) {
  detector.Grid().ResetGlobalSensitivity(0);
  const QImage black = Frame(64, 48);
  const QImage white = Frame(64, 48, QImage::Format_RGB32, 255, 255, 255);
  EXPECT_FALSE(Compare(black, white));
  EXPECT_EQ(grid().MotionRatio(), 0);
  EXPECT_EQ(grid().Cell(0, 0).Fci_TotalMotionPixels, 0);
  EXPECT_EQ(grid().Get2DTextMotion(), QString(". . . . . . . . . . \r\n").repeated(10));
}

// For 8, 16 and 64 bits a pixel the detector finds nothing, even on a second call with the same
// pair of frames. The RGB32 compare that follows shows the detector itself still works until
// FEnabled is cleared.
TEST_F(MotionDetectorTest, OtherPixelDepthsAndADisabledDetectorGiveNoMotion) {
  const QImage::Format formats[] = {QImage::Format_Grayscale8, QImage::Format_RGB16,
                                    QImage::Format_RGBX64};
  for (const QImage::Format format : formats) {
    QImage before(64, 48, format);
    before.fill(Qt::black);
    QImage after(64, 48, format);
    after.fill(Qt::white);
    EXPECT_FALSE(detector.DetectMotion(&before, after, 1)) << format;
    EXPECT_FALSE(detector.DetectMotion(&before, after, 2)) << format;
  }
  const QImage before = Frame(64, 48);
  const QImage after = WithByte(before, 5, 5, ch_Blue, 255);
  EXPECT_TRUE(Compare(before, after));
  detector.FEnabled = false;
  EXPECT_FALSE(detector.DetectMotion(&before, after, 3));
  EXPECT_FALSE(detector.DetectMotion(&before, QImage(), 3));
}

// After each priming compare, the call under test primes again instead of comparing. It returns
// false, clears FLatestFrameTime and FReset, and leaves the ratio and the motion text of the
// earlier compare as they were.
TEST_F(MotionDetectorTest, ResetFramesAreNeverComparedAndKeepThePreviousResults) {
  const QImage before = Frame(64, 48);
  const QImage after = WithByte(before, 5, 5, ch_Blue, 255);
  ASSERT_TRUE(Compare(before, after));
  EXPECT_EQ(detector.FLatestFrameTime, kFrameTime25fps);
  const double ratio = grid().MotionRatio();
  const QString text = grid().Get2DTextMotion();

  // These differ from after by one column, one row, or a 3-byte instead of a 4-byte pixel.
  const QImage wider = Frame(65, 48);
  const QImage taller = Frame(64, 49);
  const QImage deeper = Frame(64, 48, QImage::Format_BGR888);
  const QImage none;
  const std::vector<std::pair<const char*, std::function<bool()>>> resets = {
      {"missing old frame", [&] { return detector.DetectMotion(nullptr, after, 7); }},
      {"empty old frame", [&] { return detector.DetectMotion(&none, after, 7); }},
      {"wider frame", [&] { return detector.DetectMotion(&after, wider, 7); }},
      {"taller frame", [&] { return detector.DetectMotion(&after, taller, 7); }},
      {"other pixel size", [&] { return detector.DetectMotion(&after, deeper, 7); }},
      {"Reset()",
       [&] {
         detector.Reset();
         return detector.DetectMotion(&before, after, 7);
       }},
  };
  for (const auto& [name, analyse] : resets) {
    ASSERT_TRUE(Compare(before, after)) << name;
    EXPECT_FALSE(analyse()) << name;
    EXPECT_EQ(detector.FLatestFrameTime, -1) << name;
    EXPECT_FALSE(detector.FReset) << name;
    EXPECT_EQ(grid().MotionRatio(), ratio) << name;
    EXPECT_EQ(grid().Get2DTextMotion(), text) << name;
  }
}

// Each setter sets FReset, so the next call only primes and the call after it compares, finding
// the change at (5, 5).
TEST_F(MotionDetectorTest, OptionChangesResetTheDetector) {
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"grey scale", [&] { detector.SetGreyScale(false); }},
      {"noise reduction", [&] { detector.SetReduceVideoNoise(false); }},
      {"pixel step", [&] { detector.SetReduceCPULoad(1); }},
      {"grid size", [&] { detector.SetGridSize(10, 11); }},
  };
  const QImage before = Frame(64, 48);
  const QImage after = WithByte(before, 5, 5, ch_Blue, 255);
  for (const auto& [name, change] : changes) {
    ASSERT_TRUE(Compare(before, after)) << name;
    change();
    EXPECT_TRUE(detector.FReset) << name;
    EXPECT_FALSE(detector.DetectMotion(&before, after, 9)) << name;
    EXPECT_TRUE(detector.DetectMotion(&before, after, 10)) << name;
  }
}

// The requested counts are stored as given, while the grid clamps each side to 1..1000 and takes
// anything outside as 1, so 0 by 2000 becomes a 1 by 1 grid.
TEST_F(MotionDetectorTest, GridSizeIsStoredAsRequestedAndAppliedOnlyWhenItChanges) {
  detector.SetGridSize(0, 2000);
  EXPECT_EQ(detector.MotionDetectorXGridCount(), 0);
  EXPECT_EQ(detector.MotionDetectorYGridCount(), 2000);
  EXPECT_EQ(grid().GridXSize(), 1);
  EXPECT_EQ(grid().GridYSize(), 1);
  EXPECT_EQ(grid().GridString(), "5");

  // The same request a second time is compared with the stored one and ignored. Neither a reset
  // nor a rebuild happens, so the level 8 set by hand survives.
  detector.Grid().SetCellSensitivity(0, 0, 8);
  detector.FReset = false;
  detector.SetGridSize(0, 2000);
  EXPECT_FALSE(detector.FReset);
  EXPECT_EQ(grid().GridString(), "8");
}

// A request waiting in FGridSizeRequest leaves the grid at 10 wide until the next analysis. That
// analysis applies the 4 by 3 grid and resets, so it finds nothing, and the call after it compares
// on the new grid. Pixel (5, 5) falls into cell (0, 0), the 16 by 16 top-left cell.
TEST_F(MotionDetectorTest, WaitingGridSizeRequestIsAppliedBeforeTheNextAnalysis) {
  const QImage before = Frame(64, 48);
  const QImage after = WithByte(before, 5, 5, ch_Blue, 255);
  ASSERT_TRUE(Compare(before, after));
  detector.FGridSizeRequest = QPoint(4, 3);
  detector.FGridSizeRequested = true;
  EXPECT_EQ(grid().GridXSize(), 10);
  EXPECT_FALSE(detector.DetectMotion(&before, after, 1));
  EXPECT_FALSE(detector.FGridSizeRequested);
  EXPECT_EQ(grid().GridXSize(), 4);
  EXPECT_EQ(grid().GridYSize(), 3);
  EXPECT_TRUE(detector.DetectMotion(&before, after, 2));
  EXPECT_EQ(grid().Get2DTextMotion(), "0 . . . \r\n. . . . \r\n. . . . \r\n");
}

}  // namespace
}  // namespace korvana
