// korvanaoverlayblend and the frame meta: the overlay a frame carries is blended in the
// branch's own format, a frame without one passes uncopied, and the meta crosses a converter.

#include "capture/graph/frame_meta.h"
#include "graph_test_support.h"

namespace korvana::test {
namespace {

constexpr int kSize = 4;
constexpr uint8_t kGrey = 128;
const uint8_t kAquaBgra[4] = {0xFF, 0xFF, 0x00, 0xFF};

// An opaque square of 2x2 pixels at (2, 2): exactly one chroma block of a 4:2:0 frame.
GstVideoOverlayComposition* Square(const uint8_t* bgra) {
  GstBuffer* pixels = gst_buffer_new_allocate(nullptr, 16, nullptr);
  for (gsize i = 0; i < 4; ++i) gst_buffer_fill(pixels, i * 4, bgra, 4);
  gst_buffer_add_video_meta(pixels, GST_VIDEO_FRAME_FLAG_NONE,
                            GST_VIDEO_OVERLAY_COMPOSITION_FORMAT_RGB, 2, 2);
  GstVideoOverlayRectangle* square =
      gst_video_overlay_rectangle_new_raw(pixels, 2, 2, 2, 2, GST_VIDEO_OVERLAY_FORMAT_FLAG_NONE);
  GstVideoOverlayComposition* composition = gst_video_overlay_composition_new(square);
  gst_video_overlay_rectangle_unref(square);
  gst_buffer_unref(pixels);
  return composition;
}

// A grey frame (every byte kGrey) carrying frame number 7 and, when asked, the aqua square.
GstBuffer* GreyFrame(const GstVideoInfo& info, bool withOverlay) {
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
  gst_buffer_memset(buffer, 0, kGrey, GST_VIDEO_INFO_SIZE(&info));
  TFrameMeta* meta = AddFrameMeta(buffer);
  meta->Info.FrameNumber = 7;
  if (withOverlay) meta->Overlay = Square(kAquaBgra);
  return buffer;
}

THarnessPtr Harness(const char* description, const GstVideoInfo& in) {
  THarnessPtr h(gst_harness_new_parse(description));
  gst_harness_set_src_caps(h.get(), gst_video_info_to_caps(&in));
  return h;
}

class OverlayBlendTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureKorvanaElements(); }
};

TEST_F(OverlayBlendTest, AFrameWithoutOverlayPassesAsTheSameBuffer) {
  GstVideoInfo info;
  gst_video_info_set_format(&info, GST_VIDEO_FORMAT_I420, kSize, kSize);
  THarnessPtr h = Harness("korvanaoverlayblend", info);
  GstBuffer* in = GreyFrame(info, false);

  ASSERT_EQ(gst_harness_push(h.get(), gst_buffer_ref(in)), GST_FLOW_OK);

  GstBuffer* out = gst_harness_pull(h.get());
  EXPECT_EQ(out, in);
  gst_buffer_unref(out);
  gst_buffer_unref(in);
}

// The buffer is shared with another branch: the blend draws into its own copy.
TEST_F(OverlayBlendTest, BlendsBgrxPixelExactlyAndLeavesTheSharedFrameAlone) {
  GstVideoInfo info;
  gst_video_info_set_format(&info, GST_VIDEO_FORMAT_BGRx, kSize, kSize);
  THarnessPtr h = Harness("korvanaoverlayblend", info);
  GstBuffer* in = GreyFrame(info, true);

  ASSERT_EQ(gst_harness_push(h.get(), gst_buffer_ref(in)), GST_FLOW_OK);

  GstBuffer* out = gst_harness_pull(h.get());
  ASSERT_NE(out, in);
  GstMapInfo blended, original;
  ASSERT_TRUE(gst_buffer_map(out, &blended, GST_MAP_READ));
  ASSERT_TRUE(gst_buffer_map(in, &original, GST_MAP_READ));
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const uint8_t* pixel = blended.data + y * GST_VIDEO_INFO_PLANE_STRIDE(&info, 0) + x * 4;
      const bool covered = x >= 2 && y >= 2;
      for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(pixel[c], covered ? kAquaBgra[c] : kGrey) << x << "," << y << " byte " << c;
      }
      EXPECT_EQ(original.data[y * GST_VIDEO_INFO_PLANE_STRIDE(&info, 0) + x * 4], kGrey);
    }
  }
  gst_buffer_unmap(in, &original);
  gst_buffer_unmap(out, &blended);
  gst_buffer_unref(out);
  gst_buffer_unref(in);
}

// Converted from BGRx to I420 on the way, the frame keeps its meta; the square lands with
// aqua's luma on its four pixels and aqua's chroma on its block, the rest stays grey.
TEST_F(OverlayBlendTest, TheMetaCrossesAConverterAndI420GetsTheSquareInItsOwnColours) {
  GstVideoInfo bgrx, i420;
  gst_video_info_set_format(&bgrx, GST_VIDEO_FORMAT_BGRx, kSize, kSize);
  THarnessPtr h = Harness("videoconvert ! video/x-raw,format=I420 ! korvanaoverlayblend", bgrx);

  ASSERT_EQ(gst_harness_push(h.get(), GreyFrame(bgrx, true)), GST_FLOW_OK);

  GstBuffer* out = gst_harness_pull(h.get());
  ASSERT_TRUE(out);
  const TFrameMeta* meta = FrameMetaOf(out);
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->Info.FrameNumber, 7);
  GstCaps* caps = gst_pad_get_current_caps(h->sinkpad);
  ASSERT_TRUE(gst_video_info_from_caps(&i420, caps));
  gst_caps_unref(caps);
  GstVideoFrame frame;
  ASSERT_TRUE(gst_video_frame_map(&frame, &i420, out, GST_MAP_READ));
  auto at = [&](int plane, int x, int y) {
    return static_cast<const uint8_t*>(GST_VIDEO_FRAME_COMP_DATA(
        &frame, plane))[y * GST_VIDEO_FRAME_COMP_STRIDE(&frame, plane) + x];
  };
  // Aqua (R 0, G 255, B 255) in BT.601 limited range: Y 170, U 166, V 16.
  EXPECT_NEAR(at(0, 2, 2), 170, 1);
  EXPECT_NEAR(at(0, 3, 3), 170, 1);
  EXPECT_NEAR(at(1, 1, 1), 166, 1);
  EXPECT_NEAR(at(2, 1, 1), 16, 1);
  EXPECT_EQ(at(0, 1, 1), at(0, 0, 0)) << "uncovered luma stays the grey's";
  EXPECT_EQ(at(1, 0, 0), at(1, 0, 1));
  EXPECT_NEAR(at(1, 0, 0), 128, 1);
  gst_video_frame_unmap(&frame);
  gst_buffer_unref(out);
}

// The blend keeps each overlay's colours from one frame to the next: the same overlay again
// gives the same pixels, a new one its own, and a composition it cannot draw (a scaled
// rectangle) goes whole to GStreamer's blend without spoiling what it kept.
TEST_F(OverlayBlendTest, AnOverlayThatChangesIsBlendedInItsNewColours) {
  const uint8_t redBgra[4] = {0x00, 0x00, 0xFF, 0xFF};
  GstVideoInfo i420;
  gst_video_info_set_format(&i420, GST_VIDEO_FORMAT_I420, kSize, kSize);
  THarnessPtr h = Harness("korvanaoverlayblend", i420);
  GstVideoOverlayComposition* aqua = Square(kAquaBgra);
  GstVideoOverlayComposition* red = Square(redBgra);
  // The aqua square with a scaled red pixel at the top left, which only GStreamer's blend
  // draws; then the aqua square alone again.
  GstVideoOverlayComposition* mixed =
      gst_video_overlay_composition_new(gst_video_overlay_composition_get_rectangle(aqua, 0));
  GstBuffer* pixel = gst_buffer_new_wrapped(g_memdup2(redBgra, 4), 4);
  gst_buffer_add_video_meta(pixel, GST_VIDEO_FRAME_FLAG_NONE,
                            GST_VIDEO_OVERLAY_COMPOSITION_FORMAT_RGB, 1, 1);
  GstVideoOverlayRectangle* scaled =
      gst_video_overlay_rectangle_new_raw(pixel, 0, 0, 2, 2, GST_VIDEO_OVERLAY_FORMAT_FLAG_NONE);
  gst_video_overlay_composition_add_rectangle(mixed, scaled);
  gst_video_overlay_rectangle_unref(scaled);
  gst_buffer_unref(pixel);
  std::vector<std::vector<uint8_t>> planes;
  for (GstVideoOverlayComposition* overlay : {aqua, aqua, red, aqua, mixed, aqua}) {
    GstBuffer* in = GreyFrame(i420, false);
    FrameMetaOf(in)->Overlay = gst_video_overlay_composition_ref(overlay);
    ASSERT_EQ(gst_harness_push(h.get(), in), GST_FLOW_OK);
    GstBuffer* out = gst_harness_pull(h.get());
    GstMapInfo map;
    ASSERT_TRUE(gst_buffer_map(out, &map, GST_MAP_READ));
    planes.emplace_back(map.data, map.data + map.size);
    gst_buffer_unmap(out, &map);
    gst_buffer_unref(out);
  }
  gst_video_overlay_composition_unref(aqua);
  gst_video_overlay_composition_unref(red);
  const size_t square = 2 * GST_VIDEO_INFO_PLANE_STRIDE(&i420, 0) + 2;
  const size_t v =
      GST_VIDEO_INFO_PLANE_OFFSET(&i420, 2) + GST_VIDEO_INFO_PLANE_STRIDE(&i420, 2) + 1;
  EXPECT_EQ(planes[1], planes[0]);
  // Red in BT.601 limited range: Y 82, V 240; aqua's were 170 and 16.
  EXPECT_NEAR(planes[0][square], 170, 1);
  EXPECT_NEAR(planes[2][square], 82, 1);
  EXPECT_NEAR(planes[2][v], 240, 1);
  // With the scaled pixel the frame is as GStreamer's blend alone draws it; the square's
  // colours kept from before serve the next frame unharmed.
  GstBuffer* expected = GreyFrame(i420, false);
  GstVideoFrame frame;
  ASSERT_TRUE(gst_video_frame_map(&frame, &i420, expected, GST_MAP_READWRITE));
  gst_video_overlay_composition_blend(mixed, &frame);
  gst_video_frame_unmap(&frame);
  GstMapInfo map;
  ASSERT_TRUE(gst_buffer_map(expected, &map, GST_MAP_READ));
  EXPECT_EQ(planes[4], std::vector<uint8_t>(map.data, map.data + map.size));
  gst_buffer_unmap(expected, &map);
  gst_buffer_unref(expected);
  gst_video_overlay_composition_unref(mixed);
  EXPECT_EQ(planes[5], planes[0]);
}

}  // namespace
}  // namespace korvana::test
