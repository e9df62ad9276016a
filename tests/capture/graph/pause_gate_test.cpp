// korvanapausegate: closed and open, the time shift after a pause, the key-frame request at a
// resume, and what always passes.

#include "capture/graph/frame_meta.h"
#include "graph_test_support.h"

namespace korvana::test {
namespace {

// 4 x 2 pixels of BGRx come to 32 bytes, the same size MakeBuffer allocates.
constexpr char kRawCaps[] = "video/x-raw,format=BGRx,width=4,height=2,framerate=25/1";

// Every buffer is 32 bytes of one repeated value, so a passed buffer can be recognised by its
// contents.
GstBuffer* MakeBuffer(GstClockTime pts = 0, GstClockTime dts = GST_CLOCK_TIME_NONE,
                      bool deltaUnit = false) {
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, 32, nullptr);
  gst_buffer_memset(buffer, 0, 0x5A, 32);
  GST_BUFFER_PTS(buffer) = pts;
  GST_BUFFER_DTS(buffer) = dts;
  // A delta unit stands for a frame that is not a key frame.
  if (deltaUnit) GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
  return buffer;
}

// Tests change Control's fields between pushes, and the gate reads them buffer by buffer.
class PauseGateTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureKorvanaElements(); }

  THarnessPtr Start(const char* caps = kRawCaps) {
    THarnessPtr h = HarnessWithControl(kPauseGateElement, &Control, kRoleUncompressedGate);
    gst_harness_set_src_caps_str(h.get(), caps);
    return h;
  }

  TGrabberControl Control;
};

// Buffers pushed while the gate is closed are swallowed, yet the push still returns GST_FLOW_OK.
TEST_F(PauseGateTest, ClosedDropsOpenPassesAndCountsWhatPassed) {
  Control.LockState = true;
  THarnessPtr h = Start();

  ASSERT_EQ(gst_harness_push(h.get(), MakeBuffer()), GST_FLOW_OK);
  ASSERT_EQ(gst_harness_push(h.get(), MakeBuffer()), GST_FLOW_OK);
  EXPECT_EQ(gst_harness_buffers_received(h.get()), 0u);
  // LockAVIFrameNumber is still 1 after two drops, so dropped frames do not count. It reaches 2
  // once one frame has passed.
  EXPECT_EQ(Control.LockAVIFrameNumber, 1);

  Control.LockState = false;
  GstBuffer* in = MakeBuffer();
  ASSERT_EQ(gst_harness_push(h.get(), gst_buffer_ref(in)), GST_FLOW_OK);
  GstBuffer* out = gst_harness_pull(h.get());
  EXPECT_EQ(gst_buffer_memcmp(out, 0, "ZZZZ", 4), 0);
  EXPECT_TRUE(GST_BUFFER_FLAG_IS_SET(out, GST_BUFFER_FLAG_DISCONT));  // after the gap
  EXPECT_EQ(Control.LockAVIFrameNumber, 2);
  gst_buffer_unref(out);
  gst_buffer_unref(in);
}

// DeltaTime100ns is in 100 ns units. SegmentStart defaults to 0 for the cases that leave it out.
struct TShiftCase {
  const char* Name;
  bool LockShf;
  int64_t DeltaTime100ns;
  GstClockTime Pts, Dts, ExpectedPts, ExpectedDts;
  GstClockTime SegmentStart = 0;
};

class PauseGateShiftTest : public PauseGateTest,
                           public ::testing::WithParamInterface<TShiftCase> {};

TEST_P(PauseGateShiftTest, SubtractsDeltaTimeFromPassedTimeStamps) {
  const TShiftCase& c = GetParam();
  Control.LockShf = c.LockShf;
  Control.DeltaTime = c.DeltaTime100ns;
  THarnessPtr h = Start();
  GstSegment segment;
  gst_segment_init(&segment, GST_FORMAT_TIME);
  segment.start = segment.time = c.SegmentStart;
  // The segment start is where the gate clamps shifted PTS values.
  gst_harness_push_event(h.get(), gst_event_new_segment(&segment));

  ASSERT_EQ(gst_harness_push(h.get(), MakeBuffer(c.Pts, c.Dts)), GST_FLOW_OK);

  GstBuffer* out = gst_harness_pull(h.get());
  EXPECT_EQ(GST_BUFFER_PTS(out), c.ExpectedPts);
  EXPECT_EQ(GST_BUFFER_DTS(out), c.ExpectedDts);
  gst_buffer_unref(out);
}

constexpr GstClockTime kS = GST_SECOND, kMs = GST_MSECOND, kNone = GST_CLOCK_TIME_NONE;
constexpr int64_t k2s = 20'000'000;  // 100 ns units

// Worked through Shifted: 2 s is 20'000'000 units, so a PTS of 5 s becomes 3 s and a DTS of 4.9 s
// becomes 2.9 s. In ClampedAtZero, 1 s minus 2 s stops at 0. In PtsClampedAtSegmentStart, the PTS
// of 11 s would become 9 s but is held at the 10 s segment start, while the DTS may go to 9 s.
INSTANTIATE_TEST_SUITE_P(
    Shifts, PauseGateShiftTest,
    ::testing::Values(TShiftCase{"NoLockShf", false, k2s, 5 * kS, 5 * kS, 5 * kS, 5 * kS},
                      TShiftCase{"NoPauseYet", true, 0, 5 * kS, 4900 * kMs, 5 * kS, 4900 * kMs},
                      TShiftCase{"Shifted", true, k2s, 5 * kS, 4900 * kMs, 3 * kS, 2900 * kMs},
                      TShiftCase{"ClampedAtZero", true, k2s, 1 * kS, 1 * kS, 0, 0},
                      TShiftCase{"NoDts", true, k2s, 5 * kS, kNone, 3 * kS, kNone},
                      TShiftCase{"PtsClampedAtSegmentStart", true, k2s, 11 * kS, 11 * kS, 10 * kS,
                                 9 * kS, 10 * kS}),
    [](const auto& info) { return std::string(info.param.Name); });

// What leaves the gate, in order: "buffer" or "force-key-unit".
struct TDownstreamLog {
  std::vector<std::string> Items;
  // AllHeaders is read from the force-key-unit event so the test can check that all headers were
  // asked for.
  gboolean AllHeaders = FALSE;

  // The probe sees buffers and downstream events. Only force-key-unit events are logged, so
  // stream-start, caps and segment events are ignored.
  static GstPadProbeReturn Probe(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* log = static_cast<TDownstreamLog*>(data);
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
      log->Items.push_back("buffer");
    } else if (GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
               gst_video_event_is_force_key_unit(event)) {
      gst_video_event_parse_downstream_force_key_unit(event, nullptr, nullptr, nullptr,
                                                      &log->AllHeaders, nullptr);
      log->Items.push_back("force-key-unit");
    }
    return GST_PAD_PROBE_OK;
  }
};

TEST_F(PauseGateTest, ClearFrameAsksForOneKeyFrameAheadOfTheNextPassedBuffer) {
  Control.LockState = true;
  Control.ClearFrame = true;
  THarnessPtr h = Start();
  TDownstreamLog log;
  GstPad* src = gst_element_get_static_pad(h->element, "src");
  gst_pad_add_probe(
      src,
      static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
      &TDownstreamLog::Probe, &log, nullptr);
  gst_object_unref(src);

  ASSERT_EQ(gst_harness_push(h.get(), MakeBuffer()), GST_FLOW_OK);  // held back, no request
  Control.LockState = false;
  // Two buffers pass after the resume but only one request is expected, so the request is sent
  // once per ClearFrame.
  ASSERT_EQ(gst_harness_push(h.get(), MakeBuffer()), GST_FLOW_OK);
  ASSERT_EQ(gst_harness_push(h.get(), MakeBuffer()), GST_FLOW_OK);

  EXPECT_EQ(log.Items, (std::vector<std::string>{"force-key-unit", "buffer", "buffer"}));
  EXPECT_TRUE(log.AllHeaders);
  // The gate clears ClearFrame itself once it has sent the request.
  EXPECT_FALSE(Control.ClearFrame);
}

TEST_F(PauseGateTest, EosPassesAClosedGate) {
  Control.LockState = true;
  THarnessPtr h = Start();
  ASSERT_EQ(gst_harness_push(h.get(), MakeBuffer()), GST_FLOW_OK);

  ASSERT_TRUE(gst_harness_push_event(h.get(), gst_event_new_eos()));

  bool sawEos = false;
  // The loop drains every queued event, stream-start, caps and segment included, looking for the
  // EOS among them.
  while (GstEvent* event = gst_harness_try_pull_event(h.get())) {
    sawEos = sawEos || GST_EVENT_TYPE(event) == GST_EVENT_EOS;
    gst_event_unref(event);
  }
  EXPECT_TRUE(sawEos);
  EXPECT_EQ(gst_harness_buffers_received(h.get()), 0u);
}

// With H.264 caps, a delta frame after a pause cannot stand alone. Passing resumes only at the
// next key frame.
TEST_F(PauseGateTest, AfterDroppingCompressedVideoWaitsForAKeyFrame) {
  Control.LockState = true;
  THarnessPtr h = Start("video/x-h264,stream-format=byte-stream,alignment=au");
  ASSERT_EQ(gst_harness_push(h.get(), MakeBuffer(0 * kMs)), GST_FLOW_OK);

  Control.LockState = false;
  // The 40 ms delta frame is dropped. The 80 ms key frame passes with DISCONT, and the delta frame
  // after it passes normally.
  ASSERT_EQ(gst_harness_push(h.get(), MakeBuffer(40 * kMs, kNone, true)), GST_FLOW_OK);
  ASSERT_EQ(gst_harness_push(h.get(), MakeBuffer(80 * kMs)), GST_FLOW_OK);
  ASSERT_EQ(gst_harness_push(h.get(), MakeBuffer(120 * kMs, kNone, true)), GST_FLOW_OK);

  ASSERT_EQ(gst_harness_buffers_received(h.get()), 2u);
  GstBuffer* key = gst_harness_pull(h.get());
  EXPECT_EQ(GST_BUFFER_PTS(key), 80 * kMs);
  EXPECT_TRUE(GST_BUFFER_FLAG_IS_SET(key, GST_BUFFER_FLAG_DISCONT));
  GstBuffer* delta = gst_harness_pull(h.get());
  EXPECT_EQ(GST_BUFFER_PTS(delta), 120 * kMs);
  EXPECT_FALSE(GST_BUFFER_FLAG_IS_SET(delta, GST_BUFFER_FLAG_DISCONT));
  gst_buffer_unref(key);
  gst_buffer_unref(delta);
}

// Kept frames: 40 ms frames numbered in their offset go through a gate that is open for three,
// closed for some, then open for two more.
struct TKeptCase {
  const char* Name;
  int Kept, Closed;
  bool FileStart;
  std::vector<uint64_t> Numbers;  // what leaves the gate, in order
};

class PauseGateKeptTest : public PauseGateTest, public ::testing::WithParamInterface<TKeptCase> {};

TEST_P(PauseGateKeptTest, KeptFramesGoFirstOnceEachAndTheTimeLineHasNoGap) {
  const TKeptCase& c = GetParam();
  Control.LockShf = true;
  Control.PreMotionFrames = c.Kept;
  // The byte bound is large enough that only the frame count limits what is kept.
  Control.PreMotionMaxBytes = 1 << 20;
  THarnessPtr h = Start();
  uint64_t number = 0;
  // Each frame's OFFSET is its number and its PTS is the number times 40 ms, so the output shows
  // both which frames passed and how they were retimed.
  auto push = [&] {
    GstBuffer* buffer = MakeBuffer(number * 40 * kMs);
    GST_BUFFER_DURATION(buffer) = 40 * kMs;
    GST_BUFFER_OFFSET(buffer) = number++;
    return gst_harness_push(h.get(), buffer);
  };
  for (int i = 0; i < 3; ++i) ASSERT_EQ(push(), GST_FLOW_OK);
  Control.LockState = true;
  for (int i = 0; i < c.Closed; ++i) ASSERT_EQ(push(), GST_FLOW_OK);
  Control.DeltaTime = 123'456'789;  // what the engine adds at a resume: not this gate's measure
  Control.FileStart = c.FileStart;
  Control.LockState = false;
  for (int i = 0; i < 2; ++i) ASSERT_EQ(push(), GST_FLOW_OK);

  std::vector<uint64_t> numbers;
  std::vector<GstClockTime> times;
  std::vector<bool> discont;
  while (GstBuffer* out = gst_harness_try_pull(h.get())) {
    numbers.push_back(GST_BUFFER_OFFSET(out));
    times.push_back(GST_BUFFER_PTS(out));
    discont.push_back(GST_BUFFER_FLAG_IS_SET(out, GST_BUFFER_FLAG_DISCONT));
    gst_buffer_unref(out);
  }
  // In LongerThanTheKeptTime, frames 0 to 2 pass, and 3 to 12 arrive closed, of which only the
  // last five (8 to 12) are kept. Those go out first, followed by 13 and 14.
  EXPECT_EQ(numbers, c.Numbers);
  ASSERT_EQ(times.size(), c.Numbers.size());
  // Index 3 is the first kept frame to leave after the resume, so it carries the discontinuity.
  EXPECT_TRUE(discont[3]);                     // the first after the gap
  const size_t restart = c.FileStart ? 3 : 0;  // a new file's first frame is its time 0
  // Output times run in 40 ms steps with no gap. Kept frame 8 at index 3 leaves at 120 ms instead
  // of 320 ms. With FileStart, index 3 is 0 and index 4 is 40 ms.
  for (size_t i = 0; i < times.size(); ++i) {
    const size_t step = i >= restart ? i - restart : i;
    EXPECT_EQ(times[i], step * 40 * kMs) << "frame " << i;
  }
  // Each frame that left counts once. Ten frames out gives 11, as the counter starts at 1.
  EXPECT_EQ(Control.LockAVIFrameNumber, int64_t(numbers.size()) + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Pauses, PauseGateKeptTest,
    ::testing::Values(
        TKeptCase{"ShorterThanTheKeptTime", 5, 3, false, {0, 1, 2, 3, 4, 5, 6, 7}},
        TKeptCase{"AsLongAsTheKeptTime", 5, 5, false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        TKeptCase{"LongerThanTheKeptTime", 5, 10, false, {0, 1, 2, 8, 9, 10, 11, 12, 13, 14}},
        TKeptCase{"ANewFileStarts", 5, 10, true, {0, 1, 2, 8, 9, 10, 11, 12, 13, 14}}),
    [](const auto& info) { return std::string(info.param.Name); });

// Ten 32-byte frames with room for three: the newest three are kept, said once.
TEST_F(PauseGateTest, TheByteBoundShortensTheKeptFramesAndSaysSoOnce) {
  // Five frames are asked for, but 3 * 32 bytes only has room for three of the 32-byte buffers.
  Control.PreMotionFrames = 5;
  Control.PreMotionMaxBytes = 3 * 32;
  Control.LockState = true;
  THarnessPtr h = Start();
  for (uint64_t i = 0; i < 10; ++i) {
    GstBuffer* buffer = MakeBuffer(i * 40 * kMs);
    GST_BUFFER_OFFSET(buffer) = i;
    ASSERT_EQ(gst_harness_push(h.get(), buffer), GST_FLOW_OK);
    // The report is read after the sixth frame and then reset with exchange, so the check after
    // the loop proves it was not reported again.
    if (i == 5) EXPECT_EQ(Control.PreMotionShortenedTo.exchange(0), 3);
  }
  EXPECT_EQ(Control.PreMotionShortenedTo, 0);
  Control.LockState = false;
  // Resuming sends out the three newest kept frames (7, 8 and 9) and then this buffer, four in
  // all.
  ASSERT_EQ(gst_harness_push(h.get(), MakeBuffer(400 * kMs)), GST_FLOW_OK);
  std::vector<uint64_t> numbers;
  while (GstBuffer* out = gst_harness_try_pull(h.get())) {
    numbers.push_back(GST_BUFFER_OFFSET(out));
    gst_buffer_unref(out);
  }
  ASSERT_EQ(numbers.size(), 4u);
  EXPECT_EQ(numbers[0], 7u);
  EXPECT_EQ(numbers[2], 9u);
}

// A kept frame is written with what was stamped on it when it came: its number and overlay.
TEST_F(PauseGateTest, KeptFramesCarryTheirOwnStamp) {
  Control.PreMotionFrames = 5;
  Control.PreMotionMaxBytes = 1 << 20;
  Control.LockState = true;
  THarnessPtr h = Start();
  // The empty composition only serves as a pointer that can be recognised on the way out.
  GstVideoOverlayComposition* overlay = gst_video_overlay_composition_new(nullptr);
  for (int i = 0; i < 3; ++i) {
    GstBuffer* buffer = MakeBuffer(i * 40 * kMs);
    TFrameMeta* meta = AddFrameMeta(buffer);
    meta->Info.FrameNumber = 100 + i;
    if (i == 1) meta->Overlay = gst_video_overlay_composition_ref(overlay);
    ASSERT_EQ(gst_harness_push(h.get(), buffer), GST_FLOW_OK);
  }
  Control.LockState = false;
  ASSERT_EQ(gst_harness_push(h.get(), MakeBuffer(120 * kMs)), GST_FLOW_OK);
  for (int i = 0; i < 3; ++i) {
    GstBuffer* out = gst_harness_pull(h.get());
    const TFrameMeta* meta = FrameMetaOf(out);
    ASSERT_NE(meta, nullptr) << i;
    EXPECT_EQ(meta->Info.FrameNumber, 100 + i);
    // Only the middle frame had an overlay. The same pointer must come back on it, and none on the
    // others.
    EXPECT_EQ(meta->Overlay, i == 1 ? overlay : nullptr) << i;
    gst_buffer_unref(out);
  }
  gst_video_overlay_composition_unref(overlay);
}

// A stopped graph forgets what its closed gate kept: it is never written.
TEST_F(PauseGateTest, KeptFramesAreGoneAfterAStop) {
  Control.PreMotionFrames = 5;
  Control.PreMotionMaxBytes = 1 << 20;
  Control.LockState = true;
  THarnessPtr h = Start();
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(gst_harness_push(h.get(), MakeBuffer(i * 40 * kMs)), GST_FLOW_OK);
  // The trip through NULL must throw away the five kept frames.
  ASSERT_EQ(gst_element_set_state(h->element, GST_STATE_NULL), GST_STATE_CHANGE_SUCCESS);
  gst_harness_play(h.get());
  // After NULL the pads have lost their caps, so they are sent again before pushing.
  gst_harness_set_src_caps_str(h.get(), kRawCaps);
  Control.LockState = false;
  ASSERT_EQ(gst_harness_push(h.get(), MakeBuffer(400 * kMs)), GST_FLOW_OK);
  // Only the buffer pushed after the stop leaves the gate.
  EXPECT_EQ(gst_harness_buffers_received(h.get()), 1u);
}

}  // namespace
}  // namespace korvana::test
