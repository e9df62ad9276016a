/*
 * Tests the motion grid, which holds one sensitivity digit 0-9 per cell and keeps them as a string
 * of rows separated by single blanks. Each digit maps to a per-cell byte threshold of 256 - 28 *
 * digit, and 0 switches the cell off. A string is accepted only when its leading part has exactly
 * the grid's layout, and a refused string leaves the old digits and string alone. Resizing clamps
 * the sides, and FindSteps divides a frame into cells by rounding half to even, letting the last
 * column and row end at the frame's edges. The remaining tests cover the text views, the results
 * before any analysis, and the rounding itself.
 */
#include "capture/motion/motion_grid.h"

#include <gtest/gtest.h>

#include <QPoint>
#include <cstring>
#include <vector>

namespace korvana {
namespace {

// Ten rows of ten fives, each followed by a blank, 110 characters. A grid that builds its own
// string leaves out the final blank, giving 109.
const QString kDesignTimeGrid = QString("5555555555 ").repeated(10);

// Builds a w by h grid with every cell at level.
TMotionGrid GridOf(int w, int h, int level) {
  TMotionGrid grid;
  grid.ResizeGrid(w, h, level);
  return grid;
}

// Returns -1 and records a failure when the cell is outside the grid.
int Digit(const TMotionGrid& grid, int x, int y) {
  int value = -1;
  EXPECT_TRUE(grid.GetCellSensitivity(x, y, value));
  return value;
}

// A 10 by 10 grid string whose digit at column x, row y is (x + y) % 10.
QString DiagonalGrid() {
  // Row y starts at index 11 * y; row 1, for example, is "1234567890". The rows are joined by
  // blanks with none at the end, 109 characters in all.
  QString text;
  for (int y = 0; y < 10; ++y) {
    if (y > 0) text += ' ';
    for (int x = 0; x < 10; ++x) text += QChar('0' + (x + y) % 10);
  }
  return text;
}

TEST(MotionGridTest, FreshGridHoldsLevelDigitsWithoutTrailingBlank) {
  const TMotionGrid grid = GridOf(10, 10, 5);
  EXPECT_EQ(grid.GridString(), kDesignTimeGrid.left(109));
  EXPECT_TRUE(grid.IsValid());
  EXPECT_EQ(grid.GridXSize(), 10);
  EXPECT_EQ(grid.GridYBound(), 9);
  // Level 5 gives 256 - 28 * 5 = 116.
  EXPECT_EQ(grid.Cell(9, 9).Fci_Sensitivity_0_256, 116);
  EXPECT_FALSE(grid.StepsFound());
}

TEST(MotionGridTest, DesignTimeStringIsKeptWithItsTrailingBlank) {
  TMotionGrid grid = GridOf(10, 10, 3);
  grid.SetGridString(kDesignTimeGrid);
  EXPECT_TRUE(grid.IsValid());
  EXPECT_EQ(grid.GridString(), kDesignTimeGrid);
  EXPECT_EQ(grid.GridString().size(), 110);
  EXPECT_EQ(Digit(grid, 0, 0), 5);
}

TEST(MotionGridTest, DigitsGoToTheirCellsWithMatchingThresholds) {
  TMotionGrid grid = GridOf(10, 10, 5);
  grid.SetGridString(DiagonalGrid());
  ASSERT_TRUE(grid.IsValid());
  // Each step is 256 - 28 * digit: 0 gives 256, which no byte difference exceeds, and 9 gives 4.
  const int thresholds[] = {256, 228, 200, 172, 144, 116, 88, 60, 32, 4};
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) {
      const int digit = (x + y) % 10;
      EXPECT_EQ(grid.Cell(x, y).Fci_Grid_0_9, digit);
      EXPECT_EQ(grid.Cell(x, y).Fci_Sensitivity_0_256, thresholds[digit]);
    }
  }
}

// Text after a complete grid is kept verbatim in the string; the digits are read from the leading
// grid only.
TEST(MotionGridTest, ExtraTextAfterAValidGridIsStoredWhole) {
  TMotionGrid grid = GridOf(10, 10, 5);
  const QString value = DiagonalGrid() + "  and more text\t";
  grid.SetGridString(value);
  EXPECT_TRUE(grid.IsValid());
  EXPECT_EQ(grid.GridString(), value);
  EXPECT_EQ(Digit(grid, 3, 4), 7);
}

TEST(MotionGridTest, RefusedStringsKeepThePreviousGrid) {
  const QString valid = DiagonalGrid();
  // Swaps the one character at position. Index 25 is row 2, column 3; index 21 is the blank after
  // row 1; index 108 is the last digit. Removing index 10 drops the first blank, and the appended
  // "0" keeps the length at 109. Inserting at 5 makes row 0 eleven digits long.
  auto replaced = [&](int position, const char* text) {
    return QString(valid).replace(position, 1, QString(text));
  };
  const std::vector<std::pair<const char*, QString>> cases = {
      {"letter instead of a digit", replaced(25, "A")},
      {"missing blank", QString(valid).remove(10, 1) + "0"},
      {"leading blank", " " + valid},
      {"comma instead of blank", replaced(21, ",")},
      {"too short", valid.left(108)},
      {"empty", QString()},
      {"control character last", replaced(108, "\t")},
      {"one row too long", QString(valid).insert(5, "5")},
  };
  // Cell (2, 3) is set to 9, and that rebuilds the string, so a refused value must keep both the
  // changed digit and the rebuilt string.
  for (const auto& [name, value] : cases) {
    TMotionGrid grid = GridOf(10, 10, 5);
    grid.SetGridString(kDesignTimeGrid);
    grid.SetCellSensitivity(2, 3, 9);
    const QString before = grid.GridString();
    grid.SetGridString(value);
    EXPECT_FALSE(grid.IsValid()) << name;
    EXPECT_EQ(grid.GridString(), before) << name;
    EXPECT_EQ(Digit(grid, 2, 3), 9) << name;
    EXPECT_EQ(Digit(grid, 0, 0), 5) << name;
  }
}

// With 3 by 2, a trailing blank is optional, but the blanks must split rows of exactly three. With
// 1 by 1, anything may follow the digit, but nothing may come before it.
TEST(MotionGridTest, ValidationFollowsTheGridSize) {
  TMotionGrid grid = GridOf(3, 2, 1);
  EXPECT_TRUE(grid.IsGridValid("123 456"));
  EXPECT_TRUE(grid.IsGridValid("123 456 "));
  EXPECT_FALSE(grid.IsGridValid("123456 "));
  EXPECT_FALSE(grid.IsGridValid("1234 56"));
  grid.ResizeGrid(1, 1, 0);
  EXPECT_TRUE(grid.IsGridValid("7"));
  EXPECT_TRUE(grid.IsGridValid("7xyz"));
  EXPECT_FALSE(grid.IsGridValid(" 7"));
}

// 10 is out of range, so even the trailing blank of the design-time string stays.
TEST(MotionGridTest, ResetGlobalSensitivityAboveNineChangesNothing) {
  TMotionGrid grid = GridOf(10, 10, 5);
  grid.SetGridString(kDesignTimeGrid);
  grid.ResetGlobalSensitivity(10);
  EXPECT_EQ(grid.GridString(), kDesignTimeGrid);
  EXPECT_EQ(Digit(grid, 4, 4), 5);
}

// -1 sets no digit but rebuilds the string from the kept digits. That replaces the refused text,
// makes the grid valid again and drops the trailing blank.
TEST(MotionGridTest, ResetGlobalSensitivityBelowZeroOnlyRebuildsTheString) {
  TMotionGrid grid = GridOf(10, 10, 5);
  grid.SetGridString(kDesignTimeGrid);
  grid.SetGridString("not a grid");
  ASSERT_FALSE(grid.IsValid());
  grid.ResetGlobalSensitivity(-1);
  EXPECT_TRUE(grid.IsValid());
  EXPECT_EQ(grid.GridString(), kDesignTimeGrid.left(109));
  EXPECT_EQ(Digit(grid, 4, 4), 5);
}

TEST(MotionGridTest, ResetGlobalSensitivitySetsEveryCell) {
  TMotionGrid grid = GridOf(3, 2, 5);
  grid.ResetGlobalSensitivity(0);
  EXPECT_EQ(grid.GridString(), "000 000");
  EXPECT_EQ(grid.Cell(2, 1).Fci_Sensitivity_0_256, 256);
  grid.ResetGlobalSensitivity(9);
  EXPECT_EQ(grid.GridString(), "999 999");
}

TEST(MotionGridTest, GlobalIncreaseOrDecreaseSwitchesCellsOffPastEitherEnd) {
  struct TCase {
    int Change;
    const char* Before;
    const char* After;
  };
  // Cells at 0 stay off, 9 is never raised and 1 is never lowered, while any other result outside
  // 1..9 switches the cell off. With +3, 7 becomes 10 and goes off; with -3, 3 becomes 0. With
  // +100, every digit from 1 to 8 passes 9 and goes off, and only 9 stays.
  const TCase cases[] = {
      {3, "0579612", "0809945"},   // 7+3 is past 9 and goes off; 9 is not raised
      {-3, "0159234", "0126001"},  // 1 is not lowered; 2 and 3 go off
      {1, "0123456789", "0234567899"}, {-1, "0123456789", "0112345678"},
      {0, "0123456789", "0123456789"}, {100, "0123456789", "0000000009"},
  };
  for (const TCase& c : cases) {
    const int width = int(strlen(c.Before));
    TMotionGrid grid = GridOf(width, 1, 5);
    grid.SetGridString(c.Before);
    ASSERT_TRUE(grid.IsValid()) << c.Before;
    grid.GloballyIncOrDecSensitivity(c.Change);
    EXPECT_EQ(grid.GridString(), c.After) << c.Before << " " << c.Change;
  }
}

// A refused level still rebuilds the string, which drops "tail". SetInternalGridValue changes only
// the threshold, 256 - 28 * 8 = 32, and leaves the string showing 5. A failed read leaves the
// output untouched.
TEST(MotionGridTest, CellSensitivityIsCheckedAndAlwaysRebuildsTheString) {
  TMotionGrid grid = GridOf(3, 2, 5);
  grid.SetGridString("555 555 tail");
  EXPECT_FALSE(grid.SetCellSensitivity(0, 0, 10));
  EXPECT_EQ(grid.GridString(), "555 555");
  EXPECT_TRUE(grid.SetCellSensitivity(2, 1, 0));
  EXPECT_EQ(grid.GridString(), "555 550");
  EXPECT_FALSE(grid.SetCellSensitivity(3, 0, 1));
  EXPECT_FALSE(grid.SetCellSensitivity(0, -1, 1));

  EXPECT_TRUE(grid.SetInternalGridValue(0, 0, 8));
  EXPECT_EQ(grid.GridString(), "555 550");
  EXPECT_EQ(grid.Cell(0, 0).Fci_Sensitivity_0_256, 32);
  EXPECT_FALSE(grid.SetInternalGridValue(0, 0, -1));

  int value = 42;
  EXPECT_FALSE(grid.GetCellSensitivity(0, 2, value));
  EXPECT_EQ(value, 42);
}

TEST(MotionGridTest, ResizeClampsEachSizeToOneUpToAThousand) {
  struct TCase {
    int W, H, ExpectedW, ExpectedH;
  };
  // A side outside 1..1000 becomes 1 rather than the nearer bound, so 1001 and 2000 both give 1.
  // The string then has w * h digits and h - 1 blanks, and XtStep holds one step per column.
  const TCase cases[] = {{0, 2000, 1, 1}, {1000, 1000, 1000, 1000}, {-5, 3, 1, 3}, {1001, 7, 1, 7},
                         {4, 0, 4, 1},    {2, 999, 2, 999}};
  for (const TCase& c : cases) {
    TMotionGrid grid = GridOf(10, 10, 5);
    grid.ResizeGrid(c.W, c.H, 7);
    EXPECT_EQ(grid.GridXSize(), c.ExpectedW) << c.W << "x" << c.H;
    EXPECT_EQ(grid.GridYSize(), c.ExpectedH) << c.W << "x" << c.H;
    EXPECT_EQ(grid.GridXBound(), c.ExpectedW - 1);
    EXPECT_EQ(grid.GridString().size(), c.ExpectedW * c.ExpectedH + c.ExpectedH - 1);
    EXPECT_EQ(Digit(grid, c.ExpectedW - 1, c.ExpectedH - 1), 7);
    EXPECT_EQ(grid.XtStep().size(), size_t(c.ExpectedW));
  }
}

// The same size keeps both the digits and the trailing blank. Another size refills every cell with
// the new level and rebuilds the string without the trailing blank.
TEST(MotionGridTest, ResizeToTheSameSizeKeepsTheDigits) {
  TMotionGrid grid = GridOf(10, 10, 5);
  grid.SetGridString(DiagonalGrid() + " ");
  grid.ResizeGrid(10, 10, 1);
  EXPECT_EQ(grid.GridString(), DiagonalGrid() + " ");
  grid.ResizeGrid(10, 9, 1);
  EXPECT_EQ(Digit(grid, 9, 8), 1);
  EXPECT_EQ(grid.GridString(), QString("1111111111 ").repeated(9).chopped(1));
}

TEST(MotionGridTest, FindStepsRoundsCellSizesHalvesToEvenAndEndsAtTheFrameEdge) {
  struct TCase {
    int FrameW, FrameH, GridW, GridH, CellW, CellH, LastW, LastH;
  };
  // Cell size is frame / grid rounded half to even, and the last step is the frame edge. For 176
  // by 144, 17.6 rounds to 18 and 14.4 to 14, so the last cells are 176 - 9 * 18 = 14 and 144 - 9
  // * 14 = 18. For 25 by 35, 2.5 rounds to 2 and 3.5 to 4, giving 7 and 35 - 36 = -1.
  const TCase cases[] = {
      {640, 480, 10, 10, 64, 48, 64, 48}, {176, 144, 10, 10, 18, 14, 14, 18},
      {25, 35, 10, 10, 2, 4, 7, -1},      {45, 15, 10, 10, 4, 2, 9, -3},
      {4, 4, 10, 10, 0, 0, 4, 4},         {1920, 1080, 1, 1, 1920, 1080, 1920, 1080},
  };
  for (const TCase& c : cases) {
    TMotionGrid grid = GridOf(c.GridW, c.GridH, 5);
    grid.FindSteps(c.FrameW, c.FrameH);
    ASSERT_TRUE(grid.StepsFound());
    int w = 0, h = 0;
    ASSERT_TRUE(grid.GetCellSize(w, h));
    EXPECT_EQ(w, c.CellW) << c.FrameW << "x" << c.FrameH;
    EXPECT_EQ(h, c.CellH) << c.FrameW << "x" << c.FrameH;
    const auto& xt = grid.XtStep();
    const auto& yt = grid.YtStep();
    EXPECT_EQ(xt.back(), c.FrameW);
    EXPECT_EQ(yt.back(), c.FrameH);
    // The last cell's size is the edge minus the step before it, or the whole edge for a single
    // cell.
    const int lastW = xt.back() - (c.GridW > 1 ? xt[c.GridW - 2] : 0);
    const int lastH = yt.back() - (c.GridH > 1 ? yt[c.GridH - 2] : 0);
    EXPECT_EQ(lastW, c.LastW) << c.FrameW << "x" << c.FrameH;
    EXPECT_EQ(lastH, c.LastH) << c.FrameW << "x" << c.FrameH;
    for (int i = 0; i + 1 < c.GridW; ++i) EXPECT_EQ(xt[i], c.CellW * (i + 1));
  }
}

// An empty frame after a good one clears StepsFound, and the getters then fail without writing
// their outputs.
TEST(MotionGridTest, FindStepsRefusesAnEmptyFrame) {
  TMotionGrid grid = GridOf(10, 10, 5);
  grid.FindSteps(640, 480);
  grid.FindSteps(0, 480);
  EXPECT_FALSE(grid.StepsFound());
  int w = -7, h = -7;
  EXPECT_FALSE(grid.GetCellSize(w, h));
  EXPECT_FALSE(grid.GetCellLocation(0, 0, w, h));
  EXPECT_EQ(w, -7);
}

TEST(MotionGridTest, CellLocationIsTheTopLeftCornerCountedBackFromTheStep) {
  TMotionGrid grid = GridOf(10, 10, 5);
  grid.FindSteps(176, 144);
  int x = -1, y = -1;
  ASSERT_TRUE(grid.GetCellLocation(0, 0, x, y));
  EXPECT_EQ(QPoint(x, y), QPoint(0, 0));
  ASSERT_TRUE(grid.GetCellLocation(3, 2, x, y));
  // The step of the cell minus one cell size: for column 3, 4 * 18 - 18 = 54; for row 2, 3 * 14 -
  // 14 = 28.
  EXPECT_EQ(QPoint(x, y), QPoint(54, 28));
  // The last column and row are counted back from the frame's edges.
  ASSERT_TRUE(grid.GetCellLocation(9, 9, x, y));
  // The last cell is placed one full cell size back from the edge, 18 and 14, not its own
  // remaining width of 14 and height of 18.
  EXPECT_EQ(QPoint(x, y), QPoint(176 - 18, 144 - 14));
  EXPECT_FALSE(grid.GetCellLocation(10, 0, x, y));
  EXPECT_FALSE(grid.GetCellLocation(0, -1, x, y));
}

TEST(MotionGridTest, CellLocationLeavesOutputsAloneWhenCellsHaveNoPixels) {
  TMotionGrid grid = GridOf(10, 10, 5);
  // Every cell size rounds to 0 here, and the call still succeeds but writes nothing.
  grid.FindSteps(4, 4);
  int x = -1, y = -1;
  EXPECT_TRUE(grid.GetCellLocation(9, 9, x, y));
  EXPECT_EQ(QPoint(x, y), QPoint(-1, -1));
}

TEST(MotionGridTest, TextGridShowsDotsForSwitchedOffCells) {
  TMotionGrid grid = GridOf(10, 10, 5);
  // Digits are separated by blanks, each row ends with CR LF, level 0 shows as a dot, and text
  // after the grid is ignored.
  EXPECT_EQ(grid.Get2DTextGrid(), QString("5 5 5 5 5 5 5 5 5 5\r\n").repeated(10));
  grid.ResizeGrid(4, 2, 5);
  grid.SetGridString("0123 9050 trailing");
  EXPECT_EQ(grid.Get2DTextGrid(), ". 1 2 3\r\n9 . 5 .\r\n");
}

TEST(MotionGridTest, FreshGridHasNoResultsAndCellRatiosOutsideAreMinusOne) {
  TMotionGrid grid = GridOf(10, 10, 5);
  EXPECT_FALSE(grid.CalculateMotionDetected());
  EXPECT_EQ(grid.MotionRatio(), 0);
  EXPECT_EQ(grid.MaxMotionCellX(), 0);
  EXPECT_EQ(grid.GetCellMotionRatio(0, 0), 0);
  EXPECT_EQ(grid.GetCellMotionRatio(10, 0), -1);
  EXPECT_EQ(grid.GetCellMotionRatio(0, -1), -1);
  // Each motion row gives every cell a dot and a blank, so a blank comes before CR LF, unlike the
  // grid text.
  EXPECT_EQ(grid.Get2DTextMotion(), QString(". . . . . . . . . . \r\n").repeated(10));
}

TEST(MotionGridTest, RoundHalfEvenTiesGoToTheEvenNeighbour) {
  // Exact ties go to the even neighbour, and other values go to the nearest one. 1e15 + 0.5 is
  // still exact in a double at that size, so it is a real tie and goes to the even 1e15.
  const std::pair<double, double> cases[] = {{0.5, 0},   {1.5, 2},   {2.5, 2},          {3.5, 4},
                                             {2.4, 2},   {2.6, 3},   {-0.5, -0.0},      {-1.5, -2},
                                             {17.6, 18}, {14.4, 14}, {1e15 + 0.5, 1e15}};
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(TMotionGrid::RoundHalfEven(value), expected) << value;
  }
}

}  // namespace
}  // namespace korvana
