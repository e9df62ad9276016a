// The light clips through the motion detector and the camera window's recording on motion, with
// the light-change filter off and on: per clip the frames of false motion, the recordings the
// light began, and for the visits the frames until each was detected and the share recorded.
// Usage: light_change_bench [loops] [width height]

#include <cstdio>
#include <cstdlib>

#include "light_clip_run.h"

int main(int argc, char** argv) {
  const int loops = argc > 1 ? std::atoi(argv[1]) : 3;
  const int width = argc > 3 ? std::atoi(argv[2]) : 640;
  const int height = argc > 3 ? std::atoi(argv[3]) : 480;
  std::printf("%d loops at %dx%d\n", loops, width, height);
  std::printf(
      "| clip | frames | false-motion frames off / on | false recordings off / on | "
      "frames to detect each visit off / on | visit frames recorded off / on |\n");
  std::printf("|---|---|---|---|---|---|\n");
  for (const QString& name : korvana::TLightClip::Names()) {
    const korvana::test::TClipResult off =
        korvana::test::RunLightClip(name, false, loops, width, height);
    const korvana::test::TClipResult on =
        korvana::test::RunLightClip(name, true, loops, width, height);
    auto detect = [](const korvana::test::TClipResult& r) {
      QString text;
      for (int frames : r.FramesToDetect)
        text += (text.isEmpty() ? "" : " ") + QString::number(frames);
      return text.isEmpty() ? QString("-") : text;
    };
    auto share = [](const korvana::test::TClipResult& r) {
      return r.VisitFrames ? QString("%1/%2").arg(r.VisitFramesRecorded).arg(r.VisitFrames)
                           : QString("-");
    };
    std::printf("| %s | %d | %d / %d | %d / %d | %s / %s | %s / %s |\n", qPrintable(name),
                off.Frames, off.FalseMotionFrames, on.FalseMotionFrames, off.FalseRecordings,
                on.FalseRecordings, qPrintable(detect(off)), qPrintable(detect(on)),
                qPrintable(share(off)), qPrintable(share(on)));
  }
  return 0;
}
