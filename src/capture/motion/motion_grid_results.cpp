// Cell geometry, the results of the latest analysis and their text renderings.

#include <algorithm>
#include <exception>

#include "capture/motion/motion_grid.h"

namespace korvana {

// Divides the frame into cell columns and rows of one rounded size, with the last column and row
// ending at the frame edge; the geometry queries answer only after that has run. Before each
// analysis ReinitMotionResults clears the counters that the scan fills. CalculateMotionDetected
// then sums them into the overall ratio and the busiest cell, and the per-cell ratios feed the
// motion text.
void TMotionGrid::FindSteps(int frameWidth, int frameHeight) {
  FStepsFound = false;
  if (frameWidth < 1 || frameHeight < 1 || FGridXSize < 1 || FGridYSize < 1) return;
  // Example: 640 pixels in 6 columns gives 106.67, rounded to 107, so the steps are 107, 214, 321,
  // 428, 535 and 640, leaving the last column 105 wide. With 2 pixels in 4 columns the size rounds
  // to 0, and the steps are 0, 0, 0 and 2.
  FxtCount = int32_t(RoundHalfEven(double(frameWidth) / FGridXSize));
  FytCount = int32_t(RoundHalfEven(double(frameHeight) / FGridYSize));
  for (int i = 0; i < FGridXBound; ++i) FxtStep[i] = FxtCount * (i + 1);
  FxtStep[FGridXBound] = frameWidth;
  for (int i = 0; i < FGridYBound; ++i) FytStep[i] = FytCount * (i + 1);
  FytStep[FGridYBound] = frameHeight;
  FStepsFound = true;
}

bool TMotionGrid::GetCellLocation(int x, int y, int& xLocation, int& yLocation) const {
  if (!FStepsFound || !CheckBounds(x, y)) return false;
  // With a zero cell size the outputs are left unwritten, yet the call returns true.
  if (FxtCount > 0 && FytCount > 0) {
    // The location is the cell's end step minus the common cell size.
    xLocation = FxtStep[x] - FxtCount;
    yLocation = FytStep[y] - FytCount;
  }
  return true;
}

bool TMotionGrid::GetCellSize(int& xSize, int& ySize) const {
  if (!FStepsFound) return false;
  xSize = FxtCount;
  ySize = FytCount;
  return true;
}

void TMotionGrid::ReinitMotionResults() {
  FMotionRatio = 0;
  FMaxMotionCellX = 0;
  FMaxMotionCellY = 0;
  for (auto& column : FMotionCellInfo) {
    for (auto& cell : column) {
      cell.Fci_MotionPixelDetected = 0;
      cell.Fci_TotalMotionPixels = 0;
      cell.Fci_RIntensity = 0;
      cell.Fci_GIntensity = 0;
      cell.Fci_BIntensity = 0;
    }
  }
}

bool TMotionGrid::CalculateMotionDetected() {
  int64_t changed = 0;
  int64_t sampled = 0;
  int32_t best = 0;
  for (int y = 0; y < FGridYSize; ++y) {
    for (int x = 0; x < FGridXSize; ++x) {
      const TMotionCellInfo& cell = FMotionCellInfo[x][y];
      // The test is strictly greater, so a tie keeps the first cell in row order. When no cell
      // changed, the busiest cell keeps the values it had.
      if (cell.Fci_MotionPixelDetected > best) {
        best = cell.Fci_MotionPixelDetected;
        FMaxMotionCellX = x;
        FMaxMotionCellY = y;
      }
      changed += cell.Fci_MotionPixelDetected;
      sampled += cell.Fci_TotalMotionPixels;
    }
  }
  if (changed > 0 && sampled > 0) {
    // Example: 30 changed of 1200 sampled gives 0.025.
    FMotionRatio = double(changed) / double(sampled);
    return true;
  }
  FMotionRatio = 0;
  return false;
}

double TMotionGrid::GetCellMotionRatio(int x, int y) const {
  if (!CheckBounds(x, y)) return -1;
  const TMotionCellInfo& cell = FMotionCellInfo[x][y];
  if (cell.Fci_MotionPixelDetected <= 0 || cell.Fci_TotalMotionPixels <= 0) return 0;
  const double ratio = double(cell.Fci_MotionPixelDetected) / cell.Fci_TotalMotionPixels;
  // The ratio is rounded to four decimals: 1 of 3 gives 3333.33, rounded to 3333, so 0.3333.
  return RoundHalfEven(ratio * 10000) / 10000;
}

QString TMotionGrid::Get2DTextGrid() const {
  try {
    QString text;
    for (int y = 0; y < FGridYSize; ++y) {
      QString line;
      // Row y starts at y * (width + 1) in the text, past the digits and separators of the rows
      // above. A '0' shows as '.', and the characters are spaced.
      for (QChar c : FGridString.mid(qsizetype(y) * (FGridXSize + 1), FGridXSize)) {
        line += c == QLatin1Char('0') ? QLatin1Char('.') : c;
        line += QLatin1Char(' ');
      }
      line.chop(1);
      text += line + QLatin1String("\r\n");
    }
    return text;
  } catch (const std::exception&) {
    return {};
  }
}

QString TMotionGrid::Get2DTextMotion() const {
  try {
    QString text;
    text.reserve(qsizetype(FGridYSize) * (2 * FGridXSize + 2));
    for (int y = 0; y < FGridYSize; ++y) {
      for (int x = 0; x < FGridXSize; ++x) {
        const double ratio = GetCellMotionRatio(x, y);
        if (ratio > 0) {
          // The ratio is shown in tenths, capped at 9: 0.34 gives 3; 0.95 gives 9.5, rounded to
          // the even 10 and capped to 9; 0.04 gives 0, shown as '0' rather than the '.' used for
          // no motion.
          const int digit = int(std::min(9.0, RoundHalfEven(ratio * 10)));
          text += QChar(char16_t('0' + digit));
        } else {
          text += QLatin1Char('.');
        }
        text += QLatin1Char(' ');
      }
      text += QLatin1String("\r\n");
    }
    return text;
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace korvana
