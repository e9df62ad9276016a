// The panel paints the camera's frame and its text overlay over it, at the panel's size.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include "capture/devices/sync_manager.h"
#include "capture/panel/capture_grabber.h"
#include "support/test_env.h"

namespace korvana {
namespace {

// Pixels of the white camera that are not white: the overlay's text and shadow.
int DarkPixels(const QImage& image, const QRect& area) {
  int dark = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) dark += qGray(image.pixel(x, y)) < 200;
  return dark;
}

struct TPanelCase {
  const char* Name;
  QSize Panel;  // the frame is 640x480
};

class PanelOverlay : public ::testing::TestWithParam<TPanelCase> {
 protected:
  PanelOverlay() : Devices("KORVANA_TEST_DEVICES", "white") {}
  test::TScopedEnv Devices;
};

TEST_P(PanelOverlay, PaintsTheTextOverTheFrameScaledToThePanel) {
  TSyncManager::Instance().NotifyDeviceChange();
  QCoreApplication::processEvents();
  TCaptureGrabber panel;
  TCaptureEngine& engine = panel.Engine();
  engine.SetVideoDevice(engine.VideoDevices().split("\r\n").indexOf("Korvana test camera (white)"));
  engine.SetVideoSize(3);  // 640x480
  engine.SetTextOverlay_String("Testcam 12:34:56");
  engine.SetTextOverlay_Enabled(true);
  panel.resize(GetParam().Panel);
  panel.show();
  ASSERT_TRUE(engine.StartPreview());
  ASSERT_TRUE(QTest::qWaitFor([&] { return engine.FramesNotified() >= 5; }, 5000));
  const QImage shown = panel.grab().toImage();
  engine.StopPreview();

  const double scale = GetParam().Panel.width() / 640.0;
  const QRect text(0, 0, int(80 * scale), int(12 * scale));
  EXPECT_GT(DarkPixels(shown, text), int(40 * scale * scale));
  const QRect below(0, int(40 * scale), shown.width(), shown.height() - int(40 * scale));
  EXPECT_EQ(DarkPixels(shown, below), 0);
}

// A minimized or hidden panel asks the main thread for no paint at all; shown again, it paints
// the newest frame at once.
TEST(PanelPaints, NotWhileHiddenAndAtOnceWhenShownAgain) {
  test::TScopedEnv devices("KORVANA_TEST_DEVICES", "ball");
  TSyncManager::Instance().NotifyDeviceChange();
  QCoreApplication::processEvents();
  TCaptureGrabber panel;
  TCaptureEngine& engine = panel.Engine();
  engine.SetVideoDevice(0);
  panel.show();
  ASSERT_TRUE(engine.StartPreview());
  QSignalSpy paints(&engine, &TCaptureEngine::PreviewFrameReady);
  auto framesLater = [&](int frames) {
    const int until = engine.FramesNotified() + frames;
    return QTest::qWaitFor([&] { return engine.FramesNotified() >= until; }, 10000);
  };
  ASSERT_TRUE(framesLater(5));
  EXPECT_GT(paints.count(), 0);
  panel.hide();
  ASSERT_TRUE(framesLater(2));  // asked for before the hide: in the queue ahead of these
  paints.clear();
  ASSERT_TRUE(framesLater(10));
  EXPECT_EQ(paints.count(), 0);
  panel.show();
  EXPECT_GT(paints.count(), 0);
  engine.StopPreview();
}

INSTANTIATE_TEST_SUITE_P(Sizes, PanelOverlay,
                         ::testing::Values(TPanelCase{"FrameSize", {640, 480}},
                                           TPanelCase{"HalfSize", {320, 240}}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace korvana
