/*
 * Counts frames in ten one-second buckets chosen by the second modulo ten; a bucket still holding
 * an older second is cleared before it counts, and a query sums only buckets whose second lies
 * inside the window.
 */
#include "capture/frames/recent_frames.h"

#include <chrono>

namespace korvana {

int64_t MonotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void TRecentFrames::Add(int64_t nowMs) {
  const int64_t second = nowMs / 1000;
  const size_t bucket = size_t(second % kSeconds);
  std::lock_guard lock(FLock);
  // Example: seconds 1234 and 1244 share bucket 4, so the later second restarts its count at zero.
  if (FSecond[bucket] != second) {
    FSecond[bucket] = second;
    FCount[bucket] = 0;
  }
  ++FCount[bucket];
  ++FTotal;
}

int64_t TRecentFrames::Total() const {
  std::lock_guard lock(FLock);
  return FTotal;
}

int TRecentFrames::InWindow(int64_t nowMs) const {
  const int64_t second = nowMs / 1000;
  std::lock_guard lock(FLock);
  int frames = 0;
  for (size_t i = 0; i < FSecond.size(); ++i) {
    // The upper check skips buckets filled for a second later than the one asked about.
    if (FCount[i] > 0 && second - FSecond[i] < kSeconds && FSecond[i] <= second)
      frames += FCount[i];
  }
  return frames;
}

}  // namespace korvana
