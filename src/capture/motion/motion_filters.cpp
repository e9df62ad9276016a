// Frame pre-processing of the motion detector: 3 x 3 smoothing against video noise and grey
// conversion. Integer arithmetic throughout; both work on buffers allocated at the last reset.

#include <cstring>

#include "capture/motion/motion_pixels.h"

namespace korvana::motion_pixels {

namespace {

struct TColumnSum {
  int blue = 0;
  int green = 0;
  int red = 0;
};

TColumnSum ColumnOfThree(const uint8_t* above, const uint8_t* row, const uint8_t* below,
                         qsizetype offset) {
  return {above[offset] + row[offset] + below[offset],
          above[offset + 1] + row[offset + 1] + below[offset + 1],
          above[offset + 2] + row[offset + 2] + below[offset + 2]};
}

}  // namespace

void SmoothImage(const QImage& source, QImage& target) {
  const int width = source.width();
  const int height = source.height();
  const int bytesPerPixel = source.depth() / 8;
  if (width < 3 || height < 3) return;
  for (int y = 1; y < height - 1; ++y) {
    const uint8_t* above = source.constScanLine(y - 1);
    const uint8_t* row = source.constScanLine(y);
    const uint8_t* below = source.constScanLine(y + 1);
    uint8_t* out = target.scanLine(y);
    // Sliding window of three column sums, so each source byte is read three times, not nine.
    TColumnSum left = ColumnOfThree(above, row, below, 0);
    TColumnSum middle = ColumnOfThree(above, row, below, bytesPerPixel);
    for (int x = 1; x < width - 1; ++x) {
      const TColumnSum right = ColumnOfThree(above, row, below, qsizetype(x + 1) * bytesPerPixel);
      uint8_t* pixel = out + qsizetype(x) * bytesPerPixel;
      pixel[0] = uint8_t((left.blue + middle.blue + right.blue) / 9);
      pixel[1] = uint8_t((left.green + middle.green + right.green) / 9);
      pixel[2] = uint8_t((left.red + middle.red + right.red) / 9);
      left = middle;
      middle = right;
    }
  }
}

void GreyImage(QImage& image) {
  const int width = image.width();
  const int bytesPerPixel = image.depth() / 8;
  for (int y = 0; y < image.height(); ++y) {
    uint8_t* pixel = image.scanLine(y);
    for (int x = 0; x < width; ++x, pixel += bytesPerPixel) {
      const uint8_t grey = uint8_t((pixel[0] + pixel[1] + pixel[2]) / 3);
      pixel[0] = pixel[1] = pixel[2] = grey;
    }
  }
}

void CopyPixels(const QImage& source, QImage& target) {
  const size_t rowBytes = size_t(source.width()) * size_t(source.depth() / 8);
  for (int y = 0; y < source.height(); ++y) {
    std::memcpy(target.scanLine(y), source.constScanLine(y), rowBytes);
  }
}

}  // namespace korvana::motion_pixels
