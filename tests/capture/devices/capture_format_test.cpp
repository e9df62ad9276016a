#include "capture/devices/capture_format.h"

#include <gtest/gtest.h>

#include <vector>

#include "capture/base/engine_log.h"
#include "device_test_support.h"
#include "log_line.h"

namespace korvana {
namespace {

TEST(CaptureFormatTest, SubtypeAndFrameRateFollowTheSize) {
  struct TCase {
    QStringList Subtypes;
    QSize Size;
    const char* Device;
    bool RateSet;
    const char* Subtype;
    int FrameRate;
  };
  const QStringList webcam{"YUY2", "MJPG"};
  const QStringList card{"YUY2", "BGR", "I420"};
  const TCase cases[] = {
      {webcam, {640, 480}, "cam", false, "", 2500},        // any subtype of that size will do
      {webcam, {800, 600}, "cam", false, "YUY2", 1500},    // large: YUY2 when no 24-bit RGB
      {card, {800, 600}, "cam", false, "BGR", 1500},       // 24-bit RGB wins over YUY2
      {card, {1024, 768}, "cam", false, "BGR", 500},       // 5 fps from 1024 by 768 on
      {card, {1023, 768}, "cam", false, "BGR", 1500},
      {card, {1280, 720}, "cam", false, "BGR", 1500},      // height below 768
      {card, {1024, 768}, "cam", true, "BGR", 3000},       // the program's own rate stays
      {card, {720, 576}, "cam", false, "YUY2", 2500},      // above 640 by 480, below 800 by 600
      {{"I420", "xRGB"}, {320, 240}, "cam", false, "xRGB", 2500},  // first RGB when no rule chose
      {{"I420", "YUY2"}, {320, 240}, "IEI capture", false, "YUY2", 2500},
      {{}, {}, "cam", false, "", 2500},
  };
  for (const TCase& c : cases) {
    int frameRate = c.RateSet ? 3000 : kDefaultFrameRate;
    EXPECT_EQ(ChooseCaptureSubtype(c.Subtypes, c.Size, c.Device, c.RateSet, frameRate), c.Subtype)
        << c.Size.width() << "x" << c.Size.height() << " " << c.Subtypes.join(",").toStdString();
    EXPECT_EQ(frameRate, c.FrameRate) << c.Size.width() << "x" << c.Size.height();
  }
}

QString CapsText(const TCapsRef& caps) {
  if (!caps) return {};
  gchar* text = gst_caps_to_string(caps.Get());
  const QString result = QString::fromUtf8(text);
  g_free(text);
  return result;
}

// A webcam whose large size comes as JPEG only, as many USB cameras do.
TEST(CaptureFormatTest, TheSizeWarningIsForASizeAskedForByItsIndex) {
  const TCapsRef webcam = test::CapsFromText(
      "image/jpeg, width=1280, height=720, framerate=25/1; "
      "video/x-raw, format=YUY2, width=640, height=480, framerate=25/1");
  const QString warning =
      "the size selected is not available for this analog video standard or this subtype";
  const char* yuy2Large =
      "video/x-raw, format=(string)YUY2, width=(int)1280, height=(int)720, "
      "framerate=(fraction)25/1";
  const char* yuy2Small =
      "video/x-raw, format=(string)YUY2, width=(int)640, height=(int)480, "
      "framerate=(fraction)25/1";
  const char* jpegLarge = "image/jpeg, width=(int)1280, height=(int)720, framerate=(fraction)25/1";
  struct TCase {
    const char* Subtype;
    QSize Size;
    int SizeIndex;
    bool Warned;
    const char* Format;
  };
  const TCase cases[] = {
      {"YUY2", {1280, 720}, 0, false, yuy2Large},  // the device's default size: forced quietly
      {"YUY2", {1280, 720}, 2, true, yuy2Large},   // chosen from the list: the operator hears
      {"", {1280, 720}, 2, false, jpegLarge},
      {"YUY2", {640, 480}, 1, false, yuy2Small},
      // No capability of the subtype at all: nothing to warn about, plain video of the size.
      {"BGR", {800, 600}, 3, false, "video/x-raw, width=(int)800, height=(int)600"},
  };
  for (const TCase& c : cases) {
    std::vector<test::TLogLine> lines;
    const TLogFn log = [&](TLogType type, int level, const QString& msg) {
      lines.push_back({type, level, msg});
    };
    const TCapsRef format =
        ChooseCaptureFormat(webcam.Get(), c.Subtype, c.Size, c.SizeIndex, kDefaultFrameRate, log);
    const std::vector<test::TLogLine> expected =
        c.Warned ? std::vector<test::TLogLine>{{e_set_format, ll_Warning, warning}}
                 : std::vector<test::TLogLine>{};
    EXPECT_EQ(lines, expected) << c.Subtype << " at index " << c.SizeIndex;
    EXPECT_EQ(CapsText(format), c.Format) << c.Subtype << " at index " << c.SizeIndex;
  }
}

}  // namespace
}  // namespace korvana
