#pragma once
// Copying and mirroring packed RGB pictures between buffers of different strides.

#include <cstdint>

namespace korvana {

// A packed picture, rows from the top, Stride bytes apart.
struct TPictureView {
  uint8_t* Bits = nullptr;
  int Stride = 0;
  int Width = 0;
  int Height = 0;
  int PixelBytes = 4;
};

// Copies src into dst (same width, height and pixel size); with leftRight the pixel in
// column x lands in column width - 1 - x, with topDown row y lands in row height - 1 - y.
void CopyPicture(const TPictureView& src, const TPictureView& dst, bool leftRight = false,
                 bool topDown = false);

// The same mirroring without a second buffer.
void MirrorPicture(const TPictureView& picture, bool leftRight, bool topDown);

}  // namespace korvana
