#pragma once
// The motion grid: splits a frame into cells with a sensitivity digit each, keeps the counters of
// the latest analysis, and renders the digits and the per-cell motion as text.

#include <QString>
#include <cstdint>
#include <vector>

namespace korvana {

class TImplMotionDetector;

struct TMotionCellInfo {
  int32_t Fci_Grid_0_9 = 0;             // 0 switches the cell off
  int32_t Fci_MotionPixelDetected = 0;  // changed sampled pixels of the latest analysis
  int32_t Fci_TotalMotionPixels = 0;    // sampled pixels, counted while the digit is above 0
  double Fci_RIntensity = 0;
  double Fci_GIntensity = 0;
  double Fci_BIntensity = 0;
  int32_t Fci_Sensitivity_0_256 = 256;  // a colour byte must differ by more than this
};

using TMotionCellInfoArray = std::vector<std::vector<TMotionCellInfo>>;  // [x][y]
using TMotionStepArray = std::vector<int32_t>;

class TMotionGrid {
 public:
  // The arguments are unused: the owner sizes the grid right away.
  TMotionGrid(int w = 0, int h = 0, int defaultLevel = 0);

  // Threshold of a digit: 256 for 0 (never exceeded by a byte difference) down to 4 for 9.
  static int32_t SensitivityOfDigit(int digit) { return 256 - 28 * digit; }
  // Nearest integer, exact halves to the even neighbour, whatever the FPU rounding mode.
  static double RoundHalfEven(double value);

  bool CheckBounds(int x, int y) const;
  void ResizeGrid(int w, int h, int currentLevel);
  void InitGrid(int level);
  void SetGridString(const QString& value);
  bool IsGridValid(const QString& value) const;
  void RebuildGridFromInternal();
  bool SetInternalGridValue(int i, int j, int value_0_9);
  bool SetCellSensitivity(int x, int y, int value);
  bool GetCellSensitivity(int x, int y, int& value) const;
  void GloballyIncOrDecSensitivity(int value);
  void ResetGlobalSensitivity(int value);

  void FindSteps(int frameWidth, int frameHeight);
  bool GetCellLocation(int x, int y, int& xLocation, int& yLocation) const;
  bool GetCellSize(int& xSize, int& ySize) const;

  void ReinitMotionResults();
  bool CalculateMotionDetected();
  double GetCellMotionRatio(int x, int y) const;

  QString Get2DTextGrid() const;
  QString Get2DTextMotion() const;

  const TMotionCellInfo& Cell(int x, int y) const { return FMotionCellInfo[x][y]; }
  const TMotionStepArray& XtStep() const { return FxtStep; }
  const TMotionStepArray& YtStep() const { return FytStep; }
  const QString& GridString() const { return FGridString; }
  bool IsValid() const { return FIsGridValid; }
  bool StepsFound() const { return FStepsFound; }
  int XtCount() const { return FxtCount; }
  int YtCount() const { return FytCount; }
  int GridXBound() const { return FGridXBound; }
  int GridYBound() const { return FGridYBound; }
  int GridXSize() const { return FGridXSize; }
  int GridYSize() const { return FGridYSize; }
  double MotionRatio() const { return FMotionRatio; }
  int MaxMotionCellX() const { return FMaxMotionCellX; }
  int MaxMotionCellY() const { return FMaxMotionCellY; }

 private:
  friend class TImplMotionDetector;  // the scan writes the cell counters directly
  friend class TLightChangeFilter;   // clears the counters the light explains

  void SetCellDigit(TMotionCellInfo& cell, int digit);

  TMotionCellInfoArray FMotionCellInfo;
  TMotionStepArray FxtStep;  // pixel column at which each cell column ends
  TMotionStepArray FytStep;  // pixel row at which each cell row ends
  QString FGridString;
  bool FIsGridValid = false;
  bool FStepsFound = false;
  int32_t FxtCount = 0;
  int32_t FytCount = 0;
  int32_t FGridXBound = -1;
  int32_t FGridYBound = -1;
  int32_t FGridXSize = 0;
  int32_t FGridYSize = 0;
  double FMotionRatio = 0;
  int32_t FMaxMotionCellX = 0;
  int32_t FMaxMotionCellY = 0;
};

}  // namespace korvana
