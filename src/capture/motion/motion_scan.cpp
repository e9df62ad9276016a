// The comparison scan of the motion detector. Every k-th row and column is sampled, the last row
// and column never; each cell column is handled as one span of samples, so the per-pixel loop
// knows nothing of cells or options.

#include <algorithm>

#include "capture/motion/motion_detector.h"
#include "capture/motion/motion_pixels.h"

namespace korvana {

struct TImplMotionDetector::TScanPass {
  int64_t SampleBytes;
  motion_pixels::TCompareKernel Compare;  // counts and adds the colours
  motion_pixels::TCompareKernel Count;    // counts only
  bool Blue, Green, Red;                  // channels compared; grey frames compare blue only
};

void TImplMotionDetector::Scan(const QImage& oldImage, const QImage& newImage) {
  const int64_t step = std::max<uint32_t>(FReduceCPULoadValue, 1);
  const int width = newImage.width();
  const int height = newImage.height();
  const int bytesPerPixel = newImage.depth() / 8;
  const TScanPass pass{step * bytesPerPixel,
                       motion_pixels::SelectKernel(bytesPerPixel, step),
                       motion_pixels::SelectCountKernel(bytesPerPixel, step),
                       FGreyScale || FCompareBlue,
                       !FGreyScale && FCompareGreen,
                       !FGreyScale && FCompareRed};
  FindScanSpans(width >= 2 ? (width - 2) / step + 1 : 0, step);
  const bool inLanes = bytesPerPixel == 4 && step == 1 && motion_pixels::LaneCountAvailable();
  const uint8_t* oldBits = oldImage.constBits();
  const uint8_t* newBits = newImage.constBits();
  int cy = 0;
  int laneBand = -1;  // the band whose counts the lanes hold
  for (int64_t r = 0; r < height - 1; r += step) {
    // At most one cell row further per sampled row, even when a large step skips a band.
    if (cy < FInternalGrid.FGridYBound && FInternalGrid.FytStep[cy] < r) ++cy;
    // Only the band's last row leaves its colour sums in the cells: the others just count.
    const int64_t next = r + step;
    const bool lastOfBand =
        next >= height - 1 || (cy < FInternalGrid.FGridYBound && FInternalGrid.FytStep[cy] < next);
    const uint8_t* oldRow = oldBits + r * oldImage.bytesPerLine();
    const uint8_t* newRow = newBits + r * newImage.bytesPerLine();
    if (inLanes && laneBand != cy) {
      FlushLanes(laneBand);
      PrepareLanes(cy, pass);
      laneBand = cy;
    }
    if (inLanes && !lastOfBand) {
      CountRowInLanes(oldRow, newRow);
    } else {
      ScanRow(oldRow, newRow, cy, pass, lastOfBand);
    }
  }
  FlushLanes(laneBand);
  FinishIntensities();
}

motion_pixels::TThresholds TImplMotionDetector::ThresholdsOf(const TMotionCellInfo& cell,
                                                             const TScanPass& pass) {
  const uint8_t t = uint8_t(std::clamp(cell.Fci_Sensitivity_0_256, 0, 255));
  return {pass.Blue ? t : uint8_t(255), pass.Green ? t : uint8_t(255), pass.Red ? t : uint8_t(255)};
}

// The spans of the band's switched-on cells, each with its cell column's lanes.
void TImplMotionDetector::PrepareLanes(int cy, const TScanPass& pass) {
  FLaneCounts.resize(FScanSpans.size());
  FLaneSpans.clear();
  for (size_t cx = 0; cx < FScanSpans.size(); ++cx) {
    const TMotionCellInfo& cell = FInternalGrid.FMotionCellInfo[cx][cy];
    if (cell.Fci_Grid_0_9 <= 0) continue;
    FLaneSpans.push_back(
        {FScanSpans[cx].First, FScanSpans[cx].Count, ThresholdsOf(cell, pass), &FLaneCounts[cx]});
  }
}

void TImplMotionDetector::CountRowInLanes(const uint8_t* oldRow, const uint8_t* newRow) {
  motion_pixels::CountRowInLanes(oldRow, newRow, FLaneSpans.data(), FLaneSpans.size());
  ++FLaneRows;
}

// The band's counts go into its cells: the changed pixels and the pixels looked at.
void TImplMotionDetector::FlushLanes(int cy) {
  if (cy < 0) return;
  for (const motion_pixels::TLaneSpan& span : FLaneSpans) {
    const size_t cx = size_t(span.Lanes - FLaneCounts.data());
    TMotionCellInfo& cell = FInternalGrid.FMotionCellInfo[cx][cy];
    cell.Fci_TotalMotionPixels += int32_t(span.Count * FLaneRows);
    cell.Fci_MotionPixelDetected += int32_t(span.Lanes->Take());
  }
  FLaneRows = 0;
}

// A cell column takes its samples up to and including the first one past its step, so each
// column holds at least one sample while samples remain.
void TImplMotionDetector::FindScanSpans(int64_t samples, int64_t step) {
  FScanSpans.clear();
  int64_t next = 0;
  for (int cx = 0; next < samples; ++cx) {
    TScanSpan span;
    span.First = next;
    int64_t last = samples - 1;
    if (cx < FInternalGrid.FGridXBound) {
      const int64_t pastStep = std::max<int64_t>(next, FInternalGrid.FxtStep[cx] / step + 1);
      if (pastStep < samples) {
        last = pastStep;
        span.Leaves = true;
      }
    }
    span.Count = last - next + 1;
    FScanSpans.push_back(span);
    next = last + 1;
  }
}

// The colour averages of a cell are those of the whole row so far, just before the cell's last
// sample. Each row of a band would overwrite the sums left there, so only the band's last row
// (colours true) adds the colours up.
void TImplMotionDetector::ScanRow(const uint8_t* oldRow, const uint8_t* newRow, int cy,
                                  const TScanPass& pass, bool colours) {
  motion_pixels::TColourSums sums;
  for (size_t cx = 0; cx < FScanSpans.size(); ++cx) {
    const TScanSpan& span = FScanSpans[cx];
    TMotionCellInfo& cell = FInternalGrid.FMotionCellInfo[cx][cy];
    const uint8_t* oldPixel = oldRow + span.First * pass.SampleBytes;
    const uint8_t* newPixel = newRow + span.First * pass.SampleBytes;
    if (cell.Fci_Grid_0_9 > 0) {
      const motion_pixels::TThresholds thresholds = ThresholdsOf(cell, pass);
      cell.Fci_TotalMotionPixels += int32_t(span.Count);
      cell.Fci_MotionPixelDetected += (colours ? pass.Compare : pass.Count)(
          oldPixel, newPixel, span.Count, pass.SampleBytes, thresholds, sums);
    } else if (colours) {
      // A switched-off cell still adds its colours to the row's sums.
      pass.Compare(newPixel, newPixel, span.Count, pass.SampleBytes, {}, sums);
    }
    if (colours && span.Leaves) {
      const uint8_t* lastPixel = newPixel + (span.Count - 1) * pass.SampleBytes;
      cell.Fci_RIntensity = double(sums.Red - lastPixel[2]);
      cell.Fci_GIntensity = double(sums.Green - lastPixel[1]);
      cell.Fci_BIntensity = double(sums.Blue - lastPixel[0]);
    }
  }
}

// Turns the sums left by the last row into averages; the samples before a column's last one are
// the same number in every row.
void TImplMotionDetector::FinishIntensities() {
  for (size_t cx = 0; cx < FScanSpans.size(); ++cx) {
    const TScanSpan& span = FScanSpans[cx];
    const double before = double(span.First + span.Count - 1);
    if (!span.Leaves || before <= 0) continue;
    for (TMotionCellInfo& cell : FInternalGrid.FMotionCellInfo[cx]) {
      cell.Fci_RIntensity /= before;
      cell.Fci_GIntensity /= before;
      cell.Fci_BIntensity /= before;
    }
  }
}

}  // namespace korvana
