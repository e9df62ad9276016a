// The elements in a real recording branch: frame grabber, gate, encoder, gate, avimux, file.

#include <QFile>

#include "graph_test_support.h"
#include "support/temp_home.h"

namespace korvana::test {
namespace {

// 60 frames at 30 a second; the schedule below opens and closes the gates at frames 10, 30 and 40.
constexpr int kFrames = 60;
constexpr int kFps = 30;

// Time of frame n in nanoseconds, rounded down: frame 10 is 333333333 and frame 30 is exactly one
// second.
GstClockTime FramePts(int n) {
  return gst_util_uint64_scale(n, GST_SECOND, kFps);
}

// One buffer that left the compressed gate, as the probe saw it.
struct TPassedBuffer {
  GstClockTime RunningTime;  // what the muxer goes by
  bool KeyFrame;
};

// Probe callback for each buffer on the pad. It converts the PTS to running time through the pad's
// sticky segment event, which GStreamer sends before any buffer. A buffer without the delta-unit
// flag counts as a key frame, and GST_PAD_PROBE_OK lets the buffer pass on.
GstPadProbeReturn RecordPassed(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  GstEvent* event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
  const GstSegment* segment = nullptr;
  gst_event_parse_segment(event, &segment);
  static_cast<std::vector<TPassedBuffer>*>(data)->push_back(
      {gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer)),
       !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT)});
  // gst_pad_get_sticky_event returns a new reference.
  gst_event_unref(event);
  return GST_PAD_PROBE_OK;
}

// Builds the value from the highest byte down, so bytes 28 00 00 00 give 40.
uint32_t LittleEndian32(const QByteArray& bytes, int offset) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[offset + i]);
  return value;
}

class RecordingBranchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureKorvanaElements(); }
};

// The engine holds the recording for frames 0-9, records 10-29, pauses 30-39 and resumes at
// 40 with the paused time as DeltaTime and a key-frame request, as recording on motion does.
TEST_F(RecordingBranchTest, GatedRecordingRunsToEosAndHoldsOnlyTheOpenFrames) {
  // Gives the test a directory of its own for the AVI file it writes.
  TTempHome home;
  const QString file = home.File("gated.avi");
  // The raw gate sits before the encoder and the compressed gate after it, so both are driven
  // through the same schedule, and avimux writes what the second gate passes.
  const std::string description =
      "videotestsrc num-buffers=" + std::to_string(kFrames) +
      " ! video/x-raw,format=BGRx,width=160,height=120,framerate=" + std::to_string(kFps) +
      "/1 ! korvanaframegrabber name=grabber ! videoconvert ! korvanapausegate name=raw"
      " ! x264enc tune=zerolatency speed-preset=ultrafast ! korvanapausegate name=compressed"
      " ! avimux ! filesink location=\"" +
      file.toStdString() + '"';
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  ASSERT_TRUE(pipeline) << (error ? error->message : "");

  TTestEngine engine;
  TGrabberControl raw, compressed;
  // Both gates start locked, so frames 0-9 never reach the encoder or the muxer.
  raw.LockState = compressed.LockState = true;
  compressed.LockShf = true;
  // The paused time as the engine measures it: 100 ns units, so a little short of 10 frames.
  const int64_t paused100ns = static_cast<int64_t>((FramePts(40) - FramePts(30)) / 100);
  int frame = 0;
  // Counts the calls in frame and switches the gates by the call's index: open at 10, locked at
  // 30, open again at 40. At 40, DeltaTime and ClearFrame are set in the same call that unlocks
  // both gates.
  engine.OnProcess = [&](TTestEngine&) {
    const int n = frame++;
    if (n == 10 || n == 40) {
      if (n == 40) {
        compressed.DeltaTime = paused100ns;
        raw.ClearFrame = true;
      }
      raw.LockState = compressed.LockState = false;
    } else if (n == 30) {
      raw.LockState = compressed.LockState = true;
    }
  };
  // Each lookup returns a reference, released once the pipeline is back in NULL.
  GstElement* grabber = gst_bin_get_by_name(GST_BIN(pipeline), "grabber");
  GstElement* rawGate = gst_bin_get_by_name(GST_BIN(pipeline), "raw");
  GstElement* compressedGate = gst_bin_get_by_name(GST_BIN(pipeline), "compressed");
  // The controls are attached before PLAYING, so the first frame already sees the locked gates.
  ASSERT_TRUE(SetGrabberControl(grabber, &engine.Control, kRoleFrameGrabber));
  ASSERT_TRUE(SetGrabberControl(rawGate, &raw, kRoleUncompressedGate));
  ASSERT_TRUE(SetGrabberControl(compressedGate, &compressed, kRoleCompressedGate));
  std::vector<TPassedBuffer> passed;
  GstPad* src = gst_element_get_static_pad(compressedGate, "src");
  // The probe sits on the compressed gate's source pad, so it records only what that gate lets
  // through, and the pad keeps the probe after its reference is dropped.
  gst_pad_add_probe(src, GST_PAD_PROBE_TYPE_BUFFER, RecordPassed, &passed, nullptr);
  gst_object_unref(src);

  ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  GstBus* bus = gst_element_get_bus(pipeline);
  // Waits up to 60 s for EOS or an error; an error message fails the type check below.
  GstMessage* message = gst_bus_timed_pop_filtered(
      bus, 60 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  ASSERT_TRUE(message);
  EXPECT_EQ(GST_MESSAGE_TYPE(message), GST_MESSAGE_EOS);
  gst_message_unref(message);
  gst_object_unref(bus);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  for (GstElement* element : {grabber, rawGate, compressedGate, pipeline})
    gst_object_unref(element);

  EXPECT_EQ(engine.Width, 160);
  EXPECT_EQ(frame, kFrames);
  // Frames 10-29 and 40-59 give 20 + 20 = 40 buffers.
  ASSERT_EQ(passed.size(), 40u);
  EXPECT_TRUE(passed[0].KeyFrame);
  // The 10 held frames at the start are not cut out of the time stamps; the first buffer keeps
  // frame 10's time.
  EXPECT_EQ(passed[0].RunningTime, FramePts(10));
  EXPECT_TRUE(passed[20].KeyFrame) << "the resumed part starts with a key frame";
  // 1333333333 - 3333333 * 100 = 1000000033 ns, which still lies after frame 29's 966666666.
  EXPECT_EQ(passed[20].RunningTime, FramePts(40) - paused100ns * 100)
      << "the pause is cut out of the time stamps";
  for (size_t i = 1; i < passed.size(); ++i)
    EXPECT_LT(passed[i - 1].RunningTime, passed[i].RunningTime) << i;
  EXPECT_EQ(compressed.LockAVIFrameNumber, 41);

  QFile avi(file);
  ASSERT_TRUE(avi.open(QIODevice::ReadOnly));
  const QByteArray bytes = avi.readAll();
  ASSERT_GT(bytes.size(), 64);
  EXPECT_EQ(bytes.left(4), "RIFF");
  EXPECT_EQ(bytes.mid(8, 4), "AVI ");
  // Offset 48 lies past the 12-byte RIFF header, the 12 bytes of the hdrl LIST header, the 8-byte
  // avih chunk header and four 32-bit avih fields, which puts it at the total-frames field.
  EXPECT_EQ(LittleEndian32(bytes, 48), 40u) << "total frames in the main header";
}

}  // namespace
}  // namespace korvana::test
