/*
 * Compares spans of pixels of an old and a new row. A pixel counts as changed when any of its
 * first three bytes (blue, green, red) differs by more than that colour's threshold, and the
 * colour kernels also add up the new pixel's bytes. A scalar kernel handles any pixel size and
 * stride. SSE2 and AVX2 kernels handle runs of adjacent 4-byte pixels, chosen by KernelFor from
 * the pixel size, the step and the preference. For rows that only count, CountRowInLanes keeps
 * per-lane counters in a TLaneCount across rows, and Take turns them into a changed count.
 */
#include "capture/motion/motion_pixels.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KORVANA_MOTION_AVX2 1
#endif

namespace korvana::motion_pixels {

namespace {

// Colours false: only the count is wanted, sums stay as they are.
template <bool Colours>
int32_t CompareScalar(const uint8_t* oldPixel, const uint8_t* newPixel, int64_t count,
                      int64_t strideBytes, TThresholds t, TColourSums& sums) {
  int32_t changed = 0;
  uint64_t blue = 0, green = 0, red = 0;
  for (int64_t i = 0; i < count; ++i) {
    const uint8_t* o = oldPixel + i * strideBytes;
    const uint8_t* n = newPixel + i * strideBytes;
    const int db = std::abs(int(o[0]) - int(n[0]));
    const int dg = std::abs(int(o[1]) - int(n[1]));
    const int dr = std::abs(int(o[2]) - int(n[2]));
    // Example: with thresholds of 116, old bytes 10, 200, 50 against new 130, 190, 50 give a blue
    // difference of 120, so the pixel counts once, however many colours exceed.
    changed += int32_t((db > t.Blue) | (dg > t.Green) | (dr > t.Red));
    if (!Colours) continue;
    blue += n[0];
    green += n[1];
    red += n[2];
  }
  // When only counting, the sums, including Count, are left untouched.
  if (!Colours) return changed;
  sums.Blue += blue;
  sums.Green += green;
  sums.Red += red;
  sums.Count += count;
  return changed;
}

#if defined(__SSE2__)
// Two shuffle-and-add steps fold the four 32-bit lanes into lane 0: (1, 2, 3, 4) becomes (4, 6, 4,
// 6) and then 10.
int32_t HorizontalSum(__m128i lanes) {
  lanes = _mm_add_epi32(lanes, _mm_shuffle_epi32(lanes, _MM_SHUFFLE(1, 0, 3, 2)));
  lanes = _mm_add_epi32(lanes, _mm_shuffle_epi32(lanes, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(lanes);
}

// Lanes 0 to 2 hold the blue, green and red totals; lane 3, the fourth byte, is dropped.
void AddColourLanes(__m128i colour32, TColourSums& sums) {
  alignas(16) uint32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), colour32);
  sums.Blue += lanes[0];
  sums.Green += lanes[1];
  sums.Red += lanes[2];
}

// One threshold goes in each byte, in pixel order. The fourth byte gets 255, which no byte
// difference exceeds, so that byte never marks a pixel changed.
uint32_t PackedThresholds(TThresholds t) {
  return uint32_t(t.Blue) | uint32_t(t.Green) << 8 | uint32_t(t.Red) << 16 | uint32_t(255) << 24;
}

// 16-bit colour lanes take two pixels a round, at most 510, so a block stays below 65536 with
// 127 full rounds and the masked tail round.
constexpr int64_t kRoundsPerBlock = 127;

// Four adjacent 4-byte pixels a round. The tail round re-reads the last four pixels of the span
// and masks out those already counted, so nothing outside the span is read.
template <bool Colours>
int32_t CompareAdjacentBgrx(const uint8_t* oldPixel, const uint8_t* newPixel, int64_t count,
                            int64_t, TThresholds t, TColourSums& sums) {
  // Under four pixels there is no full round, so the scalar kernel runs with a 4-byte stride.
  if (count < 4) return CompareScalar<Colours>(oldPixel, newPixel, count, 4, t, sums);
  const __m128i zero = _mm_setzero_si128();
  const __m128i thresholds = _mm_set1_epi32(int(PackedThresholds(t)));
  const int64_t fullRounds = count / 4;
  const int tail = int(count % 4);
  // Lane i is kept when i > 3 - tail, which keeps the last tail lanes. Example: 7 pixels give one
  // full round over pixels 0 to 3 and a tail round over 3 to 6 that keeps lanes 1 to 3, which are
  // pixels 4 to 6.
  const __m128i tailKeep = _mm_cmpgt_epi32(_mm_setr_epi32(0, 1, 2, 3), _mm_set1_epi32(3 - tail));
  int64_t unchanged = 0;
  int64_t round = 0;
  auto compare = [&](int64_t at, __m128i keep, __m128i& same, __m128i& colour16) {
    // Masking both pixels to zero makes masked lanes equal, so they count as unchanged and add
    // nothing to the colours.
    const __m128i a =
        _mm_and_si128(keep, _mm_loadu_si128(reinterpret_cast<const __m128i*>(oldPixel + at * 4)));
    const __m128i b =
        _mm_and_si128(keep, _mm_loadu_si128(reinterpret_cast<const __m128i*>(newPixel + at * 4)));
    // One of the two saturated differences is zero, so their OR is the absolute difference of each
    // byte.
    const __m128i diff = _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
    const __m128i beyond = _mm_subs_epu8(diff, thresholds);  // non-zero byte: over threshold
    // The compare gives -1 for a 32-bit pixel whose bytes all stayed within their thresholds, so
    // subtracting it adds one to that lane.
    same = _mm_sub_epi32(same, _mm_cmpeq_epi32(beyond, zero));
    if (!Colours) return;
    // 16-bit lane j gains bytes j and j + 8 of the new pixels, which are the same colour of two
    // pixels.
    colour16 = _mm_add_epi16(colour16,
                             _mm_add_epi16(_mm_unpacklo_epi8(b, zero), _mm_unpackhi_epi8(b, zero)));
  };
  do {
    __m128i colour16 = zero;
    __m128i same = zero;
    // Both accumulators restart each block so the 16-bit colour lanes cannot overflow; the tail
    // round only joins the last block.
    const int64_t blockEnd = std::min(fullRounds, round + kRoundsPerBlock);
    const __m128i all = _mm_cmpeq_epi32(zero, zero);
    for (; round < blockEnd; ++round) compare(round * 4, all, same, colour16);
    if (round == fullRounds && tail > 0) compare(count - 4, tailKeep, same, colour16);
    if (Colours) {
      // Widening to 32 bits and adding the low and high halves folds lanes j and j + 4, leaving
      // blue, green, red and the fourth byte in lanes 0 to 3.
      AddColourLanes(
          _mm_add_epi32(_mm_unpacklo_epi16(colour16, zero), _mm_unpackhi_epi16(colour16, zero)),
          sums);
    }
    unchanged += HorizontalSum(same);
  } while (round < fullRounds);
  if (Colours) sums.Count += count;
  const int64_t examined = fullRounds * 4 + (tail > 0 ? 4 : 0);  // masked lanes count as same
  // Example: 7 pixels with only pixels 4 and 5 changed give 8 examined and 6 unchanged (one of
  // them masked), so 2.
  return int32_t(examined - unchanged);
}
#endif

#if defined(KORVANA_MOTION_AVX2)
// The same as CompareAdjacentBgrx, eight pixels a round, for processors that have AVX2.
template <bool Colours>
__attribute__((target("avx2"))) int32_t CompareAdjacentBgrxAvx2(const uint8_t* oldPixel,
                                                                const uint8_t* newPixel,
                                                                int64_t count, int64_t strideBytes,
                                                                TThresholds t, TColourSums& sums) {
  // Under eight pixels the four-pixel kernel takes over, and it falls back to scalar under four.
  if (count < 8)
    return CompareAdjacentBgrx<Colours>(oldPixel, newPixel, count, strideBytes, t, sums);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i thresholds = _mm256_set1_epi32(int(PackedThresholds(t)));
  const int64_t fullRounds = count / 8;
  const int tail = int(count % 8);
  const __m256i tailKeep =
      _mm256_cmpgt_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(7 - tail));
  int64_t unchanged = 0;
  int64_t round = 0;
  auto compare = [&](int64_t at, __m256i keep, __m256i & same, __m256i & colour16)
      __attribute__((target("avx2"))) {
    const __m256i a = _mm256_and_si256(
        keep, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(oldPixel + at * 4)));
    const __m256i b = _mm256_and_si256(
        keep, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(newPixel + at * 4)));
    const __m256i diff = _mm256_sub_epi8(_mm256_max_epu8(a, b), _mm256_min_epu8(a, b));
    const __m256i beyond = _mm256_subs_epu8(diff, thresholds);
    same = _mm256_sub_epi32(same, _mm256_cmpeq_epi32(beyond, zero));
    if (!Colours) return;
    colour16 = _mm256_add_epi16(
        colour16, _mm256_add_epi16(_mm256_unpacklo_epi8(b, zero), _mm256_unpackhi_epi8(b, zero)));
  };
  do {
    __m256i colour16 = zero;
    __m256i same = zero;
    const int64_t blockEnd = std::min(fullRounds, round + kRoundsPerBlock);
    const __m256i all = _mm256_cmpeq_epi32(zero, zero);
    for (; round < blockEnd; ++round) compare(round * 8, all, same, colour16);
    if (round == fullRounds && tail > 0) compare(count - 8, tailKeep, same, colour16);
    if (Colours) {
      const __m256i colour32 = _mm256_add_epi32(_mm256_unpacklo_epi16(colour16, zero),
                                                _mm256_unpackhi_epi16(colour16, zero));
      // The 256-bit unpacks work within each 128-bit half, so each half ends as in the SSE2
      // kernel, and adding the halves gives the same four totals.
      AddColourLanes(
          _mm_add_epi32(_mm256_castsi256_si128(colour32), _mm256_extracti128_si256(colour32, 1)),
          sums);
    }
    unchanged += HorizontalSum(
        _mm_add_epi32(_mm256_castsi256_si128(same), _mm256_extracti128_si256(same, 1)));
  } while (round < fullRounds);
  if (Colours) sums.Count += count;
  const int64_t examined = fullRounds * 8 + (tail > 0 ? 8 : 0);
  return int32_t(examined - unchanged);
}

bool HasAvx2() {
  // The processor check runs once, on the first call, and is cached in a function-local static.
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
}
#endif

}  // namespace

// The lanes hold unchanged counts from the AVX2 row counter, Examined holds the pixels they cover,
// masked ones included, and Changed holds changed pixels added directly. Example: Examined 24,
// lanes summing 20 and Changed 3 give 3 + 24 - 20 = 7. All counters are then zeroed for the next
// band.
int64_t TLaneCount::Take() {
  int64_t same = 0;
  for (uint32_t& lane : Same) same += std::exchange(lane, 0u);
  const int64_t changed = Changed + Examined - same;
  Changed = Examined = 0;
  return changed;
}

#if defined(KORVANA_MOTION_AVX2)
namespace {

// Counts one row for every span given, adding into each span's TLaneCount. Spans under eight
// pixels go to Changed through the scalar kernel. Longer ones go into the Same lanes, which are
// loaded and stored with aligned AVX2 moves and so must sit on a 32-byte boundary.
__attribute__((target("avx2"))) void CountRowAvx2(const uint8_t* oldRow, const uint8_t* newRow,
                                                  const TLaneSpan* spans, size_t spanCount) {
  const __m256i zero = _mm256_setzero_si256();
  for (size_t i = 0; i < spanCount; ++i) {
    const TLaneSpan& span = spans[i];
    TLaneCount& lanes = *span.Lanes;
    const uint8_t* oldPixel = oldRow + span.First * 4;
    const uint8_t* newPixel = newRow + span.First * 4;
    if (span.Count < 8) {
      TColourSums unused;
      lanes.Changed +=
          CompareScalar<false>(oldPixel, newPixel, span.Count, 4, span.Thresholds, unused);
      continue;
    }
    const __m256i thresholds = _mm256_set1_epi32(int(PackedThresholds(span.Thresholds)));
    __m256i same = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes.Same));
    __m256i same2 = zero;  // a second chain, so two rounds run side by side
    auto unchanged = [&](int64_t at) __attribute__((target("avx2"))) {
      // Here at is a byte offset (round * 32), not a pixel index as in the kernels above.
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(oldPixel + at));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(newPixel + at));
      const __m256i diff = _mm256_sub_epi8(_mm256_max_epu8(a, b), _mm256_min_epu8(a, b));
      return _mm256_cmpeq_epi32(_mm256_subs_epu8(diff, thresholds), zero);
    };
    auto compare = [&](__m256i a, __m256i b) __attribute__((target("avx2"))) {
      const __m256i diff = _mm256_sub_epi8(_mm256_max_epu8(a, b), _mm256_min_epu8(a, b));
      same = _mm256_sub_epi32(same, _mm256_cmpeq_epi32(_mm256_subs_epu8(diff, thresholds), zero));
    };
    const int64_t fullRounds = span.Count / 8;
    int64_t round = 0;
    // Rounds go in pairs into the two chains; an odd last round goes to the first chain below.
    for (; round + 1 < fullRounds; round += 2) {
      same = _mm256_sub_epi32(same, unchanged(round * 32));
      same2 = _mm256_sub_epi32(same2, unchanged(round * 32 + 32));
    }
    if (round < fullRounds) same = _mm256_sub_epi32(same, unchanged(round * 32));
    same = _mm256_add_epi32(same, same2);
    const int tail = int(span.Count % 8);
    if (tail > 0) {
      // The last eight pixels again, with those already counted masked to an equal zero.
      const __m256i keep = _mm256_cmpgt_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                              _mm256_set1_epi32(7 - tail));
      // This is the byte offset of the last eight pixels. The kept lanes are the last tail pixels,
      // and the rest compare as equal zeros.
      const int64_t at = (span.Count - 8) * 4;
      compare(_mm256_and_si256(keep,
                               _mm256_loadu_si256(reinterpret_cast<const __m256i*>(oldPixel + at))),
              _mm256_and_si256(
                  keep, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(newPixel + at))));
    }
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes.Same), same);
    // Examined includes all eight tail lanes, matching the masked lanes counted as unchanged, so
    // Take's Examined minus the lane sum stays exact. Example: 10 pixels give 16 examined.
    lanes.Examined += fullRounds * 8 + (tail > 0 ? 8 : 0);
  }
}

}  // namespace
#endif

bool LaneCountAvailable() {
#if defined(KORVANA_MOTION_AVX2)
  return HasAvx2();
#else
  return false;
#endif
}

// Without AVX2 compiled in, this counts nothing, and with it, this does not check the processor;
// LaneCountAvailable makes both checks.
void CountRowInLanes(const uint8_t* oldRow, const uint8_t* newRow, const TLaneSpan* spans,
                     size_t spanCount) {
#if defined(KORVANA_MOTION_AVX2)
  CountRowAvx2(oldRow, newRow, spans, spanCount);
#else
  (void)oldRow, (void)newRow, (void)spans, (void)spanCount;
#endif
}

bool KernelAvailable(TPixelKernel kernel) {
  // Fastest and Scalar always exist. SSE2 depends on the build, and AVX2 on the build and the
  // processor. Any other value is unavailable.
  switch (kernel) {
    case pk_Fastest:
    case pk_Scalar:
      return true;
    case pk_Sse2:
#if defined(__SSE2__)
      return true;
#else
      return false;
#endif
    case pk_Avx2:
#if defined(KORVANA_MOTION_AVX2)
      return HasAvx2();
#else
      return false;
#endif
  }
  return false;
}

namespace {

template <bool Colours>
TCompareKernel KernelFor(int bytesPerPixel, int64_t step, TPixelKernel preference) {
  // Only adjacent 4-byte pixels get vector kernels: 24-bit frames, or 32-bit ones sampled every
  // second pixel, always use the scalar kernel.
  if (bytesPerPixel != 4 || step != 1 || preference == pk_Scalar) return CompareScalar<Colours>;
#if defined(KORVANA_MOTION_AVX2)
  // Preferring SSE2 skips AVX2. Fastest and AVX2 take it whenever the processor has it, and fall
  // back to SSE2 otherwise.
  if (preference != pk_Sse2 && HasAvx2()) return CompareAdjacentBgrxAvx2<Colours>;
#endif
#if defined(__SSE2__)
  return CompareAdjacentBgrx<Colours>;
#else
  return CompareScalar<Colours>;
#endif
}

}  // namespace

TCompareKernel SelectKernel(int bytesPerPixel, int64_t step, TPixelKernel preference) {
  return KernelFor<true>(bytesPerPixel, step, preference);
}

TCompareKernel SelectCountKernel(int bytesPerPixel, int64_t step, TPixelKernel preference) {
  return KernelFor<false>(bytesPerPixel, step, preference);
}

int32_t CompareSpan(const uint8_t* oldPixel, const uint8_t* newPixel, int64_t count,
                    int bytesPerPixel, int64_t step, TThresholds thresholds, TColourSums& sums,
                    TPixelKernel kernel) {
  // An empty or negative span returns 0 and leaves the sums alone. Otherwise the stride is step *
  // bytesPerPixel, for example 3 * 4 = 12 bytes, and the kernel is chosen anew on each call.
  if (count <= 0) return 0;
  return SelectKernel(bytesPerPixel, step, kernel)(oldPixel, newPixel, count, step * bytesPerPixel,
                                                   thresholds, sums);
}

}  // namespace korvana::motion_pixels
