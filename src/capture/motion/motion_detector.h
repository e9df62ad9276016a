#pragma once
// The motion detector: compares each analysed frame with the one before it, sampled pixel by
// sampled pixel within the cells of its grid. Not thread-safe: its owner guards it with one lock.

#include <QImage>
#include <QPoint>
#include <cstdint>
#include <vector>

#include "capture/motion/light_change.h"
#include "capture/motion/motion_grid.h"
#include "capture/motion/motion_pixels.h"

namespace korvana {

class TImplMotionDetector {
 public:
  TImplMotionDetector();

  // One analysis of newBitmap against oldBitmap (may be null). True when motion was found; the
  // counters and ratios are left in Grid(). A reset, a missing reference or a size change
  // re-initialises instead and returns false. Frames of 24 or 32 bits per pixel are read as
  // blue, green, red bytes at the start of each pixel; other depths give no motion.
  bool DetectMotion(const QImage* oldBitmap, const QImage& newBitmap, int64_t frameTime) noexcept;

  // Resizes the grid (every cell at FCurrentLevel) when (x, y) differs from the last request.
  void SetGridSize(int x, int y);
  TMotionGrid& Grid() { return FInternalGrid; }
  const TMotionGrid& Grid() const { return FInternalGrid; }

  void SetReduceCPULoad(int value);
  void SetMaxDetectionsPerSecond(double value);
  void SetGreyScale(bool value);
  void SetReduceVideoNoise(bool value);
  // A change of the light over the whole picture is not motion (off: every change counts).
  void SetLightChangeFilter(bool value);
  bool LightChangeFilter() const { return FLightChangeFilter; }
  bool LightChanged() const { return FLightChangeFilter && FLightChange.LightChanged(); }
  void Reset() { FReset = true; }
  // True when frameTime follows the latest analysed frame too closely to be analysed.
  bool IsRateLimited(int64_t frameTime) const;

  int MotionDetectorXGridCount() const { return FMotionDetectorXGridCount; }
  int MotionDetectorYGridCount() const { return FMotionDetectorYGridCount; }
  bool ModifiedBitmapNeeded() const { return FModifiedBitmapNeeded; }
  int CurrentLevel() const { return FCurrentLevel; }
  bool GreyScale() const { return FGreyScale; }
  bool ReduceVideoNoise() const { return FReduceVideoNoise; }
  double MaxDetectionsPerSecond() const { return FMaxDetectionsPerSecond; }
  int64_t MaxFrameTimeInterval100ns() const { return FMaxFrameTimeInterval100ns; }
  uint32_t ReduceCPULoad() const { return FReduceCPULoad; }
  uint32_t ReduceCPULoadValue() const { return FReduceCPULoadValue; }

  // Set by the engine: from the settings at each graph start, and by the property setters.
  bool FEnabled = false;
  bool FCompareBlue = true;
  bool FCompareGreen = true;
  bool FCompareRed = true;
  int64_t FLatestFrameTime = -1;  // 100 ns units; -1 = nothing analysed since the last reset
  bool FReset = true;             // the next analysis re-initialises instead of comparing
  // A grid size asked for while a frame notification was running, applied by the next analysis.
  QPoint FGridSizeRequest;
  bool FGridSizeRequested = false;

 private:
  void ResetForFrame(const QImage& newBitmap);
  void PrepareWorkImage(const QImage& newBitmap);
  bool NeedsReset(const QImage* oldBitmap, const QImage& newBitmap) const;
  // The samples of one cell column within a sampled row; the same for every row of a frame.
  struct TScanSpan {
    int64_t First = 0;
    int64_t Count = 0;
    bool Leaves = false;  // the span's last sample is the first past the column's step
  };

  struct TScanPass;  // what stays fixed for all rows of one scan

  void Scan(const QImage& oldImage, const QImage& newImage);
  void FindScanSpans(int64_t samples, int64_t step);
  void ScanRow(const uint8_t* oldRow, const uint8_t* newRow, int cy, const TScanPass& pass,
               bool colours);
  static motion_pixels::TThresholds ThresholdsOf(const TMotionCellInfo& cell,
                                                 const TScanPass& pass);
  // Rows that only count go through lanes that are added up once per band.
  void PrepareLanes(int cy, const TScanPass& pass);
  void CountRowInLanes(const uint8_t* oldRow, const uint8_t* newRow);
  void FlushLanes(int cy);
  void FinishIntensities();

  int32_t FMotionDetectorXGridCount = 10;
  int32_t FMotionDetectorYGridCount = 10;
  bool FModifiedBitmapNeeded = false;
  QImage FModifiedOldBitmap;
  QImage FModifiedNewBitmap;
  int32_t FCurrentLevel = 5;
  bool FGreyScale = false;
  TMotionGrid FInternalGrid;
  double FMaxDetectionsPerSecond = 0;
  int64_t FMaxFrameTimeInterval100ns = 0;
  uint32_t FReduceCPULoad = 1;
  uint32_t FReduceCPULoadValue = 1;
  bool FReduceVideoNoise = false;
  bool FLightChangeFilter = false;
  TLightChangeFilter FLightChange;
  std::vector<TScanSpan> FScanSpans;  // capacity kept, so the scan does not allocate
  std::vector<motion_pixels::TLaneCount> FLaneCounts;  // one per cell column
  std::vector<motion_pixels::TLaneSpan> FLaneSpans;    // the band's switched-on cells
  int64_t FLaneRows = 0;                               // rows the lanes hold
};

}  // namespace korvana
