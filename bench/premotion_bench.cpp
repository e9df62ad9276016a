// The pre-motion frames' cost on a camera that watches an empty room: recording on motion
// held for want of motion, with `premotion` 0 and 2, side by side in interleaved rounds. CPU
// per frame of the whole process, and the memory the kept frames take (resident size after
// they filled, against the same camera keeping none), at 640x480 and 1280x720.
#include <gst/gst.h>
#include <malloc.h>

#include <QApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "capture/engine/capture_engine.h"
#include "process_cpu.h"

namespace {

constexpr int kSeconds = 10;
constexpr int kWarmUpMs = 3000;  // start-up, and the kept frames filling (2 s)
constexpr int kFramesPerSecond = 25;
constexpr int kRounds = 3;

double ResidentMb() {
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ')[0].toDouble() / 1024;
  }
  return 0;
}

struct TResult {
  double CpuMs = 0;
  double ResidentMb = 0;
};

// sizeIndex: 3 = 640x480, 4 = 1280x720 of the synthetic camera's sizes.
TResult Watch(double premotion, int sizeIndex) {
  QTemporaryDir folder;
  QObject sender;
  korvana::TCaptureEngine engine(&sender);
  engine.SetEngineInitialized(true);
  engine.SetStoragePath(folder.path());
  engine.SetMotionDetector_Enabled(true);
  engine.SetRecordingOnMotion_Enabled(true);
  engine.SetRecordingOnMotion_PreMotionSeconds(premotion);
  engine.SetCompressionMode(korvana::cm_CompressOnTheFly);
  engine.SetVideoDevice(0);
  engine.SetVideoSize(sizeIndex);
  engine.StartRecording();  // the empty room never opens the gates
  QTest::qWait(kWarmUpMs);
  TResult result;
  const double start = CpuSeconds();
  QTest::qWait(kSeconds * 1000);
  result.CpuMs = (CpuSeconds() - start) * 1000.0 / (kSeconds * kFramesPerSecond);
  result.ResidentMb = ResidentMb();
  engine.StopRecording();
  malloc_trim(0);  // what this side freed does not count for the next one
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("KORVANA_TEST_DEVICES", "black");
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir registry;
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, registry.path());
  gst_init(nullptr, nullptr);
  std::printf("an empty room recorded on motion (held), CPU over %d s after %d ms, %d rounds\n",
              kSeconds, kWarmUpMs, kRounds);
  for (const auto& [size, name] : {std::pair{3, "640x480"}, std::pair{4, "1280x720"}}) {
    std::vector<double> cpu0, cpu2, memory;
    for (int round = 0; round < kRounds; ++round) {
      const TResult none = Watch(0, size);
      const TResult kept = Watch(2, size);
      cpu0.push_back(none.CpuMs);
      cpu2.push_back(kept.CpuMs);
      memory.push_back(kept.ResidentMb - none.ResidentMb);
    }
    std::sort(cpu0.begin(), cpu0.end());
    std::sort(cpu2.begin(), cpu2.end());
    std::sort(memory.begin(), memory.end());
    std::printf(
        "  %-8s premotion 0: %.3f ms/frame (min, rounds %.3f-%.3f); premotion 2: %.3f "
        "ms/frame (%.3f-%.3f); ratio %.2f (aim: at most 1.15)\n",
        name, cpu0.front(), cpu0.front(), cpu0.back(), cpu2.front(), cpu2.front(), cpu2.back(),
        cpu2.front() / cpu0.front());
    std::printf("  %-8s memory of 2 s kept: %.1f MB (median; rounds %.1f-%.1f)\n", name,
                memory[memory.size() / 2], memory.front(), memory.back());
  }
  return 0;
}
