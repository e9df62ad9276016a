// korvanapausegate: closed and open, the time shift after a pause, the key-frame request at a
// resume, and what always passes.

#include "graph_test_support.h"

namespace korvana::test {
namespace {

constexpr char kRawCaps[] = "video/x-raw,format=BGRx,width=4,height=2,framerate=25/1";

GstBuffer* MakeBuffer(GstClockTime pts = 0, GstClockTime dts = GST_CLOCK_TIME_NONE,
                      bool deltaUnit = false) {
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, 32, nullptr);
  gst_buffer_memset(buffer, 0, 0x5A, 32);
  GST_BUFFER_PTS(buffer) = pts;
  GST_BUFFER_DTS(buffer) = dts;
  if (deltaUnit) GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
  return buffer;
}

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

TEST_F(PauseGateTest, ClosedDropsOpenPassesAndCountsWhatPassed) {
  Control.LockState = true;
  THarnessPtr h = Start();

  ASSERT_EQ(gst_harness_push(h.get(), MakeBuffer()), GST_FLOW_OK);
  ASSERT_EQ(gst_harness_push(h.get(), MakeBuffer()), GST_FLOW_OK);
  EXPECT_EQ(gst_harness_buffers_received(h.get()), 0u);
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
  gst_harness_push_event(h.get(), gst_event_new_segment(&segment));

  ASSERT_EQ(gst_harness_push(h.get(), MakeBuffer(c.Pts, c.Dts)), GST_FLOW_OK);

  GstBuffer* out = gst_harness_pull(h.get());
  EXPECT_EQ(GST_BUFFER_PTS(out), c.ExpectedPts);
  EXPECT_EQ(GST_BUFFER_DTS(out), c.ExpectedDts);
  gst_buffer_unref(out);
}

constexpr GstClockTime kS = GST_SECOND, kMs = GST_MSECOND, kNone = GST_CLOCK_TIME_NONE;
constexpr int64_t k2s = 20'000'000;  // 100 ns units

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
  gboolean AllHeaders = FALSE;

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
  ASSERT_EQ(gst_harness_push(h.get(), MakeBuffer()), GST_FLOW_OK);
  ASSERT_EQ(gst_harness_push(h.get(), MakeBuffer()), GST_FLOW_OK);

  EXPECT_EQ(log.Items, (std::vector<std::string>{"force-key-unit", "buffer", "buffer"}));
  EXPECT_TRUE(log.AllHeaders);
  EXPECT_FALSE(Control.ClearFrame);
}

TEST_F(PauseGateTest, EosPassesAClosedGate) {
  Control.LockState = true;
  THarnessPtr h = Start();
  ASSERT_EQ(gst_harness_push(h.get(), MakeBuffer()), GST_FLOW_OK);

  ASSERT_TRUE(gst_harness_push_event(h.get(), gst_event_new_eos()));

  bool sawEos = false;
  while (GstEvent* event = gst_harness_try_pull_event(h.get())) {
    sawEos = sawEos || GST_EVENT_TYPE(event) == GST_EVENT_EOS;
    gst_event_unref(event);
  }
  EXPECT_TRUE(sawEos);
  EXPECT_EQ(gst_harness_buffers_received(h.get()), 0u);
}

TEST_F(PauseGateTest, AfterDroppingCompressedVideoWaitsForAKeyFrame) {
  Control.LockState = true;
  THarnessPtr h = Start("video/x-h264,stream-format=byte-stream,alignment=au");
  ASSERT_EQ(gst_harness_push(h.get(), MakeBuffer(0 * kMs)), GST_FLOW_OK);

  Control.LockState = false;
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

}  // namespace
}  // namespace korvana::test
