// korvanaframegrabber: the callbacks it makes per frame, the picture it passes on, the flips.

#include <algorithm>
#include <tuple>

#include "graph_test_support.h"

namespace korvana::test {
namespace {

class FrameGrabberTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureKorvanaElements(); }

  THarnessPtr Start(TGrabberControl* control, const char* caps) {
    THarnessPtr h = HarnessWithControl(kFrameGrabberElement, control, kRoleFrameGrabber);
    gst_harness_set_src_caps_str(h.get(), caps);
    return h;
  }

  TTestEngine Engine;
};

const std::vector<std::string> kFrameCalls = {"GetNext", "DoCopySample", "ProcessRGBFrame",
                                              "RelCurrent", "DeliveredFrame"};

TEST_F(FrameGrabberTest, CallsTheEngineInOrderOncePerFrameWithSizeAndRunningTime) {
  THarnessPtr h = Start(&Engine.Control, "video/x-raw,format=BGRx,width=3,height=2,framerate=25/1");
  // A segment that starts at 2 s: the engine gets times from the start of the stream.
  GstSegment segment;
  gst_segment_init(&segment, GST_FORMAT_TIME);
  segment.start = segment.time = 2 * GST_SECOND;
  gst_harness_push_event(h.get(), gst_event_new_segment(&segment));
  const GstVideoInfo info = VideoInfo(GST_VIDEO_FORMAT_BGRx, 3, 2);

  ASSERT_EQ(gst_harness_push(h.get(), MakeFrame(info, 2500 * GST_MSECOND)), GST_FLOW_OK);
  ASSERT_EQ(gst_harness_push(h.get(), MakeFrame(info, 2540 * GST_MSECOND)), GST_FLOW_OK);

  std::vector<std::string> expected = kFrameCalls;
  expected.insert(expected.end(), kFrameCalls.begin(), kFrameCalls.end());
  EXPECT_EQ(Engine.Calls, expected);
  EXPECT_EQ(Engine.Width, 3);
  EXPECT_EQ(Engine.Height, 2);
  EXPECT_EQ(Engine.BitsPerPixel, 32);
  EXPECT_EQ(Engine.SampleTimes, (std::vector<int64_t>{5'000'000, 5'400'000}));
  EXPECT_EQ(gst_harness_buffers_received(h.get()), 2u);
}

TEST_F(FrameGrabberTest, PassesOnWhatTheEngineDrewIntoItsOutputPicture) {
  // BGR at width 3 pads GStreamer's rows to 12 bytes; the engine pads its own by 8.
  Engine.Control.ForceRGBFormat = fgf_RGB24;
  Engine.OnProcess = [](TTestEngine& e) {
    for (uint8_t& byte : e.Output) byte = static_cast<uint8_t>(~byte);
  };
  THarnessPtr h = Start(&Engine.Control, "video/x-raw,format=BGR,width=3,height=2,framerate=25/1");
  const GstVideoInfo info = VideoInfo(GST_VIDEO_FORMAT_BGR, 3, 2);

  ASSERT_EQ(gst_harness_push(h.get(), MakeFrame(info)), GST_FLOW_OK);

  const std::vector<uint8_t> source = ExpectedPicture(3, 2, 3, false, false);
  EXPECT_EQ(Engine.BitsPerPixel, 24);
  EXPECT_EQ(PictureOf(Engine.Input, Engine.Stride, 9, 2), source);
  GstBuffer* out = gst_harness_pull(h.get());
  std::vector<uint8_t> inverted = source;
  for (uint8_t& byte : inverted) byte = static_cast<uint8_t>(~byte);
  EXPECT_EQ(PictureOf(info, out), inverted);
  gst_buffer_unref(out);
}

TEST_F(FrameGrabberTest, WithoutControlBlockPassesTheBufferItself) {
  THarnessPtr h = Start(nullptr, "video/x-raw,format=BGRx,width=3,height=2,framerate=25/1");
  const GstVideoInfo info = VideoInfo(GST_VIDEO_FORMAT_BGRx, 3, 2);
  GstBuffer* in = MakeFrame(info);

  ASSERT_EQ(gst_harness_push(h.get(), gst_buffer_ref(in)), GST_FLOW_OK);

  GstBuffer* out = gst_harness_pull(h.get());
  EXPECT_EQ(out, in);
  EXPECT_EQ(PictureOf(info, out), ExpectedPicture(3, 2, 4, false, false));
  gst_buffer_unref(out);
  gst_buffer_unref(in);
}

struct TEngineRefusal {
  const char* Name;
  bool HasFreeSample;
  bool CopySucceeds;
  std::vector<std::string> Calls;
};

class FrameGrabberRefusalTest : public FrameGrabberTest,
                                public ::testing::WithParamInterface<TEngineRefusal> {};

TEST_P(FrameGrabberRefusalTest, PassesTheFrameAndStopsCallingTheEngine) {
  Engine.HasFreeSample = GetParam().HasFreeSample;
  Engine.CopySucceeds = GetParam().CopySucceeds;
  THarnessPtr h = Start(&Engine.Control, "video/x-raw,format=BGRx,width=3,height=2,framerate=25/1");
  const GstVideoInfo info = VideoInfo(GST_VIDEO_FORMAT_BGRx, 3, 2);

  ASSERT_EQ(gst_harness_push(h.get(), MakeFrame(info)), GST_FLOW_OK);

  EXPECT_EQ(Engine.Calls, GetParam().Calls);
  GstBuffer* out = gst_harness_pull(h.get());
  EXPECT_EQ(PictureOf(info, out), ExpectedPicture(3, 2, 4, false, false));
  gst_buffer_unref(out);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, FrameGrabberRefusalTest,
    ::testing::Values(TEngineRefusal{"NoFreeSample", false, true, {"GetNext"}},
                      TEngineRefusal{
                          "CopyFails", true, false, {"GetNext", "DoCopySample", "RelCurrent"}}),
    [](const auto& info) { return std::string(info.param.Name); });

// How the engine handles the frame: no free sample, a processed output picture copied back,
// or an output picture that is the input as it came.
enum TEngineTake { et_NoFreeSample, et_Processed, et_Unchanged };

// Flips × pixel format × frame size (odd and even) × how the engine took the frame.
using TFlipCase = std::tuple<int /*flips*/, GstVideoFormat, std::pair<int, int>, TEngineTake>;

class FrameGrabberFlipTest : public FrameGrabberTest,
                             public ::testing::WithParamInterface<TFlipCase> {};

TEST_P(FrameGrabberFlipTest, MirrorsTheFrameAsEffectsSay) {
  const auto [flips, format, size, take] = GetParam();
  const bool leftRight = flips & 1, topDown = flips & 2;
  const auto [width, height] = size;
  Engine.HasFreeSample = take != et_NoFreeSample;
  Engine.OutputUnchanged = take == et_Unchanged;
  Engine.Control.ForceRGBFormat = format == GST_VIDEO_FORMAT_BGR ? fgf_RGB24 : fgf_RGB32;
  Engine.Control.Effects.LeftRight = leftRight;
  Engine.Control.Effects.TopDown = topDown;
  const GstVideoInfo info = VideoInfo(format, width, height);
  GstCaps* caps = gst_video_info_to_caps(&info);
  THarnessPtr h = HarnessWithControl(kFrameGrabberElement, &Engine.Control, kRoleFrameGrabber);
  gst_harness_set_src_caps(h.get(), caps);

  ASSERT_EQ(gst_harness_push(h.get(), MakeFrame(info)), GST_FLOW_OK);

  GstBuffer* out = gst_harness_pull(h.get());
  const int pixelBytes = format == GST_VIDEO_FORMAT_BGR ? 3 : 4;
  EXPECT_EQ(PictureOf(info, out), ExpectedPicture(width, height, pixelBytes, leftRight, topDown));
  gst_buffer_unref(out);
}

// What the engine draws on the outgoing frame is drawn after the flips: it stays upright,
// and the engine's input picture (the detector's) is the mirrored frame without it.
TEST_F(FrameGrabberTest, DrawsOnTheFlippedFrameSoTheDrawingStaysUpright) {
  Engine.OutputUnchanged = true;
  Engine.Control.Effects.LeftRight = true;
  Engine.Control.Effects.TopDown = true;
  Engine.OnDraw = [](GstVideoFrame* frame) {
    std::fill_n(static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(frame, 0)), 4, uint8_t{0});
  };
  THarnessPtr h = Start(&Engine.Control, "video/x-raw,format=BGRx,width=4,height=2,framerate=25/1");
  const GstVideoInfo info = VideoInfo(GST_VIDEO_FORMAT_BGRx, 4, 2);

  ASSERT_EQ(gst_harness_push(h.get(), MakeFrame(info)), GST_FLOW_OK);

  const std::vector<uint8_t> turned = ExpectedPicture(4, 2, 4, true, true);
  EXPECT_EQ(PictureOf(Engine.Input, Engine.Stride, 16, 2), turned);
  std::vector<uint8_t> drawn = turned;
  std::fill_n(drawn.begin(), 4, uint8_t{0});
  GstBuffer* out = gst_harness_pull(h.get());
  EXPECT_EQ(PictureOf(info, out), drawn);
  gst_buffer_unref(out);
}

std::string FlipCaseName(const ::testing::TestParamInfo<TFlipCase>& info) {
  static const char* kFlips[] = {"None", "LeftRight", "TopDown", "Both"};
  static const char* kTakes[] = {"NoFreeSample", "Processed", "Unchanged"};
  const auto [flips, format, size, take] = info.param;
  return std::string(kFlips[flips]) + "_" + gst_video_format_to_string(format) + "_" +
         std::to_string(size.first) + "x" + std::to_string(size.second) + "_" + kTakes[take];
}

INSTANTIATE_TEST_SUITE_P(
    Flips, FrameGrabberFlipTest,
    ::testing::Combine(::testing::Values(0, 1, 2, 3),
                       ::testing::Values(GST_VIDEO_FORMAT_BGRx, GST_VIDEO_FORMAT_BGR),
                       ::testing::Values(std::make_pair(3, 3), std::make_pair(4, 2)),
                       ::testing::Values(et_NoFreeSample, et_Processed, et_Unchanged)),
    FlipCaseName);

}  // namespace
}  // namespace korvana::test
