// korvanaframegrabber: the callbacks it makes per frame and the frame it passes on untouched.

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

// Two frames in a row must each produce the full five-call sequence, in that order. The engine
// must get the frame size and bit depth, and each frame's time measured from the segment start.
TEST_F(FrameGrabberTest, CallsTheEngineInOrderOncePerFrameWithSizeAndRunningTime) {
  THarnessPtr h = Start(&Engine.Control, "video/x-raw,format=BGRx,width=3,height=2,framerate=25/1");
  // A segment that starts at 2 s: the engine gets times from the start of the stream.
  GstSegment segment;
  // The segment is set to TIME format before its start is set, so the frame timestamps pushed
  // afterwards are read as times within this segment.
  gst_segment_init(&segment, GST_FORMAT_TIME);
  segment.start = segment.time = 2 * GST_SECOND;
  gst_harness_push_event(h.get(), gst_event_new_segment(&segment));
  const GstVideoInfo info = VideoInfo(GST_VIDEO_FORMAT_BGRx, 3, 2);

  // 2500 ms minus the 2 s segment start is 500 ms, which is 5'000'000 in the 100 ns units expected
  // below. The next frame is 40 ms later, as 25/1 implies, so it gives 5'400'000.
  ASSERT_EQ(gst_harness_push(h.get(), MakeFrame(info, 2500 * GST_MSECOND)), GST_FLOW_OK);
  ASSERT_EQ(gst_harness_push(h.get(), MakeFrame(info, 2540 * GST_MSECOND)), GST_FLOW_OK);

  std::vector<std::string> expected = kFrameCalls;
  // The call list for two frames is the per-frame sequence twice, back to back.
  expected.insert(expected.end(), kFrameCalls.begin(), kFrameCalls.end());
  EXPECT_EQ(Engine.Calls, expected);
  EXPECT_EQ(Engine.Width, 3);
  EXPECT_EQ(Engine.Height, 2);
  // BGRx has four bytes per pixel, so 32 bits.
  EXPECT_EQ(Engine.BitsPerPixel, 32);
  EXPECT_EQ(Engine.SampleTimes, (std::vector<int64_t>{5'000'000, 5'400'000}));
  EXPECT_EQ(gst_harness_buffers_received(h.get()), 2u);
}

// The engine reads the frame where it is (a buffer the test still holds, so not writable):
// no copy on the way in, none on the way out, for both RGB formats.
class FrameGrabberFormatTest : public FrameGrabberTest,
                               public ::testing::WithParamInterface<GstVideoFormat> {};

TEST_P(FrameGrabberFormatTest, HandsTheEngineTheFrameReadOnlyAndPassesTheSameBufferOn) {
  const GstVideoFormat format = GetParam();
  // BGR packs three bytes per pixel and BGRx four, so the engine should see 24 or 32 bits.
  const int pixelBytes = format == GST_VIDEO_FORMAT_BGR ? 3 : 4;
  Engine.Control.ForceRGBFormat = format == GST_VIDEO_FORMAT_BGR ? fgf_RGB24 : fgf_RGB32;
  const GstVideoInfo info = VideoInfo(format, 3, 2);
  GstCaps* caps = gst_video_info_to_caps(&info);
  THarnessPtr h = HarnessWithControl(kFrameGrabberElement, &Engine.Control, kRoleFrameGrabber);
  gst_harness_set_src_caps(h.get(), caps);
  GstBuffer* in = MakeFrame(info);

  // The extra reference keeps the test holding the buffer. A writable mapping or a copy would show
  // up as a different Taken pointer or a set TakenWritable.
  ASSERT_EQ(gst_harness_push(h.get(), gst_buffer_ref(in)), GST_FLOW_OK);

  EXPECT_EQ(Engine.BitsPerPixel, pixelBytes * 8);
  EXPECT_EQ(Engine.Taken, in);
  EXPECT_FALSE(Engine.TakenWritable);
  // Only 3 * pixelBytes bytes per row are compared, so row padding is skipped. For BGR that is 9
  // bytes out of a 12-byte stride.
  EXPECT_EQ(PictureOf(Engine.Input, Engine.Stride, 3 * pixelBytes, 2),
            ExpectedPicture(3, 2, pixelBytes, false, false));
  GstBuffer* out = gst_harness_pull(h.get());
  // The same pointer leaving the element proves nothing was copied on the way out.
  EXPECT_EQ(out, in);
  gst_buffer_unref(out);
  gst_buffer_unref(in);
}

// Each case is named after the format's string, so a failure names BGRx or BGR.
INSTANTIATE_TEST_SUITE_P(Formats, FrameGrabberFormatTest,
                         ::testing::Values(GST_VIDEO_FORMAT_BGRx, GST_VIDEO_FORMAT_BGR),
                         [](const auto& info) {
                           return std::string(gst_video_format_to_string(info.param));
                         });

TEST_F(FrameGrabberTest, WithoutControlBlockPassesTheBufferItself) {
  // With a null control no block is handed over, and the element must still pass frames through.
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

// Calls is the exact sequence the engine should see when it refuses at that point.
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

  // With no free sample only GetNext is called. When the copy fails, RelCurrent still follows
  // DoCopySample, but ProcessRGBFrame and DeliveredFrame never come.
  EXPECT_EQ(Engine.Calls, GetParam().Calls);
  GstBuffer* out = gst_harness_pull(h.get());
  // Whatever the engine refused, the frame still leaves the element with its pixels unchanged.
  EXPECT_EQ(PictureOf(info, out), ExpectedPicture(3, 2, 4, false, false));
  gst_buffer_unref(out);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, FrameGrabberRefusalTest,
    ::testing::Values(TEngineRefusal{"NoFreeSample", false, true, {"GetNext"}},
                      TEngineRefusal{
                          "CopyFails", true, false, {"GetNext", "DoCopySample", "RelCurrent"}}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace korvana::test
