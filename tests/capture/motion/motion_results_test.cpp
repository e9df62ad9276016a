// What an analysis leaves in the grid: cell counts, ratios, the cell with most motion, the text.

#include <gtest/gtest.h>

#include "capture/motion/motion_detector.h"
#include "motion_frames.h"

namespace korvana {
namespace {

using namespace motion_test;

class MotionResultsTest : public ::testing::Test {
 protected:
  void SetUp() override { detector.FEnabled = true; }

  bool Compare(const QImage& before, const QImage& after) {
    EXPECT_FALSE(detector.DetectMotion(nullptr, before, 0));
    return detector.DetectMotion(&before, after, 1);
  }

  QPoint MaxCell() const {
    return {detector.Grid().MaxMotionCellX(), detector.Grid().MaxMotionCellY()};
  }

  TImplMotionDetector detector;
};

// On a 100 x 100 frame with 10 x 10 cells, a cell column takes its samples up to and including
// the first column past its step: column 0 is 0..11, column k is 10k+2..10k+11, the last 92..98.
// Row bands: 0..10, then 10j+1..10j+10, the last 91..98.
TEST_F(MotionResultsTest, ChangedPixelLandsInTheCellOfTheScanRule) {
  struct TCase {
    int X, Y;
    QPoint Cell;
  };
  const TCase cases[] = {{11, 0, {0, 0}},  {12, 0, {1, 0}},  {21, 5, {1, 0}},  {22, 5, {2, 0}},
                         {98, 0, {9, 0}},  {0, 10, {0, 0}},  {0, 11, {0, 1}},  {50, 98, {4, 9}},
                         {51, 20, {4, 1}}, {52, 21, {5, 2}}, {92, 91, {9, 9}}, {91, 90, {8, 8}}};
  const QImage base = Frame(100, 100);
  for (const TCase& c : cases) {
    ASSERT_TRUE(Compare(base, WithByte(base, c.X, c.Y, ch_Blue, 255))) << c.X << "," << c.Y;
    EXPECT_EQ(MaxCell(), c.Cell) << c.X << "," << c.Y;
    EXPECT_EQ(detector.Grid().Cell(c.Cell.x(), c.Cell.y()).Fci_MotionPixelDetected, 1);
  }
  const TMotionGrid& grid = detector.Grid();
  EXPECT_EQ(grid.Cell(0, 0).Fci_TotalMotionPixels, 12 * 11);
  EXPECT_EQ(grid.Cell(1, 1).Fci_TotalMotionPixels, 10 * 10);
  EXPECT_EQ(grid.Cell(9, 9).Fci_TotalMotionPixels, 7 * 8);
}

TEST_F(MotionResultsTest, KnownChangeRendersAsExactText) {
  const QImage base = Frame(100, 100);
  QImage changed = base.copy();
  for (int i = 0; i < 38; ++i) SetByte(changed, 22 + i % 10, i / 10, ch_Red, 200);
  ASSERT_TRUE(Compare(base, changed));
  const TMotionGrid& grid = detector.Grid();
  EXPECT_EQ(grid.MotionRatio(), 38.0 / (99 * 99));
  EXPECT_EQ(MaxCell(), QPoint(2, 0));
  EXPECT_EQ(grid.GetCellMotionRatio(2, 0), 0.3455);  // 38 / 110 to four places
  EXPECT_EQ(grid.GetCellMotionRatio(3, 0), 0);
  EXPECT_EQ(grid.Get2DTextMotion(),
            ". . 3 . . . . . . . \r\n" + QString(". . . . . . . . . . \r\n").repeated(9));
}

TEST_F(MotionResultsTest, CellRatioDigitRoundsHalvesToEvenAndStopsAtNine) {
  struct TCase {
    int Width, Changed;
    double Ratio;
    const char* Text;
  };
  // A 1 x 1 grid on a frame two rows high samples Width - 1 pixels of the top row.
  const TCase cases[] = {{5, 1, 0.25, "2 \r\n"},  {5, 3, 0.75, "8 \r\n"}, {5, 4, 1.0, "9 \r\n"},
                         {26, 1, 0.04, "0 \r\n"}, {5, 0, 0.0, ". \r\n"},  {21, 1, 0.05, "0 \r\n"},
                         {21, 3, 0.15, "2 \r\n"}};
  detector.SetGridSize(1, 1);
  for (const TCase& c : cases) {
    const QImage base = Frame(c.Width, 2);
    QImage changed = base.copy();
    for (int x = 0; x < c.Changed; ++x) SetByte(changed, x, 0, ch_Green, 255);
    EXPECT_EQ(Compare(base, changed), c.Changed > 0);
    EXPECT_EQ(detector.Grid().GetCellMotionRatio(0, 0), c.Ratio) << c.Width << "/" << c.Changed;
    EXPECT_EQ(detector.Grid().Get2DTextMotion(), c.Text) << c.Width << "/" << c.Changed;
  }
}

TEST_F(MotionResultsTest, MostMotionTiesKeepTheFirstCellInRowOrder) {
  const QImage base = Frame(100, 100);
  QImage tie = base.copy();
  SetByte(tie, 55, 0, ch_Blue, 255);   // cell (5, 0)
  SetByte(tie, 25, 15, ch_Blue, 255);  // cell (2, 1)
  ASSERT_TRUE(Compare(base, tie));
  EXPECT_EQ(MaxCell(), QPoint(5, 0));

  QImage more = tie.copy();
  SetByte(more, 26, 15, ch_Blue, 255);
  ASSERT_TRUE(Compare(base, more));
  EXPECT_EQ(MaxCell(), QPoint(2, 1));

  // A comparison without change clears the previous results.
  EXPECT_FALSE(detector.DetectMotion(&base, base, 2));
  EXPECT_EQ(MaxCell(), QPoint(0, 0));
  EXPECT_EQ(detector.Grid().MotionRatio(), 0);
  EXPECT_EQ(detector.Grid().Cell(2, 1).Fci_MotionPixelDetected, 0);
}

TEST_F(MotionResultsTest, ChangeBelowOneThousandthStillDetectsWithItsExactRatio) {
  const QImage base = Frame(640, 480);
  QImage changed = base.copy();
  for (int y = 100; y < 117; ++y) {
    for (int x = 100; x < 118; ++x) SetByte(changed, x, y, ch_Blue, 255);
  }
  ASSERT_TRUE(Compare(base, changed));
  EXPECT_EQ(detector.Grid().MotionRatio(), 306.0 / (639 * 479));
  EXPECT_LT(detector.Grid().MotionRatio(), 0.001);
}

TEST_F(MotionResultsTest, SwitchedOffCellsAreNotSampledButOthersStillAre) {
  detector.Grid().SetGridString("0000000000 " + QString("5555555555 ").repeated(9));
  const QImage base = Frame(100, 100);
  QImage changed = base.copy();
  SetByte(changed, 5, 5, ch_Blue, 255);   // top row of cells, switched off
  SetByte(changed, 5, 50, ch_Blue, 255);  // cell (0, 4)
  ASSERT_TRUE(Compare(base, changed));
  EXPECT_EQ(detector.Grid().Cell(0, 0).Fci_TotalMotionPixels, 0);
  EXPECT_EQ(detector.Grid().MotionRatio(), 1.0 / (99 * 99 - 99 * 11));
  EXPECT_EQ(MaxCell(), QPoint(0, 4));
}

}  // namespace
}  // namespace korvana
