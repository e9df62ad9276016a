// A scrolling overlay on real frames: it moves left by its speed at every drawn frame and
// comes back in at the right edge once it has left the picture.
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include "capture/overlay/text_overlay.h"

namespace korvana {
namespace {

// The leftmost column the overlay lit on a black BGRx frame of that width; -1 for none.
int DrawAndFindLeftEdge(TTextOverlay& overlay, int width, int& scrollPos) {
  EnsureGstInitialized();
  GstVideoInfo info;
  gst_video_info_set_format(&info, GST_VIDEO_FORMAT_BGRx, width, 20);
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
  gst_buffer_memset(buffer, 0, 0, GST_VIDEO_INFO_SIZE(&info));
  GstVideoFrame frame;
  EXPECT_TRUE(gst_video_frame_map(&frame, &info, buffer, GST_MAP_READWRITE));
  overlay.Draw(&frame, {}, {}, scrollPos);
  int left = -1;
  const auto* bits = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
  for (int x = 0; x < width && left < 0; ++x)
    for (int y = 0; y < 20; ++y)
      if (bits[y * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0) + x * 4 + 1] != 0) left = x;
  gst_video_frame_unmap(&frame);
  gst_buffer_unref(buffer);
  return left;
}

TEST(OverlayScrolling, MovesLeftBySpeedAndComesBackAtTheRightEdge) {
  TOverlayFont font;
  font.Height = -11;
  TTextOverlay overlay(font);
  overlay.SetString("I");
  overlay.SetEnabled(true);
  overlay.Edit([](TOverlayLook& look, int&, int& speed) {
    look.Shadow = false;
    look.Right = 10;  // a rectangle 10 pixels wide
    speed = 7;
  });
  int scrollPos = 20;
  const int first = DrawAndFindLeftEdge(overlay, 40, scrollPos);
  ASSERT_GE(first, 20);
  EXPECT_EQ(scrollPos, 13);
  EXPECT_EQ(DrawAndFindLeftEdge(overlay, 40, scrollPos), first - 7);
  scrollPos = -11;  // the whole rectangle has left the picture
  EXPECT_EQ(DrawAndFindLeftEdge(overlay, 40, scrollPos), -1);  // starts again at the right edge
  EXPECT_EQ(scrollPos, 40 - 7);
  EXPECT_EQ(DrawAndFindLeftEdge(overlay, 40, scrollPos), first - 20 + 33);
}

}  // namespace
}  // namespace korvana
