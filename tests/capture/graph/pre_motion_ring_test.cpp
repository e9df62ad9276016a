// The frames a gate on a compressed stream keeps while closed: always from a key frame on.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/graph/pre_motion_ring.h"

namespace korvana {
namespace {

struct TAlignedCase {
  const char* Frames;  // 'K' a key frame, 'D' a delta frame, each of 100 bytes, in order
  size_t MaxFrames;
  size_t MaxBytes;
  std::vector<int> Kept;  // the frames left, by their place in Frames
  bool Shortened;         // the byte bound let a needed frame go
};

class PreMotionRingAligned : public ::testing::TestWithParam<TAlignedCase> {
 protected:
  static void SetUpTestSuite() { gst_init(nullptr, nullptr); }  // each case may run alone
};

TEST_P(PreMotionRingAligned, KeepsFromTheKeyFrameAtOrBeforeTheNewestFrames) {
  const TAlignedCase& c = GetParam();
  TPreMotionRing ring;
  ring.SetKeyFrameAligned(true);
  ring.SetLimits(c.MaxFrames, c.MaxBytes);
  bool shortened = false;
  for (int i = 0; c.Frames[i]; ++i) {
    GstBuffer* frame = gst_buffer_new_allocate(nullptr, 100, nullptr);
    GST_BUFFER_PTS(frame) = GstClockTime(i);
    if (c.Frames[i] == 'D') GST_BUFFER_FLAG_SET(frame, GST_BUFFER_FLAG_DELTA_UNIT);
    shortened = !ring.Keep(frame) || shortened;
    gst_buffer_unref(frame);
  }
  std::vector<int> kept;
  while (GstBuffer* frame = ring.TakeOldest()) {
    kept.push_back(int(GST_BUFFER_PTS(frame)));
    gst_buffer_unref(frame);
  }
  EXPECT_EQ(kept, c.Kept);
  EXPECT_EQ(shortened, c.Shortened);
}

INSTANTIATE_TEST_SUITE_P(
    Groups, PreMotionRingAligned,
    ::testing::Values(TAlignedCase{"KDDKDD", 0, 1 << 20, {3, 4, 5}, false},
                      TAlignedCase{"KDDKDDK", 0, 1 << 20, {6}, false},
                      TAlignedCase{"KKKK", 0, 1 << 20, {3}, false},
                      TAlignedCase{"KDDKDDKD", 4, 1 << 20, {3, 4, 5, 6, 7}, false},
                      TAlignedCase{"KDDKDDKD", 20, 1 << 20, {0, 1, 2, 3, 4, 5, 6, 7}, false},
                      TAlignedCase{"DDKD", 0, 1 << 20, {2, 3}, false},
                      TAlignedCase{"KDDKDDKD", 8, 350, {6, 7}, true},
                      TAlignedCase{"KDDDD", 0, 250, {0, 1, 2, 3, 4}, false}));

}  // namespace
}  // namespace korvana
