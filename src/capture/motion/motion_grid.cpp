/*
 * Keeps one sensitivity digit per cell, stored [x][y], together with its threshold, and mirrors
 * the digits as text: one row of digits per cell row, with rows joined by single spaces. Every
 * digit change goes through SetCellDigit so digit and threshold stay in step. SetInternalGridValue
 * leaves the text alone, so the public editors call RebuildGridFromInternal after it.
 */
#include "capture/motion/motion_grid.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace korvana {

namespace {

constexpr int kMaxGridSize = 1000;

bool IsDigitChar(QChar c) {
  return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

}  // namespace

TMotionGrid::TMotionGrid(int, int, int) {}

// Example: 2.5 has fraction 0.5 and an even floor, giving 2; 3.5 gives 4; -2.5 has floor -3, which
// is odd, giving -2.
double TMotionGrid::RoundHalfEven(double value) {
  const double lower = std::floor(value);
  const double fraction = value - lower;  // exact for a double and its floor
  if (fraction > 0.5) return lower + 1;
  if (fraction < 0.5) return lower;
  return std::fmod(lower, 2.0) == 0 ? lower : lower + 1;
}

bool TMotionGrid::CheckBounds(int x, int y) const {
  return x >= 0 && x < FGridXSize && y >= 0 && y < FGridYSize;
}

void TMotionGrid::SetCellDigit(TMotionCellInfo& cell, int digit) {
  cell.Fci_Grid_0_9 = digit;
  cell.Fci_Sensitivity_0_256 = SensitivityOfDigit(digit);
}

// A width or height outside 1 to 1000 becomes 1, so 0 and 1001 both give one cell. A real resize
// sets every cell to currentLevel, losing earlier digits and counters.
void TMotionGrid::ResizeGrid(int w, int h, int currentLevel) {
  if (w < 1 || w > kMaxGridSize) w = 1;
  if (h < 1 || h > kMaxGridSize) h = 1;
  if (w == FGridXSize && h == FGridYSize) return;
  try {
    // Built aside first so that a failed allocation leaves the old grid whole.
    TMotionCellInfoArray cells(w, std::vector<TMotionCellInfo>(h));
    TMotionStepArray xtStep(w, 0);
    TMotionStepArray ytStep(h, 0);
    FMotionCellInfo.swap(cells);
    FxtStep.swap(xtStep);
    FytStep.swap(ytStep);
  } catch (const std::exception&) {
    // A failed allocation keeps the old cells and sizes.
    return;
  }
  FGridXSize = w;
  FGridYSize = h;
  FGridXBound = w - 1;
  FGridYBound = h - 1;
  InitGrid(currentLevel);
  RebuildGridFromInternal();
  ReinitMotionResults();
}

void TMotionGrid::InitGrid(int level) {
  try {
    // 48 is the code of '0'. Example: a 3 by 2 grid at level 5 builds "555 555 ", and the trailing
    // space falls past the validated length. A level outside 0 to 9 fails validation and leaves
    // the cells' digits unchanged.
    const QString row = QString(FGridXSize, QChar(char16_t(48 + level))) + QLatin1Char(' ');
    SetGridString(row.repeated(FGridYSize));
  } catch (const std::exception&) {
  }
}

bool TMotionGrid::IsGridValid(const QString& value) const {
  // The text holds the digits plus one space between rows: a 3 by 2 grid needs 3 * 2 + 2 - 1 = 7
  // characters, and anything past that is ignored.
  const qsizetype n = qsizetype(FGridXSize) * FGridYSize + FGridYSize - 1;
  if (n < 1 || value.size() < n) return false;
  // Leading or trailing control characters and blanks within the first n shorten the string.
  if (value.at(0).unicode() <= 32 || value.at(n - 1).unicode() <= 32) return false;
  for (int r = 0; r < FGridYSize; ++r) {
    const qsizetype start = qsizetype(r) * (FGridXSize + 1);
    for (int x = 0; x < FGridXSize; ++x) {
      if (!IsDigitChar(value.at(start + x))) return false;
    }
    if (r < FGridYBound && value.at(start + FGridXSize) != QLatin1Char(' ')) return false;
  }
  return true;
}

void TMotionGrid::SetGridString(const QString& value) {
  FIsGridValid = IsGridValid(value);
  // An invalid string changes neither the cells nor FGridString, only the validity flag.
  if (!FIsGridValid) return;
  FGridString = value;
  for (int y = 0; y < FGridYSize; ++y) {
    const qsizetype start = qsizetype(y) * (FGridXSize + 1);
    for (int x = 0; x < FGridXSize; ++x) {
      SetCellDigit(FMotionCellInfo[x][y], value.at(start + x).unicode() - '0');
    }
  }
}

void TMotionGrid::RebuildGridFromInternal() {
  try {
    QString text;
    text.reserve(qsizetype(FGridXSize) * FGridYSize + FGridYSize);
    for (int y = 0; y < FGridYSize; ++y) {
      if (y > 0) text += QLatin1Char(' ');
      for (int x = 0; x < FGridXSize; ++x) {
        text += QChar(char16_t('0' + FMotionCellInfo[x][y].Fci_Grid_0_9));
      }
    }
    FGridString = text;
    FIsGridValid = true;
  } catch (const std::exception&) {
  }
}

bool TMotionGrid::SetInternalGridValue(int i, int j, int value_0_9) {
  if (!CheckBounds(i, j) || value_0_9 < 0 || value_0_9 > 9) return false;
  SetCellDigit(FMotionCellInfo[i][j], value_0_9);
  return true;
}

bool TMotionGrid::SetCellSensitivity(int x, int y, int value) {
  const bool result = SetInternalGridValue(x, y, value);
  RebuildGridFromInternal();
  return result;
}

bool TMotionGrid::GetCellSensitivity(int x, int y, int& value) const {
  if (!CheckBounds(x, y)) return false;
  value = FMotionCellInfo[x][y].Fci_Grid_0_9;
  return true;
}

// Cells at 0 stay off, digit 1 never goes lower and digit 9 never higher, and a value of 0 changes
// nothing. Example: digit 3 with -5 gives -2 and is switched off; digit 8 with +1 gives 9, but
// with +3 gives 11 and is switched off. The sum is taken in 64 bits, so a huge value cannot
// overflow.
void TMotionGrid::GloballyIncOrDecSensitivity(int value) {
  for (auto& column : FMotionCellInfo) {
    for (auto& cell : column) {
      const int d = cell.Fci_Grid_0_9;
      if (d <= 0 || !((value < 0 && d > 1) || (value > 0 && d < 9))) continue;
      const int64_t next = int64_t(d) + value;
      // Past either end the cell is switched off rather than held at the limit.
      SetCellDigit(cell, next < 0 || next > 9 ? 0 : int(next));
    }
  }
  RebuildGridFromInternal();
}

void TMotionGrid::ResetGlobalSensitivity(int value) {
  // Values above 9 are ignored. Negative values fail the range check in every cell, so the cells
  // keep their digits while the text is still rebuilt.
  if (value > 9) return;
  for (int x = 0; x < FGridXSize; ++x) {
    for (int y = 0; y < FGridYSize; ++y) SetInternalGridValue(x, y, value);
  }
  RebuildGridFromInternal();
}

}  // namespace korvana
