#include "capture/frames/recent_frames.h"

#include <gtest/gtest.h>

namespace korvana {
namespace {

// Frames at 25 a second from t = 100 s on, asked about at several later times.
TEST(RecentFrames, CountsOnlyTheLastTenSeconds) {
  TRecentFrames frames;
  const int64_t start = 100'000;
  for (int i = 0; i < 25 * 12; ++i) frames.Add(start + i * 40);  // 12 s of frames
  const int64_t last = start + (25 * 12 - 1) * 40;
  const struct {
    int64_t At;
    int Frames;
  } cases[] = {
      {last, 25 * 10},                             // the seconds 102 to 111
      {last + 1'000, 25 * 9},                      // second 112 has none
      {last + 9'000, 25 * 1}, {last + 10'000, 0},  // all too old
      {last + 3'600'000, 0},  // an hour later, a bucket's second repeats modulo ten
  };
  for (const auto& c : cases) EXPECT_EQ(frames.InWindow(c.At), c.Frames) << c.At;
  frames.Add(last + 3'600'000);
  EXPECT_EQ(frames.InWindow(last + 3'600'000), 1);  // the old count in its bucket is gone
}

}  // namespace
}  // namespace korvana
