#pragma once
// Tells a change of the light over the whole picture (a lamp, the exposure settling after it, an
// infrared switch, dawn) from motion. Each frame's cell brightness is fitted to the previous
// frame's with a gain that varies smoothly over the picture and an offset; a frame whose change
// the fit explains in most cells is a light change. For such a frame, and for half a second
// after the last one, only cells that changed differently from the fit keep their motion.

#include <QImage>
#include <array>
#include <cstdint>
#include <vector>

#include "capture/motion/motion_grid.h"

namespace korvana {

class TLightChangeFilter {
 public:
  static constexpr int64_t kHold100ns = 5'000'000;  // half a second after a light change

  // Starts again from frame, which is only read (the detector's reset).
  void Prime(const QImage& frame, const TMotionGrid& grid);
  // After the scan of frame: clears the changed pixels of the cells the light explains.
  void Filter(const QImage& frame, int64_t frameTime, TMotionGrid& grid);
  // Whether the latest frame was a light change.
  bool LightChanged() const { return FLightChanged; }

 private:
  struct TFit;
  void ReadCellMeans(const QImage& frame, const TMotionGrid& grid);
  bool Readable(size_t cell) const;
  bool FitLight(const TMotionGrid& grid, float& spread);
  bool IsLightChange(const TMotionGrid& grid, bool holding);
  std::vector<float> FOld, FNew;  // mean level of each cell, [x * rows + y]
  std::vector<float> FResidual;   // what the fit leaves of each cell's change
  std::vector<uint8_t> FLocal;    // cells that changed differently from the fit
  // Work space of the fit, kept so that a frame allocates nothing once the sizes are known.
  std::vector<float> FChange, FSorted;
  std::vector<std::array<double, 7>> FTerms;
  std::vector<uint8_t> FUse;
  int64_t FHoldUntil = -1;
  bool FLightChanged = false;
};

}  // namespace korvana
