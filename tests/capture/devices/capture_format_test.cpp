#include "capture/devices/capture_format.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace korvana
