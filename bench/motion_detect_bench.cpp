// Motion detection on BGRx frame pairs with the default grid, next to the time it takes just to
// read both frames once: the memory floor the scan cannot beat. Prints their ratio per size, on
// a hot frame (just read, as where the frame arrives) and on cold ones (long out of the cache,
// as on the main thread after the frame has travelled).

#include <benchmark/benchmark.h>

#include <QImage>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "capture/motion/motion_detector.h"

namespace {

using korvana::TImplMotionDetector;

struct TFramePair {
  QImage Before;
  QImage After;
};

// A textured frame and the same frame with low noise everywhere and a moved block covering
// about five per cent of the picture, so that a few cells see motion.
TFramePair MakeFrames(int width, int height) {
  TFramePair pair{QImage(width, height, QImage::Format_RGB32),
                  QImage(width, height, QImage::Format_RGB32)};
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  const QRect block(width / 3, height / 3, width / 4, height / 5);
  for (int y = 0; y < height; ++y) {
    auto* before = reinterpret_cast<uint32_t*>(pair.Before.scanLine(y));
    auto* after = reinterpret_cast<uint32_t*>(pair.After.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const uint32_t texture = (uint32_t(x * 7 + y * 3) & 0xFF) * 0x010101u;
      before[x] = 0xFF000000u | texture;
      after[x] = 0xFF000000u | (texture ^ (next() >> 29) * 0x010101u);
      if (block.contains(x, y)) after[x] = 0xFF000000u | (next() >> 8);
    }
  }
  return pair;
}

void DetectMotion(benchmark::State& state) {
  const TFramePair frames = MakeFrames(int(state.range(0)), int(state.range(1)));
  TImplMotionDetector detector;
  detector.FEnabled = true;
  detector.DetectMotion(nullptr, frames.Before, 0);
  int64_t frameTime = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(detector.DetectMotion(&frames.Before, frames.After, ++frameTime));
  }
  state.counters["motion_ratio"] = detector.Grid().MotionRatio();
  state.SetBytesProcessed(state.iterations() * (frames.Before.sizeInBytes() * 2));
}

// The same hot frame with the light-change filter on: on an ordinary frame it reads the cells'
// means; on a frame whose light changed (range(2) = 1: the second frame dimmed to 0.6) it
// fits the light too.
void DetectMotionLightChange(benchmark::State& state) {
  TFramePair frames = MakeFrames(int(state.range(0)), int(state.range(1)));
  if (state.range(2)) {
    for (int y = 0; y < frames.After.height(); ++y) {
      auto* before = reinterpret_cast<const uint32_t*>(frames.Before.constScanLine(y));
      auto* after = reinterpret_cast<uint32_t*>(frames.After.scanLine(y));
      for (int x = 0; x < frames.After.width(); ++x) {
        const uint32_t level = std::min<uint32_t>(255, (before[x] & 0xFF) * 3 / 5 + 20);
        after[x] = 0xFF000000u | level * 0x010101u;
      }
    }
  }
  TImplMotionDetector detector;
  detector.FEnabled = true;
  detector.SetLightChangeFilter(true);
  detector.DetectMotion(nullptr, frames.Before, 0);
  int64_t frameTime = 0;
  bool back = false;
  for (auto _ : state) {
    // Far apart in time: every frame is judged alone, not held after the one before. The pair
    // goes back and forth, so that the filter, which remembers the last frame, sees each change.
    frameTime += 100'000'000;
    const QImage& from = back ? frames.After : frames.Before;
    const QImage& to = back ? frames.Before : frames.After;
    benchmark::DoNotOptimize(detector.DetectMotion(&from, to, frameTime));
    back = !back;
  }
  state.counters["light_changed"] = detector.LightChanged();
}

// Enough frame pairs that each scan finds its frames evicted from every cache level.
constexpr int kColdPairs = 24;

std::vector<TFramePair> ManyFrames(int width, int height) {
  std::vector<TFramePair> pairs;
  for (int i = 0; i < kColdPairs; ++i) pairs.push_back(MakeFrames(width, height));
  return pairs;
}

void DetectMotionCold(benchmark::State& state) {
  const std::vector<TFramePair> pairs = ManyFrames(int(state.range(0)), int(state.range(1)));
  TImplMotionDetector detector;
  detector.FEnabled = true;
  detector.DetectMotion(nullptr, pairs[0].Before, 0);
  int64_t frameTime = 0;
  size_t next = 0;
  for (auto _ : state) {
    const TFramePair& frames = pairs[next++ % pairs.size()];
    benchmark::DoNotOptimize(detector.DetectMotion(&frames.Before, frames.After, ++frameTime));
  }
}

// One read of every byte of both frames, vectorised and independent of cell or option logic.
uint64_t ReadAll(const QImage& image) {
  const auto* bytes = image.constBits();
  const qsizetype size = image.sizeInBytes();
#if defined(__SSE2__)
  __m128i a = _mm_setzero_si128(), b = a, c = a, d = a;
  qsizetype i = 0;
  for (; i + 64 <= size; i += 64) {
    a = _mm_add_epi32(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i)));
    b = _mm_add_epi32(b, _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 16)));
    c = _mm_add_epi32(c, _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 32)));
    d = _mm_add_epi32(d, _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 48)));
  }
  uint32_t lanes[4];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes),
                   _mm_add_epi32(_mm_add_epi32(a, b), _mm_add_epi32(c, d)));
  uint64_t sum = uint64_t(lanes[0]) + lanes[1] + lanes[2] + lanes[3];
  for (; i < size; ++i) sum += bytes[i];
  return sum;
#else
  uint64_t sum = 0;
  for (qsizetype i = 0; i < size; ++i) sum += bytes[i];
  return sum;
#endif
}

void ReadBothFrames(benchmark::State& state) {
  const TFramePair frames = MakeFrames(int(state.range(0)), int(state.range(1)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(ReadAll(frames.Before) + ReadAll(frames.After));
  }
  state.SetBytesProcessed(state.iterations() * (frames.Before.sizeInBytes() * 2));
}

void ReadBothFramesCold(benchmark::State& state) {
  const std::vector<TFramePair> pairs = ManyFrames(int(state.range(0)), int(state.range(1)));
  size_t next = 0;
  for (auto _ : state) {
    const TFramePair& frames = pairs[next++ % pairs.size()];
    benchmark::DoNotOptimize(ReadAll(frames.Before) + ReadAll(frames.After));
  }
}

// memcpy of both frames for reference: it reads the same bytes and writes them once more.
void CopyBothFrames(benchmark::State& state) {
  const TFramePair frames = MakeFrames(int(state.range(0)), int(state.range(1)));
  std::vector<uchar> target(size_t(frames.Before.sizeInBytes()));
  for (auto _ : state) {
    std::memcpy(target.data(), frames.Before.constBits(), target.size());
    std::memcpy(target.data(), frames.After.constBits(), target.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * (frames.Before.sizeInBytes() * 2));
}

BENCHMARK(DetectMotion)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
BENCHMARK(DetectMotionLightChange)
    ->Args({640, 480, 0})
    ->Args({640, 480, 1})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadBothFrames)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
BENCHMARK(CopyBothFrames)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
BENCHMARK(DetectMotionCold)->Args({640, 480})->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadBothFramesCold)->Args({640, 480})->Unit(benchmark::kMicrosecond);

// Keeps the time per iteration of every run, so that the ratios can be printed at the end.
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      // The machine is shared: of several repetitions the fastest is the least disturbed one.
      const double seconds = run.real_accumulated_time / double(run.iterations);
      const auto [it, added] = FSeconds.try_emplace(run.run_name.str(), seconds);
      if (!added) it->second = std::min(it->second, seconds);
    }
  }

  void PrintRatios() const {
    for (const char* size : {"640/480", "1920/1080"}) {
      const auto detect = FSeconds.find(std::string("DetectMotion/") + size);
      const auto read = FSeconds.find(std::string("ReadBothFrames/") + size);
      const auto copy = FSeconds.find(std::string("CopyBothFrames/") + size);
      if (detect == FSeconds.end() || read == FSeconds.end() || copy == FSeconds.end()) continue;
      std::printf(
          "%-9s DetectMotion %8.1f us, read floor %8.1f us, ratio %.2f (memcpy %8.1f us, "
          "ratio %.2f)\n",
          size, detect->second * 1e6, read->second * 1e6, detect->second / read->second,
          copy->second * 1e6, detect->second / copy->second);
    }
    const auto hot = FSeconds.find("DetectMotion/640/480");
    const auto cold = FSeconds.find("DetectMotionCold/640/480");
    const auto coldRead = FSeconds.find("ReadBothFramesCold/640/480");
    const auto light = FSeconds.find("DetectMotionLightChange/640/480/0");
    const auto step = FSeconds.find("DetectMotionLightChange/640/480/1");
    if (hot != FSeconds.end() && light != FSeconds.end() && step != FSeconds.end()) {
      std::printf(
          "640/480   hot frame with lightchange %8.1f us, ratio %.2f; a light-change frame "
          "%8.1f us, ratio %.2f\n",
          light->second * 1e6, light->second / hot->second, step->second * 1e6,
          step->second / hot->second);
    }
    if (hot == FSeconds.end() || cold == FSeconds.end() || coldRead == FSeconds.end()) return;
    std::printf(
        "640/480   hot frame %8.1f us, cold frame %8.1f us (cold read floor %8.1f us, "
        "ratio %.2f)\n",
        hot->second * 1e6, cold->second * 1e6, coldRead->second * 1e6,
        cold->second / coldRead->second);
  }

 private:
  std::map<std::string, double> FSeconds;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
