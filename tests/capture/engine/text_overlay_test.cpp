// The text overlay in real graphs: what the recorded file and the preview show, and the
// overlay properties of the engine.
#include <QCoreApplication>
#include <QDir>
#include <QTest>
#include <cstdlib>

#include "avi_frames.h"
#include "capture/overlay/overlay_text.h"
#include "capture/devices/sync_manager.h"
#include "engine_fixture.h"

namespace korvana {
namespace {

using test::TDecodedFrame;

// Records and previews the white synthetic camera with a time-stamped text overlay. Each decoded
// frame is checked against the overlay rendered locally with the engine's own look for each
// candidate second. Both are sorted into shadow, text and picture pixels, by brightness on the
// frame and by exact colour on the rendering, and Match gives the share that agree. The fixture
// names and compresses files, selects the white camera after a device refresh and turns the
// overlay on. Other tests cover motion detection, the Enabled setter, the overlay selector and
// custom variables.
const QString kWindowText = "Testcam %sys_time[dd/mm/yy hh:nn:ss]%";
// It must equal the format inside kWindowText, or Rendered would draw different text from the
// engine.
const QString kTimeFormat = "dd/mm/yy hh:nn:ss";

// How a decoded pixel looks on the white test camera: the black shadow, the aqua text (a
// mid grey in brightness) or the white picture.
enum TPixelKind { pk_Shadow, pk_Text, pk_Picture };

// Weights 299, 587 and 114 per thousand: white gives 255, a picture pixel, and aqua (0, 255, 255)
// gives 178754 / 1000 = 178, a text pixel.
TPixelKind KindOf(QRgb pixel) {
  const int luma = (qRed(pixel) * 299 + qGreen(pixel) * 587 + qBlue(pixel) * 114) / 1000;
  return luma < 90 ? pk_Shadow : luma < 220 ? pk_Text : pk_Picture;
}

// The colour holds red in its low byte, then green, then blue; alpha is ignored when comparing,
// and any other opaque pixel counts as shadow.
TPixelKind KindOf(QRgb rendered, uint32_t textColour) {
  if (qAlpha(rendered) == 0) return pk_Picture;
  const QRgb text = qRgb(textColour & 0xff, (textColour >> 8) & 0xff, (textColour >> 16) & 0xff);
  return (rendered & RGB_MASK) == (text & RGB_MASK) ? pk_Text : pk_Shadow;
}

// The share of the rendered text's pixels that the frame shows as the same kind.
double Match(const QImage& frame, const TOverlayPicture& expected, uint32_t textColour) {
  // Only rendered pixels inside the frame are counted; if none are, 0 is returned rather than a
  // division by zero.
  int agree = 0, total = 0;
  const QImage rendered = expected.Image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < rendered.height(); ++y) {
    for (int x = 0; x < rendered.width(); ++x) {
      // The origin may be negative, as the recording test expects, which pushes the first rows or
      // columns off the frame.
      const QPoint at = expected.Origin + QPoint(x, y);
      if (!frame.rect().contains(at)) continue;
      ++total;
      agree += KindOf(frame.pixel(at)) == KindOf(rendered.pixel(x, y), textColour);
    }
  }
  return total ? double(agree) / total : 0;
}

class TextOverlayRecording : public test::EngineFixture {
 protected:
  // Members are built after the base fixture, so this value replaces its "ball,smpte" for the
  // fixture's lifetime.
  TextOverlayRecording() : Devices("KORVANA_TEST_DEVICES", "white") {}
  void SetUp() override {
    TCaptureEngine& engine = Grabber.Engine;
    engine.SetAutoFilePrefix("CAM_");
    engine.SetAutoFileName(fn_DateTime);
    engine.SetCompressionMode(cm_CompressOnTheFly);
    // Other tests of this process may have listed other synthetic cameras.
    TSyncManager::Instance().NotifyDeviceChange();
    QCoreApplication::processEvents();
    // If the camera is not listed, indexOf yields -1 and the assertion below stops the test.
    engine.SetVideoDevice(
        engine.VideoDevices().split("\r\n").indexOf("Korvana test camera (white)"));
    ASSERT_GE(engine.VideoDevice(), 0);
    TOverlayFont font;
    font.Height = -11;  // the camera windows' font
    engine.SetTextOverlay_Font(font);
    engine.SetTextOverlay_String(kWindowText);
    engine.SetTextOverlay_Enabled(true);
  }
  QStringList Files() const { return QDir(Grabber.Storage.path()).entryList(QDir::Files); }
  // Uses the engine's current look, so font and alignment match what it draws.
  TOverlayPicture Rendered(const QDateTime& at) const {
    const QString text = "Testcam " + FormatOverlayDateTime(kTimeFormat, at);
    return RenderOverlayText(text, Grabber.Engine.TextOverlay_Look());
  }

  test::TScopedEnv Devices;
  test::TRecordingEngine Grabber;
};

TEST_F(TextOverlayRecording, RecordedFramesShowTheTimeOfTheFrameUprightInAquaWithItsShadow) {
  TCaptureEngine& engine = Grabber.Engine;
  ASSERT_TRUE(engine.StartRecording());
  // Together with the time taken after the stop, this brackets every frame's drawn time.
  const QDateTime started = QDateTime::currentDateTime();
  QTest::qWait(3500);
  engine.StopRecording();
  const QDateTime stopped = QDateTime::currentDateTime();

  ASSERT_EQ(Files().size(), 1);
  const std::vector<TDecodedFrame> frames =
      test::DecodeFrames(Grabber.Storage.filePath(Files()[0]));
  ASSERT_GT(frames.size(), 50u);
  const uint32_t aqua = engine.TextOverlay_Font().Color;
  // Every tenth frame is checked, and each one tries several renderings.
  for (size_t i = 0; i < frames.size(); i += 10) {
    const TDecodedFrame& frame = frames[i];
    QDateTime best;
    double bestMatch = 0;
    // The drawn second is not known, so every second from 2 s before the start to 2 s after the
    // stop is tried.
    for (QDateTime at = started.addSecs(-2); at <= stopped.addSecs(2); at = at.addSecs(1)) {
      const double match = Match(frame.Picture, Rendered(at), aqua);
      // The comparison is strict, so on a tie the earliest second is kept.
      if (match > bestMatch) bestMatch = match, best = at;
    }
    SCOPED_TRACE("frame " + std::to_string(i));
    EXPECT_GT(bestMatch, 0.99);
    // Pts divided by a million is added as milliseconds, so it is in nanoseconds.
    const QDateTime drawnAbout = started.addMSecs(frame.Pts / 1000000);
    EXPECT_LE(std::abs(best.msecsTo(drawnAbout)), 1500) << best.toString().toStdString();
    // At the top left: the text's first rows lie in the picture's first rows.
    const TOverlayPicture expected = Rendered(best);
    EXPECT_LE(expected.Origin.x(), 0);
    EXPECT_LE(expected.Origin.y(), 0);
    // Upright: the same text mirrored does not match.
    const TOverlayPicture mirrored{expected.Image.mirrored(true, false), expected.Origin};
    // A mirror that matches at least 0.05 worse shows that the text is not reversed.
    EXPECT_LT(Match(frame.Picture, mirrored, aqua), bestMatch - 0.05);
  }
  // Aqua: the text's pixels lack red; the shadow's are dark.
  const TOverlayPicture expected = Rendered(started);
  const QImage rendered = expected.Image.convertToFormat(QImage::Format_ARGB32);
  long red = 0, green = 0, blue = 0, textPixels = 0, shadowPixels = 0, darkShadow = 0;
  const QImage& last = frames.back().Picture;
  for (int y = 0; y < rendered.height(); ++y) {
    for (int x = 0; x < rendered.width(); ++x) {
      const QPoint at = expected.Origin + QPoint(x, y);
      if (!last.rect().contains(at)) continue;
      const TPixelKind kind = KindOf(rendered.pixel(x, y), aqua);
      if (kind == pk_Text && x < 40) {  // "Testcam" never changes
        red += qRed(last.pixel(at)), green += qGreen(last.pixel(at)), blue += qBlue(last.pixel(at));
        ++textPixels;
      } else if (kind == pk_Shadow && x < 40) {
        ++shadowPixels;
        darkShadow += KindOf(last.pixel(at)) == pk_Shadow;
      }
    }
  }
  ASSERT_GT(textPixels, 20);
  // Average green and blue must each exceed average red by more than 60.
  EXPECT_GT(green / textPixels, red / textPixels + 60);
  EXPECT_GT(blue / textPixels, red / textPixels + 60);
  ASSERT_GT(shadowPixels, 10);
  // At least 80% of the shadow's positions must look dark in the frame.
  EXPECT_GT(double(darkShadow) / shadowPixels, 0.8);
}

TEST_F(TextOverlayRecording, AStillCameraWithTheChangingTimeLeavesNoFile) {
  TCaptureEngine& engine = Grabber.Engine;
  engine.SetMotionDetector_Enabled(true);
  engine.SetRecordingOnMotion_Enabled(true);
  // With so low a threshold, any change that counted as motion would trigger.
  engine.SetRecordingOnMotion_MotionThreshold(0.001);
  engine.SetMotionDetector_Grid(QString("5555555555 ").repeated(10));
  int detected = 0;
  engine.Events.OnMotionDetected = [&](QObject*, double, int, int, const QImage&, unsigned, qint64,
                                       int, bool&) { ++detected; };
  ASSERT_TRUE(engine.StartRecording());
  QTest::qWait(3500);  // the seconds change three times
  engine.StopRecording();

  // More than 50 frames show that the graph ran while the digits changed.
  EXPECT_GT(engine.FramesNotified(), 50);
  EXPECT_EQ(detected, 0);
  EXPECT_TRUE(Files().isEmpty()) << Files().join(' ').toStdString();
}

// Whether the preview shows any overlay pixel (the white camera has none of its own).
bool PreviewShowsText(TCaptureEngine& engine) {
  // Waiting for three new frames gives a frame drawn after the latest settings; on timeout a
  // failure is recorded but the frame is still checked.
  const int seen = engine.FramesNotified();
  EXPECT_TRUE(QTest::qWaitFor([&] { return engine.FramesNotified() >= seen + 3; }, 5000));
  const QImage frame = engine.LatestPreviewFrame();
  // Only the top-left 40 by 12 pixels are scanned, where the left-aligned text begins.
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 40; ++x)
      if (KindOf(frame.pixel(x, y)) != pk_Picture) return true;
  return false;
}

// Writes applied in order after the overlay is turned off; Drawn is the state the last write
// leaves.
struct TEnabledCase {
  const char* Name;
  std::vector<bool> Writes;
  bool Drawn;
};

class TextOverlayEnabled : public TextOverlayRecording,
                           public ::testing::WithParamInterface<TEnabledCase> {};

TEST_P(TextOverlayEnabled, CountsOnlyRealChanges) {
  TCaptureEngine& engine = Grabber.Engine;
  engine.SetTextOverlay_Enabled(false);
  // Repeated equal writes must not count as extra changes: only the last value decides.
  for (bool value : GetParam().Writes) engine.SetTextOverlay_Enabled(value);
  ASSERT_TRUE(engine.StartPreview());
  EXPECT_EQ(PreviewShowsText(engine), GetParam().Drawn);
  EXPECT_EQ(engine.TextOverlay_Enabled(), GetParam().Drawn);
  engine.StopPreview();
}

INSTANTIATE_TEST_SUITE_P(
    Writes, TextOverlayEnabled,
    ::testing::Values(TEnabledCase{"OffTwiceThenOn", {false, false, true}, true},
                      TEnabledCase{"OnTwiceThenOff", {true, true, false}, false}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(TextOverlayRecording, ASelectorBeyondTheListAppendsOverlaysThePropertiesThenAddress) {
  TCaptureEngine& engine = Grabber.Engine;
  // SetUp filled in overlay 0 only.
  EXPECT_EQ(engine.TextOverlayCount(), 1);
  // Selecting 3 grows the list to four entries, and the new ones start empty.
  engine.SetTextOverlay_Selector(3);
  EXPECT_EQ(engine.TextOverlayCount(), 4);
  EXPECT_EQ(engine.TextOverlay_String(), "");
  EXPECT_EQ(engine.TextOverlay_Font(), TOverlayFont());  // the grabber's font, not overlay 0's
  // Both values are rejected and leave the selector at 3.
  for (int ignored : {-1, 1001}) engine.SetTextOverlay_Selector(ignored);
  EXPECT_EQ(engine.TextOverlay_Selector(), 3);
  engine.SetTextOverlay_Align(TTextOverlayAlign(7));  // outside the enumeration: ignored
  EXPECT_EQ(engine.TextOverlay_Look().Align, tf_Left);
  // This alignment belongs to overlay 3 only; overlay 0 keeps tf_Left.
  engine.SetTextOverlay_Align(tf_Right);
  engine.SetTextOverlay_Selector(0);
  EXPECT_EQ(engine.TextOverlay_String(), kWindowText);
  EXPECT_EQ(engine.TextOverlay_Look().Align, tf_Left);
}

// Custom variables reach the picture; an index outside the list or 0..9 changes nothing.
TEST_F(TextOverlayRecording, CustomVariablesFillTheirPlaceholders) {
  TCaptureEngine& engine = Grabber.Engine;
  engine.SetTextOverlay_String("%custom3%");
  // Variable 10 is outside 0..9 and overlay 5 is outside a list of one, so both writes change
  // nothing and the placeholder draws nothing.
  engine.SetTextOverlayCustomVar(0, 10, "ignored");
  engine.SetTextOverlayCustomVar(5, 3, "ignored");
  ASSERT_TRUE(engine.StartPreview());
  EXPECT_FALSE(PreviewShowsText(engine));
  engine.SetTextOverlayCustomVar(0, 3, "Door");
  EXPECT_TRUE(PreviewShowsText(engine));
  engine.StopPreview();
}

}  // namespace
}  // namespace korvana
