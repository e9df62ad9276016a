/*
 * Checks that each vector kernel for CompareSpan gives the same changed-pixel count and colour
 * sums as the scalar kernel, over many span lengths, thresholds and byte patterns. It also checks
 * that the sums over a long all-white span come out exact. RunSpan runs one kernel on exact-size
 * copies and returns its result, while RandomBytes and Nudged build the old and new bytes. Kernels
 * that KernelAvailable reports missing are skipped.
 */
#include "capture/motion/motion_pixels.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace korvana::motion_pixels {
namespace {

struct TSpanResult {
  int32_t Changed;
  TColourSums Sums;
};

// The span fills its buffers exactly, so a kernel reading past either end shows up under ASan.
TSpanResult RunSpan(const std::vector<uint8_t>& oldBytes, const std::vector<uint8_t>& newBytes,
                    TThresholds t, TPixelKernel kernel) {
  const std::vector<uint8_t> a(oldBytes), b(newBytes);
  TColourSums sums;
  sums.Blue = 1;  // the kernels add to what the sums already hold
  const int32_t changed =
      CompareSpan(a.data(), b.data(), int64_t(a.size() / 4), 4, 1, t, sums, kernel);
  return {changed, sums};
}

std::vector<uint8_t> RandomBytes(size_t size, std::mt19937& random) {
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<uint8_t> bytes(size);
  for (uint8_t& b : bytes) b = uint8_t(byte(random));
  return bytes;
}

std::vector<uint8_t> Nudged(std::vector<uint8_t> bytes, std::mt19937& random) {
  // Deltas of up to ±130, clamped to 0..255, carry some bytes past each threshold used and leave
  // others short of it.
  std::uniform_int_distribution<int> delta(-130, 130);
  for (uint8_t& b : bytes) b = uint8_t(std::clamp(int(b) + delta(random), 0, 255));
  return bytes;
}

TEST(MotionPixelsTest, EveryKernelCountsAndSumsLikeTheScalarCode) {
  std::vector<int64_t> lengths;
  for (int64_t n = 0; n <= 40; ++n) lengths.push_back(n);
  // Lengths 0 to 40, and lengths just below, at and just above several larger sizes, cover spans
  // of many remainders.
  for (int64_t n : {127, 128, 129, 508, 509, 512, 513, 1015, 1016, 1017, 1023, 1024, 2100, 4099}) {
    lengths.push_back(n);
  }
  // No difference can exceed 255, so with that threshold only the sums are non-zero. 228, 116 and
  // 4 are the thresholds 256 − 28 × digit for digits 1, 5 and 9.
  const TThresholds thresholds[] = {{4, 4, 4}, {116, 255, 255}, {255, 255, 255}, {60, 116, 228}};
  std::mt19937 random(7);
  for (const int64_t length : lengths) {
    const std::vector<uint8_t> saturated(size_t(length) * 4, 255);
    const std::vector<uint8_t> old = RandomBytes(size_t(length) * 4, random);
    const std::vector<uint8_t> changed = Nudged(old, random);
    const std::pair<const std::vector<uint8_t>*, const std::vector<uint8_t>*> pairs[] = {
        {&old, &changed}, {&saturated, &saturated}, {&old, &saturated}};
    for (const auto& [before, after] : pairs) {
      for (const TThresholds t : thresholds) {
        const TSpanResult want = RunSpan(*before, *after, t, pk_Scalar);
        for (const TPixelKernel kernel : {pk_Fastest, pk_Avx2, pk_Sse2}) {
          if (!KernelAvailable(kernel)) continue;
          const TSpanResult got = RunSpan(*before, *after, t, kernel);
          const std::string name = "kernel " + std::to_string(kernel) + ", " +
                                   std::to_string(length) + " pixels, threshold " +
                                   std::to_string(t.Blue);
          ASSERT_EQ(got.Changed, want.Changed) << name;
          ASSERT_EQ(got.Sums.Blue, want.Sums.Blue) << name;
          ASSERT_EQ(got.Sums.Green, want.Sums.Green) << name;
          ASSERT_EQ(got.Sums.Red, want.Sums.Red) << name;
          ASSERT_EQ(got.Sums.Count, want.Sums.Count) << name;
        }
      }
    }
  }
}

TEST(MotionPixelsTest, SaturatedSpanSumsDoNotOverflow) {
  const std::vector<uint8_t> white(4099 * 4, 255);
  for (const TPixelKernel kernel : {pk_Fastest, pk_Avx2, pk_Sse2, pk_Scalar}) {
    if (!KernelAvailable(kernel)) continue;
    // Identical spans give no change. The expected sum of 4099 × 255 = 1045245 per channel shows
    // the sums do not wrap, and Blue also carries the 1 that RunSpan starts it with.
    const TSpanResult result = RunSpan(white, white, {}, kernel);
    EXPECT_EQ(result.Changed, 0);
    EXPECT_EQ(result.Sums.Green, 4099u * 255u) << kernel;
    EXPECT_EQ(result.Sums.Blue, 4099u * 255u + 1) << kernel;
  }
}

}  // namespace
}  // namespace korvana::motion_pixels
