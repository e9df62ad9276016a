#pragma once
// Hand-made frames for the motion tests: pixels addressed as blue, green, red bytes at the start
// of each pixel, as the detector reads them.

#include <QImage>
#include <cstdint>

namespace korvana::motion_test {

enum TChannel { ch_Blue = 0, ch_Green = 1, ch_Red = 2 };

inline QImage Frame(int width, int height, QImage::Format format = QImage::Format_RGB32,
                    uint8_t blue = 0, uint8_t green = 0, uint8_t red = 0) {
  QImage image(width, height, format);
  const int bytesPerPixel = image.depth() / 8;
  for (int y = 0; y < height; ++y) {
    uint8_t* pixel = image.scanLine(y);
    for (int x = 0; x < width; ++x, pixel += bytesPerPixel) {
      pixel[0] = blue;
      pixel[1] = green;
      pixel[2] = red;
      if (bytesPerPixel == 4) pixel[3] = 0xFF;
    }
  }
  return image;
}

inline uint8_t* PixelAt(QImage& image, int x, int y) {
  return image.scanLine(y) + x * (image.depth() / 8);
}

inline uint8_t ByteAt(const QImage& image, int x, int y, int channel) {
  return image.constScanLine(y)[x * (image.depth() / 8) + channel];
}

inline void SetByte(QImage& image, int x, int y, int channel, uint8_t value) {
  PixelAt(image, x, y)[channel] = value;
}

// A copy of frame with one colour byte of one pixel set to value.
inline QImage WithByte(const QImage& frame, int x, int y, int channel, uint8_t value) {
  QImage changed = frame.copy();
  SetByte(changed, x, y, channel, value);
  return changed;
}

}  // namespace korvana::motion_test
