// korvanabgrxconvert: every colour a 4:2:0 frame can hold comes out of it as videoconvert
// writes it, and frames it has no fast path for reach the videoconvert behind it unchanged.

#include <random>

#include "capture/graph/frame_meta.h"
#include "graph_test_support.h"

namespace korvana::test {
namespace {

// All 256^3 combinations of Y, U and V: each chroma block holds one (U, V) pair with four of
// the 256 luma values, 64 blocks a pair.
constexpr int kEverySize = 4096;

// Checks korvanabgrxconvert against videoconvert. Frames holding every 4:2:0 colour, or seeded
// noise, go through a harness for each element to BGRx, and the outputs are compared byte by byte,
// reporting the first differing pixel. Colour cases cover the colorimetries and YV12, odd sizes
// cover the pixel remainders, and a chained pipeline checks which converter passes through for
// I420 and NV12 and that the frame meta reaches the output.
GstBuffer* EveryColourFrame(const GstVideoInfo& info) {
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
  GstVideoFrame frame;
  EXPECT_TRUE(gst_video_frame_map(&frame, const_cast<GstVideoInfo*>(&info), buffer, GST_MAP_WRITE));
  // Address of the sample at (x, y) in a plane, using that plane's stride.
  auto at = [&](int component, int x, int y) {
    return static_cast<uint8_t*>(GST_VIDEO_FRAME_COMP_DATA(&frame, component)) +
           size_t(y) * size_t(GST_VIDEO_FRAME_COMP_STRIDE(&frame, component)) + size_t(x);
  };
  const int blocksPerRow = info.width / 2;
  for (int by = 0; by < info.height / 2; ++by) {
    for (int bx = 0; bx < blocksPerRow; ++bx) {
      // Block 130 gives pair 2 and luma base (130 % 64) * 4 = 8, so U is 2, V is 0 and the lumas
      // are 8 to 11.
      const int block = by * blocksPerRow + bx, pair = block / 64, luma = (block % 64) * 4;
      *at(GST_VIDEO_COMP_U, bx, by) = uint8_t(pair & 0xFF);
      *at(GST_VIDEO_COMP_V, bx, by) = uint8_t(pair >> 8);
      // i % 2 and i / 2 walk the 2 by 2 luma square under the block.
      for (int i = 0; i < 4; ++i)
        *at(GST_VIDEO_COMP_Y, bx * 2 + i % 2, by * 2 + i / 2) = uint8_t(luma + i);
    }
  }
  gst_video_frame_unmap(&frame);
  return buffer;
}

GstBuffer* NoiseFrame(const GstVideoInfo& info) {
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
  // A fixed seed makes the noise the same on every run; every byte is written, padding included.
  std::mt19937 random(7);
  GstMapInfo map;
  gst_buffer_map(buffer, &map, GST_MAP_WRITE);
  for (gsize i = 0; i < map.size; ++i) map.data[i] = uint8_t(random());
  gst_buffer_unmap(buffer, &map);
  return buffer;
}

// The frame through the elements of the description, pulled as BGRx.
GstBuffer* ConvertedToBgrx(const char* description, const GstVideoInfo& in, GstBuffer* frame) {
  THarnessPtr h(gst_harness_new_parse(description));
  gst_harness_set_src_caps(h.get(), gst_video_info_to_caps(&in));
  // The sink caps force BGRx output from either element.
  gst_harness_set_sink_caps_str(h.get(), "video/x-raw,format=BGRx");
  // The push takes a reference, so the caller's frame survives for the second conversion.
  EXPECT_EQ(gst_harness_push(h.get(), gst_buffer_ref(frame)), GST_FLOW_OK);
  // The caller owns the pulled buffer; a null one is caught by the assertion in
  // ExpectAsVideoconvert.
  return gst_harness_pull(h.get());
}

// The pixel where two BGRx outputs first differ, or -1.
int64_t FirstDifference(const GstVideoInfo& in, GstBuffer* expected, GstBuffer* actual) {
  const GstVideoInfo bgrx = VideoInfo(GST_VIDEO_FORMAT_BGRx, in.width, in.height);
  const std::vector<uint8_t> a = PictureOf(bgrx, expected), b = PictureOf(bgrx, actual);
  // Outputs of different sizes are reported as differing at pixel 0.
  if (a.size() != b.size()) return 0;
  const auto mismatch = std::mismatch(a.begin(), a.end(), b.begin());
  // BGRx has 4 bytes a pixel, so a byte offset divided by 4 gives the pixel index.
  return mismatch.first == a.end() ? -1 : (mismatch.first - a.begin()) / 4;
}

void ExpectAsVideoconvert(const GstVideoInfo& in, GstBuffer* frame) {
  GstBuffer* expected = ConvertedToBgrx("videoconvert", in, frame);
  GstBuffer* actual = ConvertedToBgrx(kBgrxConvertElement, in, frame);
  ASSERT_TRUE(expected && actual);
  const int64_t pixel = FirstDifference(in, expected, actual);
  EXPECT_EQ(pixel, -1) << "first different pixel at " << pixel % in.width << ","
                       << pixel / in.width;
  gst_buffer_unref(expected);
  gst_buffer_unref(actual);
}

struct TColourCase {
  const char* Name;
  GstVideoFormat Format;
  const char* Colorimetry;
};

class BgrxConvertTest : public ::testing::TestWithParam<TColourCase> {
 protected:
  static void SetUpTestSuite() { EnsureKorvanaElements(); }
};

TEST_P(BgrxConvertTest, EveryColourComesOutAsVideoconvertWritesIt) {
  // 4096 by 4096 gives exactly the 2048 by 2048 blocks the colour frame needs.
  GstVideoInfo in = VideoInfo(GetParam().Format, kEverySize, kEverySize);
  ASSERT_TRUE(gst_video_colorimetry_from_string(&in.colorimetry, GetParam().Colorimetry));
  GstBuffer* frame = EveryColourFrame(in);
  ExpectAsVideoconvert(in, frame);
  gst_buffer_unref(frame);
}

INSTANTIATE_TEST_SUITE_P(
    Colorimetries, BgrxConvertTest,
    ::testing::Values(TColourCase{"Bt601", GST_VIDEO_FORMAT_I420, "bt601"},
                      TColourCase{"Bt709", GST_VIDEO_FORMAT_I420, "bt709"},
                      TColourCase{"FullRangeAsJpeg", GST_VIDEO_FORMAT_I420, "1:4:0:0"},
                      TColourCase{"Bt2020Yv12", GST_VIDEO_FORMAT_YV12, "bt2020"}),
    [](const ::testing::TestParamInfo<TColourCase>& info) { return info.param.Name; });

class BgrxConvertPathTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureKorvanaElements(); }
};

// Odd sizes: sixteen-pixel steps, a remainder of single pixels and a half chroma block.
TEST_F(BgrxConvertPathTest, OddSizesMatchVideoconvertToTheLastPixel) {
  for (const auto& [width, height] : {std::pair{37, 23}, std::pair{16, 2}, std::pair{3, 5}}) {
    SCOPED_TRACE(testing::Message() << width << "x" << height);
    const GstVideoInfo in = VideoInfo(GST_VIDEO_FORMAT_I420, width, height);
    GstBuffer* frame = NoiseFrame(in);
    ExpectAsVideoconvert(in, frame);
    gst_buffer_unref(frame);
  }
}

// As the engine chains them: the videoconvert behind has nothing to do for I420 and does the
// work for NV12, and the frame meta crosses both.
TEST_F(BgrxConvertPathTest, TheConverterBehindDoesOnlyWhatTheFastOneCannot) {
  for (const GstVideoFormat format : {GST_VIDEO_FORMAT_I420, GST_VIDEO_FORMAT_NV12}) {
    SCOPED_TRACE(gst_video_format_to_string(format));
    const GstVideoInfo in = VideoInfo(format, 64, 48);
    GstBuffer* frame = NoiseFrame(in);
    // Frame number 7 marks the meta so that it can be found on the output.
    AddFrameMeta(frame)->Info.FrameNumber = 7;
    THarnessPtr h(gst_harness_new_parse("korvanabgrxconvert name=fast ! videoconvert name=other"));
    gst_harness_set_src_caps(h.get(), gst_video_info_to_caps(&in));
    gst_harness_set_sink_caps_str(h.get(), "video/x-raw,format=BGRx");
    ASSERT_EQ(gst_harness_push(h.get(), gst_buffer_ref(frame)), GST_FLOW_OK);
    GstBuffer* out = gst_harness_pull(h.get());
    ASSERT_TRUE(out);

    GstElement* fast = gst_bin_get_by_name(GST_BIN(h->element), "fast");
    GstElement* other = gst_bin_get_by_name(GST_BIN(h->element), "other");
    // For I420 the fast element converts and videoconvert passes through; for NV12 it is the other
    // way round.
    const bool fastPath = format == GST_VIDEO_FORMAT_I420;
    EXPECT_EQ(gst_base_transform_is_passthrough(GST_BASE_TRANSFORM(fast)), !fastPath);
    EXPECT_EQ(gst_base_transform_is_passthrough(GST_BASE_TRANSFORM(other)), fastPath);
    // gst_bin_get_by_name returned references that must be released.
    gst_object_unref(fast);
    gst_object_unref(other);
    const TFrameMeta* meta = FrameMetaOf(out);
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->Info.FrameNumber, 7);
    // Whichever element did the work, the output must equal plain videoconvert.
    GstBuffer* expected = ConvertedToBgrx("videoconvert", in, frame);
    EXPECT_EQ(FirstDifference(in, expected, out), -1);
    gst_buffer_unref(expected);
    gst_buffer_unref(out);
    gst_buffer_unref(frame);
  }
}

}  // namespace
}  // namespace korvana::test
