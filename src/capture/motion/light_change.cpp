#include "capture/motion/light_change.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvana {

namespace {

constexpr int kRowsPerBand = 6;              // rows read of each cell row: means, not detail
constexpr float kMinChange = 2.5f;           // median change of a cell's level that starts a fit
constexpr float kLocalLevels = 10.0f;        // a cell changes locally by at least this much...
constexpr float kLocalSpread = 4.0f;         // ...and by this many times the fit's spread...
constexpr float kLocalShareOfChange = 0.2f;  // ...and by this share of the cell's own change
constexpr float kLocalShare = 0.4f;          // more local cells than this: not the light
constexpr float kDarkest = 2.0f, kBrightest = 215.0f;  // beyond: clipped, tells nothing

// Blue + green + red of count 4-byte pixels.
uint64_t SumColours(const uint8_t* pixel, int64_t count) {
  uint64_t sum = 0;
  int64_t i = 0;
#if defined(__SSE2__)
  const __m128i mask = _mm_set1_epi32(0x00FFFFFF);
  __m128i total = _mm_setzero_si128();
  for (; i + 4 <= count; i += 4) {
    const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixel + i * 4));
    total = _mm_add_epi64(total, _mm_sad_epu8(_mm_and_si128(four, mask), _mm_setzero_si128()));
  }
  sum = uint64_t(_mm_cvtsi128_si64(total)) +
        uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(total, total)));
#endif
  for (; i < count; ++i) sum += pixel[i * 4] + pixel[i * 4 + 1] + pixel[i * 4 + 2];
  return sum;
}

uint64_t SumColours3(const uint8_t* pixel, int64_t count) {
  uint64_t sum = 0;
  for (int64_t i = 0; i < count * 3; ++i) sum += pixel[i];
  return sum;
}

// Reorders values.
float Median(std::vector<float>& values) {
  if (values.empty()) return 0;
  auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

}  // namespace

// New level = gain(x, y) * old level + offset, the gain a quadratic surface over the picture:
// a lamp or an infrared lamp lights a room unevenly, but smoothly.
struct TLightChangeFilter::TFit {
  static constexpr int kTerms = 7;
  std::array<double, kTerms> Terms(double old, double x, double y) const {
    return {old, old * x, old * y, old * x * x, old * y * y, old * x * y, 1};
  }
  // Least squares over the cells with use set; false when the cells do not determine it.
  bool Solve(const std::vector<std::array<double, kTerms>>& rows, const std::vector<float>& target,
             const std::vector<uint8_t>& use) {
    double a[kTerms][kTerms + 1] = {};
    for (size_t c = 0; c < rows.size(); ++c) {
      if (!use[c]) continue;
      for (int i = 0; i < kTerms; ++i) {
        for (int j = 0; j < kTerms; ++j) a[i][j] += rows[c][i] * rows[c][j];
        a[i][kTerms] += rows[c][i] * target[c];
      }
    }
    for (int i = 0; i < kTerms; ++i) a[i][i] += 1e-6;  // a flat or dark picture: keep it solvable
    for (int i = 0; i < kTerms; ++i) {
      int pivot = i;
      for (int r = i + 1; r < kTerms; ++r)
        if (std::abs(a[r][i]) > std::abs(a[pivot][i])) pivot = r;
      std::swap(a[i], a[pivot]);
      if (std::abs(a[i][i]) < 1e-12) return false;
      for (int r = 0; r < kTerms; ++r) {
        if (r == i) continue;
        const double factor = a[r][i] / a[i][i];
        for (int k = i; k <= kTerms; ++k) a[r][k] -= factor * a[i][k];
      }
    }
    for (int i = 0; i < kTerms; ++i) P[i] = a[i][kTerms] / a[i][i];
    return true;
  }
  double At(const std::array<double, kTerms>& row) const {
    double value = 0;
    for (int i = 0; i < kTerms; ++i) value += P[i] * row[i];
    return value;
  }
  std::array<double, kTerms> P{};
};

void TLightChangeFilter::Prime(const QImage& frame, const TMotionGrid& grid) {
  FHoldUntil = -1;
  FLightChanged = false;
  ReadCellMeans(frame, grid);
  FOld.swap(FNew);
}

void TLightChangeFilter::ReadCellMeans(const QImage& frame, const TMotionGrid& grid) {
  const int columns = grid.GridXSize(), rows = grid.GridYSize();
  const int width = frame.width(), height = frame.height();
  const int bytes = frame.depth() / 8;
  FNew.assign(size_t(columns) * size_t(rows), 0.0f);
  for (int cy = 0; cy < rows; ++cy) {
    const int top = cy * height / rows, bottom = (cy + 1) * height / rows;
    const int step = std::max(1, (bottom - top) / kRowsPerBand);
    for (int cx = 0; cx < columns; ++cx) {
      const int left = cx * width / columns, right = (cx + 1) * width / columns;
      uint64_t sum = 0;
      int64_t count = 0;
      for (int y = top; y < bottom; y += step) {
        const uint8_t* start = frame.constScanLine(y) + int64_t(left) * bytes;
        sum += bytes == 4 ? SumColours(start, right - left) : SumColours3(start, right - left);
        count += right - left;
      }
      FNew[size_t(cx) * size_t(rows) + size_t(cy)] = count ? float(sum) / float(3 * count) : 0;
    }
  }
}

bool TLightChangeFilter::Readable(size_t cell) const {
  return std::min(FOld[cell], FNew[cell]) > kDarkest &&
         std::max(FOld[cell], FNew[cell]) < kBrightest;
}

// Fits the new levels of the readable cells to the old, drops the cells far from the fit and
// fits again. Leaves each cell's residual and the spread of those fitted; false when too few
// cells can be read to fit.
bool TLightChangeFilter::FitLight(const TMotionGrid& grid, float& spread) {
  const size_t cells = FNew.size();
  const int columns = grid.GridXSize(), rows = grid.GridYSize();
  FTerms.resize(cells);
  FUse.resize(cells);
  TFit fit;
  size_t usable = 0;
  for (size_t c = 0; c < cells; ++c) {
    const double x = 2.0 * (double(c / size_t(rows)) + 0.5) / columns - 1;
    const double y = 2.0 * (double(c % size_t(rows)) + 0.5) / rows - 1;
    FTerms[c] = fit.Terms(FOld[c], x, y);
    FUse[c] = Readable(c);
    usable += FUse[c];
  }
  if (usable < cells / 4) return false;  // blown out or black
  FResidual.assign(cells, 0.0f);
  for (int round = 0; round < 2; ++round) {
    if (!fit.Solve(FTerms, FNew, FUse)) return false;
    FSorted.clear();
    for (size_t c = 0; c < cells; ++c) {
      FResidual[c] = float(FNew[c] - fit.At(FTerms[c]));
      if (FUse[c]) FSorted.push_back(std::abs(FResidual[c]));
    }
    spread = 1.4826f * Median(FSorted);
    for (size_t c = 0; c < cells; ++c)
      FUse[c] = FUse[c] && std::abs(FResidual[c]) <= std::max(3 * spread, 3.0f);
  }
  return true;
}

// A light change: a real change over the picture that the fit explains in most cells. The
// readable cells the fit leaves far off changed locally.
bool TLightChangeFilter::IsLightChange(const TMotionGrid& grid, bool holding) {
  const size_t cells = FNew.size();
  FChange.resize(cells);
  for (size_t c = 0; c < cells; ++c) FChange[c] = std::abs(FNew[c] - FOld[c]);
  FSorted = FChange;
  const bool changed = Median(FSorted) >= kMinChange;
  if (!changed && !holding) return false;  // the common case: nothing to fit
  FLocal.assign(cells, 0);
  float spread = 0;
  if (!FitLight(grid, spread)) return changed;  // no cell tells: the whole picture changed
  const float local = std::max(kLocalLevels, kLocalSpread * spread);
  size_t locals = 0, readable = 0;
  for (size_t c = 0; c < cells; ++c) {
    FLocal[c] =
        Readable(c) && std::abs(FResidual[c]) > std::max(local, kLocalShareOfChange * FChange[c]);
    locals += FLocal[c];
    readable += Readable(c);
  }
  return changed && float(locals) <= kLocalShare * float(readable);
}

void TLightChangeFilter::Filter(const QImage& frame, int64_t frameTime, TMotionGrid& grid) {
  ReadCellMeans(frame, grid);
  if (FOld.size() != FNew.size()) {
    FOld.swap(FNew);
    return;
  }
  // A frame time that went back (the time base starts again with a recording) ends a hold.
  if (FHoldUntil >= 0 && frameTime < FHoldUntil - kHold100ns) FHoldUntil = -1;
  const bool holding = frameTime < FHoldUntil;
  FLightChanged = IsLightChange(grid, holding);
  if (FLightChanged) FHoldUntil = frameTime + kHold100ns;
  if (FLightChanged || holding) {
    const int rows = grid.GridYSize();
    for (int cx = 0; cx < grid.GridXSize(); ++cx) {
      for (int cy = 0; cy < rows; ++cy) {
        if (!FLocal[size_t(cx) * size_t(rows) + size_t(cy)])
          grid.FMotionCellInfo[size_t(cx)][size_t(cy)].Fci_MotionPixelDetected = 0;
      }
    }
  }
  FOld.swap(FNew);
}

}  // namespace korvana
