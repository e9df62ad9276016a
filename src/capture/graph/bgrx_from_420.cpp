/*
 * Converts planar 4:2:0 YUV frames to BGRx row by row, with 16-bit fixed-point factors derived
 * from the frame's colorimetry. Each sample is centred on zero and spread into a signed word, then
 * multiplied by a factor scaled by 256. Keeping the high half of the product brings the result
 * back to byte units. A chroma sample serves two pixels across and two rows down. Where the
 * processor has AVX2, a row goes sixteen pixels a step through vector code, and the scalar loop
 * does the rest with the same arithmetic.
 */
#include "capture/graph/bgrx_from_420.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KORVANA_BGRX_AVX2 1
#endif

namespace korvana {
namespace {

// A sample less 128, as a byte, repeated into both halves of a signed word: about 257 times
// the sample's distance from the middle, which the high half of a product scales back.
int16_t Spread(uint8_t sample) {
  const uint8_t centred = sample ^ 0x80;
  // Example: 200 centres to 72, and the word 0x4848 is 18504, exactly 72 times 257.
  return int16_t(uint16_t(centred << 8 | centred));
}

int16_t HighProduct(int16_t a, int16_t b) {
  // The same arithmetic as _mm256_mulhi_epi16, so the scalar and vector paths agree. Example:
  // 18504 times a factor of 256, shifted down 16, gives 72.
  return int16_t((int32_t(a) * b) >> 16);
}

uint8_t ToByte(int16_t value) {
  // Clamps to the signed byte range and shifts it back, e.g. 72 becomes 200 and 150 becomes 255.
  return uint8_t(std::clamp<int>(value, -128, 127) + 128);
}

void ConvertPixels(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* bgrx, int from,
                   int to, const TBgrxFactors& f) {
  for (int x = from; x < to; ++x) {
    const int16_t luma = HighProduct(Spread(y[x]), f.Y);
    // Two neighbouring pixels share one chroma pair through x / 2.
    const int16_t cb = Spread(u[x / 2]), cr = Spread(v[x / 2]);
    uint8_t* pixel = bgrx + size_t(x) * 4;
    pixel[0] = ToByte(int16_t(luma + HighProduct(cb, f.UtoB)));
    // Cast after each addition to match the 16-bit additions of the vector path; each term stays
    // within a few hundred, so no sum overflows a word.
    pixel[1] = ToByte(int16_t(int16_t(luma + HighProduct(cb, f.UtoG)) + HighProduct(cr, f.VtoG)));
    pixel[2] = ToByte(int16_t(luma + HighProduct(cr, f.VtoR)));
    pixel[3] = 0xFF;
  }
}

#if defined(KORVANA_BGRX_AVX2)
__attribute__((target("avx2"))) __m256i SpreadAvx2(__m128i samples) {
  const __m256i words = _mm256_cvtepu8_epi16(_mm_xor_si128(samples, _mm_set1_epi8(char(0x80))));
  return _mm256_or_si256(words, _mm256_slli_epi16(words, 8));
}

// Sixteen pixels a step; the chroma of eight blocks doubled so each pixel has its own.
__attribute__((target("avx2"))) int ConvertPixelsAvx2(const uint8_t* y, const uint8_t* u,
                                                      const uint8_t* v, uint8_t* bgrx, int width,
                                                      const TBgrxFactors& f) {
  const __m256i factorY = _mm256_set1_epi16(f.Y), vToR = _mm256_set1_epi16(f.VtoR),
                uToB = _mm256_set1_epi16(f.UtoB), uToG = _mm256_set1_epi16(f.UtoG),
                vToG = _mm256_set1_epi16(f.VtoG);
  const __m256i low = _mm256_set1_epi16(-128), high = _mm256_set1_epi16(127),
                middle = _mm256_set1_epi16(128), opaque = _mm256_set1_epi16(int16_t(0xFF00));
  int x = 0;
  // Stops once fewer than sixteen pixels remain, and returns where it stopped so the scalar loop
  // can finish the row.
  for (; x + 16 <= width; x += 16) {
    // Eight chroma bytes cover sixteen pixels; unpacking each with itself below gives every pixel
    // its own copy.
    const __m128i u8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + x / 2));
    const __m128i v8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + x / 2));
    const __m256i luma = _mm256_mulhi_epi16(
        SpreadAvx2(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x))), factorY);
    const __m256i cb = SpreadAvx2(_mm_unpacklo_epi8(u8, u8));
    const __m256i cr = SpreadAvx2(_mm_unpacklo_epi8(v8, v8));
    auto toByte = [&](__m256i value) __attribute__((target("avx2"))) {
      return _mm256_add_epi16(_mm256_min_epi16(_mm256_max_epi16(value, low), high), middle);
    };
    const __m256i b = toByte(_mm256_add_epi16(luma, _mm256_mulhi_epi16(cb, uToB)));
    const __m256i g = toByte(_mm256_add_epi16(_mm256_add_epi16(luma, _mm256_mulhi_epi16(cb, uToG)),
                                              _mm256_mulhi_epi16(cr, vToG)));
    const __m256i r = toByte(_mm256_add_epi16(luma, _mm256_mulhi_epi16(cr, vToR)));
    // Blue sits in the low byte and green in the high byte; red is paired with an opaque 0xFF
    // byte, so the interleave yields B, G, R, X per pixel.
    const __m256i blueGreen = _mm256_or_si256(b, _mm256_slli_epi16(g, 8));
    const __m256i redX = _mm256_or_si256(r, opaque);
    // The unpacks work per 128-bit half: pixels 0-3 and 8-11, then 4-7 and 12-15.
    const __m256i first = _mm256_unpacklo_epi16(blueGreen, redX);
    const __m256i second = _mm256_unpackhi_epi16(blueGreen, redX);
    auto* out = reinterpret_cast<__m256i*>(bgrx + size_t(x) * 4);
    // 0x20 joins the low halves, pixels 0-7; 0x31 joins the high halves, pixels 8-15.
    _mm256_storeu_si256(out, _mm256_permute2x128_si256(first, second, 0x20));
    _mm256_storeu_si256(out + 1, _mm256_permute2x128_si256(first, second, 0x31));
  }
  return x;
}
#endif

}  // namespace

std::optional<TBgrxFactors> BgrxFactorsOf(const GstVideoColorimetry& colorimetry) {
  double kr = 0, kb = 0;
  // A matrix without Kr and Kb gives no factors, and the frame cannot be converted.
  if (!gst_video_color_matrix_get_Kr_Kb(colorimetry.matrix, &kr, &kb)) return std::nullopt;
  const bool full = colorimetry.range == GST_VIDEO_COLOR_RANGE_0_255;
  // Limited range stretches 219 luma steps and 224 chroma steps to 255.
  const double lumaScale = full ? 1.0 : 255.0 / 219.0, chromaScale = full ? 1.0 : 255.0 / 224.0;
  const double kg = 1 - kr - kb;
  // Scaled by 256 to suit HighProduct: with Kr 0.299, full range, the red-from-V factor 2 × 0.701
  // × 256 rounds to 359.
  auto fixed = [](double factor) { return int16_t(std::lrint(factor * 256)); };
  return TBgrxFactors{
      fixed(lumaScale), fixed(2 * (1 - kr) * chromaScale), fixed(2 * (1 - kb) * chromaScale),
      fixed(-2 * (1 - kb) * kb / kg * chromaScale), fixed(-2 * (1 - kr) * kr / kg * chromaScale)};
}

void ConvertRowToBgrx(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* bgrx,
                      int width, const TBgrxFactors& factors) {
  int done = 0;
#if defined(KORVANA_BGRX_AVX2)
  // done is where the vector path stopped; without AVX2, or when the path is not built, the scalar
  // loop converts the whole row.
  if (FastBgrxAvailable()) done = ConvertPixelsAvx2(y, u, v, bgrx, width, factors);
#endif
  ConvertPixels(y, u, v, bgrx, done, width, factors);
}

bool FastBgrxAvailable() {
#if defined(KORVANA_BGRX_AVX2)
  // The processor is asked once; later calls reuse the answer.
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
#else
  return false;
#endif
}

void ConvertFrameToBgrx(const GstVideoFrame& in, GstVideoFrame& out, const TBgrxFactors& factors) {
  // The smaller of the two sizes is used, so neither frame is read or written past its end.
  const int width = std::min(GST_VIDEO_FRAME_WIDTH(&in), GST_VIDEO_FRAME_WIDTH(&out));
  const int height = std::min(GST_VIDEO_FRAME_HEIGHT(&in), GST_VIDEO_FRAME_HEIGHT(&out));
  auto row = [](const GstVideoFrame& frame, int component, int line) {
    return static_cast<uint8_t*>(GST_VIDEO_FRAME_COMP_DATA(&frame, component)) +
           size_t(line) * size_t(GST_VIDEO_FRAME_COMP_STRIDE(&frame, component));
  };
  // The plane, not a component: BGRx's first component, red, starts two bytes in.
  auto* bgrx = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&out, 0));
  const size_t stride = size_t(GST_VIDEO_FRAME_PLANE_STRIDE(&out, 0));
  for (int line = 0; line < height; ++line) {
    // Chroma rows are taken at line / 2, so two luma lines share one chroma row.
    ConvertRowToBgrx(row(in, GST_VIDEO_COMP_Y, line), row(in, GST_VIDEO_COMP_U, line / 2),
                     row(in, GST_VIDEO_COMP_V, line / 2), bgrx + size_t(line) * stride, width,
                     factors);
  }
}

}  // namespace korvana
