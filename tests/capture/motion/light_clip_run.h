#pragma once
// Runs a light clip through the motion detector with the camera window's recording on motion
// (a threshold of 0.001, a pause after one second without motion, the first seven frames only
// looked at) and counts what went wrong: motion where nothing moved, recordings begun by the
// light, visits recorded late or not at all.

#include <QImage>
#include <QString>
#include <vector>

#include "capture/devices/light_clips.h"
#include "capture/motion/motion_detector.h"

namespace korvana::test {

struct TClipResult {
  int Frames = 0;
  int FalseMotionFrames =
      0;                    // counted motion with the visitor in neither this picture nor the last
  int Recordings = 0;       // motion periods begun
  int FalseRecordings = 0;  // periods begun without the visitor
  std::vector<int> FramesToDetect;  // per visit: frames from its first to its first counted motion
  int VisitFrames = 0;
  int VisitFramesRecorded = 0;
};

inline TClipResult RunLightClip(const QString& name, bool lightChange, int loops, int width = 320,
                                int height = 240) {
  constexpr int kFrameTime = 400000;  // 25 frames a second, in 100 ns
  constexpr int kPauseFrames = 25;    // one second
  constexpr int kSkipFrames = 7;
  TClipResult result;
  const std::unique_ptr<TLightClip> clip = TLightClip::Named(name);
  if (!clip) return result;
  TImplMotionDetector detector;
  detector.FEnabled = true;
  detector.SetLightChangeFilter(lightChange);
  QImage previous, current(width, height, QImage::Format_RGB32);
  bool running = false;
  int sinceMotion = 0;
  int64_t visitStart = -1;
  const int frames = clip->LoopFrames() * loops;
  for (int64_t n = 0; n < frames; ++n) {
    clip->Render(n, current.bits(), width, height, int(current.bytesPerLine()));
    const bool motion =
        detector.DetectMotion(previous.isNull() ? nullptr : &previous, current, n * kFrameTime) &&
        detector.Grid().MotionRatio() >= 0.001;
    const bool visitor = clip->VisitorIn(n), visitorBefore = n > 0 && clip->VisitorIn(n - 1);
    if (visitor && !visitorBefore) {
      visitStart = n;
      result.FramesToDetect.push_back(-1);
    }
    if (n >= kSkipFrames) {
      if (motion && !visitor && !visitorBefore) ++result.FalseMotionFrames;
      if (motion && visitStart >= 0 && result.FramesToDetect.back() < 0)
        result.FramesToDetect.back() = int(n - visitStart);
      if (motion) {
        sinceMotion = 0;
        if (!running) {
          ++result.Recordings;
          if (!visitor) ++result.FalseRecordings;
        }
        running = true;
      } else if (running && ++sinceMotion > kPauseFrames) {
        running = false;
      }
    }
    if (!visitor) visitStart = -1;
    result.VisitFrames += visitor;
    result.VisitFramesRecorded += visitor && running;
    previous = current.copy();
  }
  result.Frames = frames;
  return result;
}

}  // namespace korvana::test
