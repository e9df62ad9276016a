/*
 * Drives one analysis per frame. A pending grid size is applied first. A frame that needs a reset
 * only re-initialises and reports no motion. Any other frame may be smoothed or greyed into a work
 * image, is scanned against the reference, passes through the light filter and is summed by the
 * grid. The setters that change how frames are read set FReset, so their effect starts at the next
 * reset, where ResetForFrame rebuilds the work images, cell steps and light state.
 */
#include "capture/motion/motion_detector.h"

#include <exception>
#include <limits>

#include "capture/motion/motion_pixels.h"

namespace korvana {

TImplMotionDetector::TImplMotionDetector() {
  FInternalGrid.ResizeGrid(FMotionDetectorXGridCount, FMotionDetectorYGridCount, FCurrentLevel);
}

void TImplMotionDetector::SetGridSize(int x, int y) {
  // An unchanged size returns before FReset is set, so repeating the same request keeps the
  // reference frame.
  if (x == FMotionDetectorXGridCount && y == FMotionDetectorYGridCount) return;
  FMotionDetectorXGridCount = x;
  FMotionDetectorYGridCount = y;
  FInternalGrid.ResizeGrid(x, y, FCurrentLevel);
  FReset = true;
}

void TImplMotionDetector::SetReduceCPULoad(int value) {
  if (value < 1) return;
  FReduceCPULoad = uint32_t(value);
  FReset = true;
}

void TImplMotionDetector::SetMaxDetectionsPerSecond(double value) {
  if (!(value >= 0)) return;  // negative values (and NaN) are ignored
  FMaxDetectionsPerSecond = value;
  if (value == 0) {
    FMaxFrameTimeInterval100ns = 0;
    return;
  }
  // The interval is in 100 ns units: 4 detections a second give 10,000,000 / 4 = 2,500,000, and 3
  // give 3,333,333.33, rounded to 3,333,333.
  const double interval = TMotionGrid::RoundHalfEven(10000000.0 / value);
  constexpr double kLargest = 9.2e18;  // below the largest int64, so the conversion is defined
  FMaxFrameTimeInterval100ns =
      interval >= kLargest ? std::numeric_limits<int64_t>::max() : int64_t(interval);
}

void TImplMotionDetector::SetGreyScale(bool value) {
  FGreyScale = value;
  FReset = true;
}

void TImplMotionDetector::SetReduceVideoNoise(bool value) {
  FReduceVideoNoise = value;
  FReset = true;
}

void TImplMotionDetector::SetLightChangeFilter(bool value) {
  FLightChangeFilter = value;
  FReset = true;
}

// A pending reset or an empty history always lets the frame through so it can re-initialise. With
// a 2,500,000 interval and the latest frame at 10,000,000, a frame at 11,000,000 is held back.
bool TImplMotionDetector::IsRateLimited(int64_t frameTime) const {
  return FMaxFrameTimeInterval100ns > 0 && FLatestFrameTime != -1 && !FReset &&
         frameTime - FLatestFrameTime < FMaxFrameTimeInterval100ns;
}

bool TImplMotionDetector::DetectMotion(const QImage* oldBitmap, const QImage& newBitmap,
                                       int64_t frameTime) noexcept {
  try {
    // A request queued while a notification ran is applied before the reset check, so the reset it
    // causes happens on this same frame.
    if (FGridSizeRequested) {
      FGridSizeRequested = false;
      SetGridSize(FGridSizeRequest.x(), FGridSizeRequest.y());
    }
    if (!FEnabled || newBitmap.isNull()) return false;
    if (newBitmap.depth() != 24 && newBitmap.depth() != 32) return false;
    if (NeedsReset(oldBitmap, newBitmap)) {
      ResetForFrame(newBitmap);
      return false;
    }
    const QImage* reference = oldBitmap;
    const QImage* current = &newBitmap;
    // With work images, the reference is the previous processed frame, not oldBitmap, which is
    // then only checked for presence, size and depth. After the swap below, the old reference
    // becomes the buffer the next frame is written into.
    if (FModifiedBitmapNeeded) {
      PrepareWorkImage(newBitmap);
      reference = &FModifiedOldBitmap;
      current = &FModifiedNewBitmap;
    }
    FLatestFrameTime = frameTime;
    FInternalGrid.ReinitMotionResults();
    Scan(*reference, *current);
    // The filter runs between the scan and the summing, so the cells it clears no longer count as
    // motion.
    if (FLightChangeFilter) FLightChange.Filter(*current, frameTime, FInternalGrid);
    const bool motion = FInternalGrid.CalculateMotionDetected();
    // The processed frame is the next reference.
    if (FModifiedBitmapNeeded) FModifiedOldBitmap.swap(FModifiedNewBitmap);
    return motion;
  } catch (const std::exception&) {
    return false;
  }
}

bool TImplMotionDetector::NeedsReset(const QImage* oldBitmap, const QImage& newBitmap) const {
  if (FReset || oldBitmap == nullptr || oldBitmap->isNull()) return true;
  if (oldBitmap->size() != newBitmap.size()) return true;
  // The scan reads both frames with one pixel size, and the work images must fit the frame.
  if (oldBitmap->depth() != newBitmap.depth()) return true;
  return FModifiedBitmapNeeded && (FModifiedOldBitmap.size() != newBitmap.size() ||
                                   FModifiedOldBitmap.depth() != newBitmap.depth());
}

void TImplMotionDetector::ResetForFrame(const QImage& newBitmap) {
  FLatestFrameTime = -1;
  FReset = false;
  FModifiedOldBitmap = QImage();
  FModifiedNewBitmap = QImage();
  // Grey scale and noise reduction are only read here, which is why their setters force a reset.
  FModifiedBitmapNeeded = FReduceVideoNoise || FGreyScale;
  if (FModifiedBitmapNeeded) {
    FModifiedOldBitmap = newBitmap.copy();
    FModifiedNewBitmap = newBitmap.copy();
    // Out of memory: try again with the next frame rather than scan missing images.
    if (FModifiedOldBitmap.isNull() || FModifiedNewBitmap.isNull()) FReset = true;
  }
  FReduceCPULoadValue = FReduceCPULoad;
  FInternalGrid.FindSteps(newBitmap.width(), newBitmap.height());
  if (FLightChangeFilter) FLightChange.Prime(newBitmap, FInternalGrid);
  FScanSpans.reserve(size_t(FInternalGrid.GridXSize()));
}

void TImplMotionDetector::PrepareWorkImage(const QImage& newBitmap) {
  if (FReduceVideoNoise) {
    // SmoothImage writes only the interior pixels, so the one-pixel border keeps what the buffer
    // held before.
    motion_pixels::SmoothImage(newBitmap, FModifiedNewBitmap);
  } else {
    motion_pixels::CopyPixels(newBitmap, FModifiedNewBitmap);
  }
  if (FGreyScale) motion_pixels::GreyImage(FModifiedNewBitmap);
}

}  // namespace korvana
