#pragma once
// Pixel kernels of the motion detector: span comparison with colour sums, and the optional
// smoothing and grey conversion of a frame. Pixels start with blue, green, red bytes.

#include <QImage>
#include <cstdint>

namespace korvana::motion_pixels {

// Per-channel difference thresholds; 255 leaves a channel out, since no byte difference exceeds it.
struct TThresholds {
  uint8_t Blue = 255;
  uint8_t Green = 255;
  uint8_t Red = 255;
};

struct TColourSums {
  uint64_t Blue = 0;
  uint64_t Green = 0;
  uint64_t Red = 0;
  int64_t Count = 0;
};

// Which code compares adjacent 4-byte pixels; all give the same results. pk_Fastest picks the
// widest the processor has; the others exist so that each can be checked against pk_Scalar.
enum TPixelKernel { pk_Fastest, pk_Avx2, pk_Sse2, pk_Scalar };
bool KernelAvailable(TPixelKernel kernel);

// Compares count pixels strideBytes apart in both rows, adds the new pixels' colours to sums and
// returns how many differ beyond the thresholds in at least one channel.
using TCompareKernel = int32_t (*)(const uint8_t* oldPixel, const uint8_t* newPixel, int64_t count,
                                   int64_t strideBytes, TThresholds thresholds, TColourSums& sums);
// The kernel for pixels of that size taken every step pixels; chosen once per frame.
TCompareKernel SelectKernel(int bytesPerPixel, int64_t step, TPixelKernel preference = pk_Fastest);
// The same comparison for rows whose colours nobody reads: the count only, sums untouched.
TCompareKernel SelectCountKernel(int bytesPerPixel, int64_t step,
                                 TPixelKernel preference = pk_Fastest);

// The unchanged-pixel count of one cell column, kept in eight lane sums across the rows of a
// band so that the lanes are added up once per band rather than once per row.
struct TLaneCount {
  alignas(32) uint32_t Same[8] = {};
  int64_t Examined = 0;  // pixels the lanes looked at (a masked tail counts as unchanged)
  int64_t Changed = 0;   // counted directly, for spans too short for the lanes
  // The changed pixels counted so far; starts the count again.
  int64_t Take();
};

struct TLaneSpan {
  int64_t First = 0;  // pixel index in the row
  int64_t Count = 0;
  TThresholds Thresholds;
  TLaneCount* Lanes = nullptr;
};

// Whether CountRowInLanes can run here (it needs AVX2).
bool LaneCountAvailable();
// Counts the changed pixels of every span of a row of adjacent 4-byte pixels into its lanes.
void CountRowInLanes(const uint8_t* oldRow, const uint8_t* newRow, const TLaneSpan* spans,
                     size_t spanCount);

// One span with the kernel chosen for it: count pixels taken every step pixels from both rows.
int32_t CompareSpan(const uint8_t* oldPixel, const uint8_t* newPixel, int64_t count,
                    int bytesPerPixel, int64_t step, TThresholds thresholds, TColourSums& sums,
                    TPixelKernel kernel = pk_Fastest);

// Every pixel of target off the outer border := truncated mean of the 3 x 3 block of source
// around it, per colour byte; border pixels of target are left as they are. Same size and depth.
void SmoothImage(const QImage& source, QImage& target);
// Blue, green and red of every pixel := their truncated mean.
void GreyImage(QImage& image);
// Copies the pixels of source into target's existing buffer (same size and depth).
void CopyPixels(const QImage& source, QImage& target);

}  // namespace korvana::motion_pixels
