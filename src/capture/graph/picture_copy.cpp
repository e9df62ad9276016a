#include "capture/graph/picture_copy.h"

#include <algorithm>
#include <cstring>

namespace korvana {

namespace {

uint8_t* Row(const TPictureView& p, int y) {
  return p.Bits + static_cast<std::ptrdiff_t>(y) * p.Stride;
}

// Writes the pixels of src into dst in reverse order; the rows must not overlap.
void CopyRowReversed(const uint8_t* src, uint8_t* dst, int width, int pixelBytes) {
  const uint8_t* from = src + static_cast<std::ptrdiff_t>(width - 1) * pixelBytes;
  for (int x = 0; x < width; ++x, from -= pixelBytes, dst += pixelBytes)
    std::memcpy(dst, from, pixelBytes);
}

// Exchanges pixel x of a with pixel width - 1 - x of b (a and b may be the same row).
void SwapRowsReversed(uint8_t* a, uint8_t* b, int width, int pixelBytes, int pixels) {
  uint8_t* right = b + static_cast<std::ptrdiff_t>(width - 1) * pixelBytes;
  for (int x = 0; x < pixels; ++x, a += pixelBytes, right -= pixelBytes)
    std::swap_ranges(a, a + pixelBytes, right);
}

}  // namespace

void CopyPicture(const TPictureView& src, const TPictureView& dst, bool leftRight, bool topDown) {
  const size_t rowBytes = static_cast<size_t>(src.Width) * src.PixelBytes;
  for (int y = 0; y < src.Height; ++y) {
    const uint8_t* from = Row(src, topDown ? src.Height - 1 - y : y);
    uint8_t* to = Row(dst, y);
    if (leftRight)
      CopyRowReversed(from, to, src.Width, src.PixelBytes);
    else
      std::memcpy(to, from, rowBytes);
  }
}

void MirrorPicture(const TPictureView& p, bool leftRight, bool topDown) {
  const size_t rowBytes = static_cast<size_t>(p.Width) * p.PixelBytes;
  if (topDown) {
    for (int y = 0; y < p.Height / 2; ++y) {
      uint8_t* top = Row(p, y);
      uint8_t* bottom = Row(p, p.Height - 1 - y);
      if (leftRight)
        SwapRowsReversed(top, bottom, p.Width, p.PixelBytes, p.Width);
      else
        std::swap_ranges(top, top + rowBytes, bottom);
    }
    // The swaps mirrored every row but the middle one of an odd height.
    if (leftRight && p.Height % 2) {
      uint8_t* middle = Row(p, p.Height / 2);
      SwapRowsReversed(middle, middle, p.Width, p.PixelBytes, p.Width / 2);
    }
    return;
  }
  if (!leftRight) return;
  for (int y = 0; y < p.Height; ++y) {
    uint8_t* row = Row(p, y);
    SwapRowsReversed(row, row, p.Width, p.PixelBytes, p.Width / 2);
  }
}

}  // namespace korvana
