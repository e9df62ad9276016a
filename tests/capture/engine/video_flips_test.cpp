// Flips in real graphs: switched during a recording they turn the recorded and the shown
// picture from the next frames on, in the same file and without a word.
#include <QCoreApplication>
#include <QDir>
#include <QTest>

#include "avi_frames.h"
#include "capture/devices/sync_manager.h"
#include "engine_fixture.h"

namespace korvana {
namespace {

using test::TDecodedFrame;

// Records the smpte camera with a short overlay, switches the horizontal and then the vertical
// flip during the recording, and reads each frame's orientation. A frame is compared with an
// upright reference and its mirrors by Difference, which skips the top 40 rows that hold the
// overlay. The preview frames, the log line count, the file name and the decoded file are then
// checked for the order upright, mirrored, turned. A second test keeps flips in the settings with
// the frame grabber disabled and shows that they turn nothing.
enum TTurn { tu_None, tu_LeftRight, tu_HalfTurn, tu_Other };

// Mean difference per channel between two pictures below the overlay's rows.
double Difference(const QImage& a, const QImage& b) {
  // Takes every second row and column from row 40 on; b must be at least as large as a. One
  // channel off by 24 at every sample gives 24 / 3 = 8.
  long sum = 0, count = 0;
  for (int y = 40; y < a.height(); y += 2) {
    for (int x = 0; x < a.width(); x += 2) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
             std::abs(qBlue(p) - qBlue(q));
      count += 3;
    }
  }
  return double(sum) / count;
}

// Which turn of the reference picture the frame shows (the bars of smpte stand still).
TTurn TurnOf(const QImage& frame, const QImage& reference) {
  // Mirroring both ways is the half turn.
  const std::pair<TTurn, QImage> turns[] = {
      {tu_None, reference},
      {tu_LeftRight, reference.mirrored(true, false)},
      {tu_HalfTurn, reference.mirrored(true, true)},
  };
  for (const auto& [turn, picture] : turns) {
    // The first turn under a mean of 8 wins; a frame matching none is tu_Other.
    if (Difference(frame, picture) < 8) return turn;
  }
  return tu_Other;
}

class VideoFlips : public test::EngineFixture {
 protected:
  void SetUp() override {
    TCaptureEngine& engine = Grabber.Engine;
    TSyncManager::Instance().NotifyDeviceChange();  // other tests may have listed others
    QCoreApplication::processEvents();
    engine.SetVideoDevice(
        engine.VideoDevices().split("\r\n").indexOf("Korvana test camera (smpte)"));
    engine.SetCompressionMode(cm_CompressOnTheFly);
    engine.SetTextOverlay_String("Testcam");
    engine.SetTextOverlay_Enabled(true);
  }
  // copy() gives the test its own pixels, which later frames cannot change.
  QImage NextPreviewFrame(int frames = 3) {
    const int seen = Grabber.Engine.FramesNotified();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return Grabber.Engine.FramesNotified() >= seen + frames; }, 5000));
    return Grabber.Engine.LatestPreviewFrame().copy();
  }
  QStringList Files() const { return QDir(Grabber.Storage.path()).entryList(QDir::Files); }

  test::TRecordingEngine Grabber;
};

TEST_F(VideoFlips, TickedDuringARecordingTheyTurnFileAndPreviewInTheSameFileWithoutALogLine) {
  TCaptureEngine& engine = Grabber.Engine;
  ASSERT_TRUE(engine.StartRecording());
  // Ten frames let the recording settle before the upright reference is taken.
  const QImage upright = NextPreviewFrame(10);
  const size_t linesBefore = Grabber.Lines.size();
  const QString file = engine.RecordingFileName();

  engine.SetVideoProcessing_FlipHorizontal(true);
  const QImage mirrored = NextPreviewFrame();
  engine.SetVideoProcessing_FlipVertical(true);
  const QImage turned = NextPreviewFrame();
  // Half a second more puts enough turned frames in the file.
  QTest::qWait(500);
  EXPECT_EQ(engine.RecordingFileName(), file);
  engine.StopRecording();

  // No log line may be added by either flip.
  EXPECT_EQ(Grabber.Lines.size(), linesBefore) << Grabber.Messages().join('\n').toStdString();
  EXPECT_EQ(TurnOf(mirrored, upright), tu_LeftRight);
  EXPECT_EQ(TurnOf(turned, upright), tu_HalfTurn);
  ASSERT_EQ(Files().size(), 1);
  const std::vector<TDecodedFrame> frames =
      test::DecodeFrames(Grabber.Storage.filePath(Files()[0]));
  ASSERT_GT(frames.size(), 20u);
  // Every frame is upright, mirrored or turned, in that order, each for a while.
  std::vector<TTurn> seen;
  for (const TDecodedFrame& frame : frames) {
    // The reference is the first decoded frame, which was recorded upright.
    const TTurn turn = TurnOf(frame.Picture, frames.front().Picture);
    // Only changes are kept, so runs collapse: upright frames, then mirrored, then turned gives
    // three entries.
    if (seen.empty() || seen.back() != turn) seen.push_back(turn);
  }
  EXPECT_EQ(seen, (std::vector<TTurn>{tu_None, tu_LeftRight, tu_HalfTurn}));
}

TEST_F(VideoFlips, WithoutFrameGrabberTheyAreKeptButNothingTurns) {
  TCaptureEngine& engine = Grabber.Engine;
  engine.SetFrameGrabber(fg_Disabled);
  engine.SetVideoProcessing_FlipHorizontal(true);
  engine.SetVideoProcessing_FlipVertical(true);
  // The flips are kept in the settings even though the grabber is off.
  EXPECT_TRUE(engine.VideoEffects().LeftRight);
  EXPECT_TRUE(engine.VideoEffects().TopDown);
  ASSERT_TRUE(engine.StartPreview());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !engine.LatestPreviewFrame().isNull(); }, 5000));
  const QImage first = engine.LatestPreviewFrame().copy();
  engine.StopPreview();

  engine.SetFrameGrabber(fg_BothStreams);
  engine.SetVideoProcessing_FlipHorizontal(false);
  engine.SetVideoProcessing_FlipVertical(false);
  ASSERT_TRUE(engine.StartPreview());
  // The frame taken with both flips on matches an unflipped frame, so nothing was turned.
  EXPECT_EQ(TurnOf(first, NextPreviewFrame()), tu_None);
  engine.StopPreview();
}

}  // namespace
}  // namespace korvana
