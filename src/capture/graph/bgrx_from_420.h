#pragma once
// 4:2:0 planar frames (I420, YV12) to BGRx, the detector's and the panel's format, with the
// same integer arithmetic as GStreamer's own converter takes for this pair, so every pixel
// comes out as videoconvert would write it; only faster, sixteen pixels a step.

#include <gst/video/video.h>

#include <cstdint>
#include <optional>

namespace korvana {

// The fixed-point factors of the frame's YCbCr matrix and range, scaled by 256.
struct TBgrxFactors {
  int16_t Y, VtoR, UtoB, UtoG, VtoG;
};

// Nullopt when the colorimetry has no YCbCr matrix (RGB or unknown to GStreamer).
std::optional<TBgrxFactors> BgrxFactorsOf(const GstVideoColorimetry& colorimetry);

// One row: width pixels from a luma row and the chroma rows of its block row.
void ConvertRowToBgrx(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* bgrx,
                      int width, const TBgrxFactors& factors);

// The sixteen-pixel steps need AVX2; without it the converter has to be GStreamer's.
bool FastBgrxAvailable();

// A whole progressive I420 or YV12 frame into a BGRx frame of the same size.
void ConvertFrameToBgrx(const GstVideoFrame& in, GstVideoFrame& out, const TBgrxFactors& factors);

}  // namespace korvana
