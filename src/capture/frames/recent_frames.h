#pragma once
// Counts the frames a camera delivered in the last seconds, for a health check from outside:
// one bucket per second, so counting and asking cost the same however many frames arrive.

#include <array>
#include <cstdint>
#include <mutex>

namespace korvana {

// Milliseconds of a clock that never jumps nor wraps.
int64_t MonotonicMs();

class TRecentFrames {
 public:
  static constexpr int kSeconds = 10;

  // A frame arrived at nowMs (any thread).
  void Add(int64_t nowMs);
  // Frames that arrived in the kSeconds seconds up to nowMs (any thread).
  int InWindow(int64_t nowMs) const;
  // Every frame counted since the camera was set up (any thread).
  int64_t Total() const;

 private:
  mutable std::mutex FLock;
  std::array<int64_t, kSeconds> FSecond{};  // which second each bucket counts; -1: none
  std::array<int, kSeconds> FCount{};
  int64_t FTotal = 0;
};

}  // namespace korvana
