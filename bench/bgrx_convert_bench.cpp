// The frame grabber branch's colour conversion, I420 to BGRx at camera sizes: GStreamer's own
// converter (what videoconvert runs) against Korvana's, on the same frames, whose pixels the
// tests show to be identical. Both write into a frame that stays in the cache between rounds,
// as each camera's converter writes into the buffers of its pool.

#include <benchmark/benchmark.h>
#include <gst/video/video.h>

#include <cstdint>
#include <random>

#include "capture/graph/bgrx_from_420.h"

namespace {

struct TFrames {
  GstVideoInfo In, Out;
  GstBuffer* Source;
  GstBuffer* Target;
  GstVideoFrame InFrame, OutFrame;

  TFrames(int width, int height) {
    gst_video_info_set_format(&In, GST_VIDEO_FORMAT_I420, width, height);
    gst_video_info_set_format(&Out, GST_VIDEO_FORMAT_BGRx, width, height);
    Source = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&In), nullptr);
    Target = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&Out), nullptr);
    GstMapInfo map;
    gst_buffer_map(Source, &map, GST_MAP_WRITE);
    std::mt19937 random(3);
    for (gsize i = 0; i < map.size; ++i) map.data[i] = uint8_t(random());
    gst_buffer_unmap(Source, &map);
    gst_video_frame_map(&InFrame, &In, Source, GST_MAP_READ);
    gst_video_frame_map(&OutFrame, &Out, Target, GST_MAP_WRITE);
  }
  ~TFrames() {
    gst_video_frame_unmap(&InFrame);
    gst_video_frame_unmap(&OutFrame);
    gst_buffer_unref(Source);
    gst_buffer_unref(Target);
  }
};

void BM_GStreamerConverter(benchmark::State& state) {
  TFrames frames(int(state.range(0)), int(state.range(1)));
  GstVideoConverter* converter = gst_video_converter_new(&frames.In, &frames.Out, nullptr);
  for (auto _ : state) gst_video_converter_frame(converter, &frames.InFrame, &frames.OutFrame);
  gst_video_converter_free(converter);
}

void BM_KorvanaConverter(benchmark::State& state) {
  TFrames frames(int(state.range(0)), int(state.range(1)));
  const korvana::TBgrxFactors factors = *korvana::BgrxFactorsOf(frames.In.colorimetry);
  for (auto _ : state) korvana::ConvertFrameToBgrx(frames.InFrame, frames.OutFrame, factors);
  state.SetLabel(korvana::FastBgrxAvailable() ? "AVX2" : "no AVX2: one pixel at a time");
}

BENCHMARK(BM_GStreamerConverter)
    ->Args({640, 480})
    ->Args({1280, 720})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KorvanaConverter)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  gst_init(nullptr, nullptr);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
