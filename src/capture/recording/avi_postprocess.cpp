/*
 * Compares the duration an AVI header claims with the measured duration of a recording, and when
 * they differ by more than 10 % rewrites the frame time through TAviHeader.
 */
#include "capture/recording/avi_postprocess.h"

#include <cmath>

#include "capture/recording/avi_header.h"

namespace korvana {

bool CorrectAviTiming(const QString& fileName, int64_t realDuration, int64_t avgTimePerFrame) {
  if (realDuration <= 0) return false;
  const int64_t duration = realDuration + avgTimePerFrame;
  TAviHeader header;
  if (!header.Open(fileName)) return false;
  const quint32 frames = header.FrameCount();
  if (frames == 0 || header.MicroSecPerFrame() == 0) return false;
  const double offPercent = std::abs(double(header.Duration()) * 100.0 / double(duration) - 100.0);
  if (offPercent <= 10.0) return false;
  // Example: duration 1.2e8 units over 250 frames gives 1.2e8 / 250 / 10 = 48000 µs per frame.
  const auto corrected = quint32(std::llround(double(duration) / frames / 10.0));
  return corrected > 0 && header.WriteTiming(corrected, qint64(frames) * corrected * 10);
}

}  // namespace korvana
