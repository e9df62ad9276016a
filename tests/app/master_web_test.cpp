// The web server as the program runs it: started with the cameras, refused with unsafe
// settings, and the motion periods it lists checked against the recorded file.
#include <QDir>
#include <QPushButton>
#include <QTcpSocket>
#include <QTest>

#include "camera/webcam_window.h"
#include "capture/avi_frames.h"
#include "capture/engine/capture_engine.h"
#include "capture/recording/motion_index.h"
#include "master_fixture.h"
#include "support/free_port.h"
#include "web/web_server.h"

namespace korvana {
namespace {

using MasterWeb = test::MasterFixture;

// The visitor is a white ball on black; the overlay's text stays in the top 16 rows.
bool BallVisible(const QImage& picture) {
  int bright = 0;
  for (int y = 16; y < picture.height(); ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
    for (int x = 0; x < picture.width(); ++x) bright += qGray(row[x]) > 100;
  }
  return bright > 50;
}

// With frames kept from before the motion, the offset still points past them, at the motion.
class MasterWebIndex : public test::MasterFixture, public ::testing::WithParamInterface<int> {};

TEST_P(MasterWebIndex, EachListedPeriodBeginsWhereTheVisitorEntersTheFile) {
  const int preMotion = GetParam();
  test::TScopedEnv devices("KORVANA_TEST_DEVICES", "visitor");
  const QString folder = Home.File("cam0") + "/";
  ASSERT_TRUE(QDir().mkpath(folder));
  auto master =
      Start("<settings><main><camcount>1</camcount><webport>" +
            QByteArray::number(test::FreeLoopbackPort()) + "</webport></main><cam id=\"0\"><path>" +
            folder.toUtf8() + "</path><premotion>" + QByteArray::number(preMotion) +
            "</premotion></cam></settings>");
  master->show();
  ASSERT_NE(master->Web(), nullptr);
  TFrmWebcam& camera = *master->CamWindows[0];
  camera.StartRecording1->click();
  const QString file = camera.Engine().RecordingFileName();
  ASSERT_FALSE(file.isEmpty());
  // Three visits end three periods (each visit is 2 s of motion in 5 s).
  ASSERT_TRUE(QTest::qWaitFor([&] { return ReadMotionIndex(file).size() >= 3; }, 60000));
  camera.StopRecording1->click();

  const std::vector<TMotionPeriod> periods = ReadMotionIndex(file);
  const std::vector<test::TDecodedFrame> frames = test::DecodeFrames(file);
  ASSERT_GE(frames.size(), 100u);
  const auto frameAt = [&](double seconds) {
    size_t best = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
      if (std::abs(frames[i].Pts / 1e9 - seconds) < std::abs(frames[best].Pts / 1e9 - seconds))
        best = i;
    }
    return best;
  };
  std::string seen;  // the file at a glance: B a frame with the ball, . one without
  for (const test::TDecodedFrame& frame : frames) seen += BallVisible(frame.Picture) ? 'B' : '.';
  SCOPED_TRACE(seen);
  double lastOffset = -1;
  for (const TMotionPeriod& period : periods) {
    SCOPED_TRACE(QString("period at %1 s").arg(period.OffsetSeconds).toStdString());
    EXPECT_GT(period.OffsetSeconds, lastOffset);
    EXPECT_GT(period.End, period.Start);
    lastOffset = period.OffsetSeconds;
    const size_t at = frameAt(period.OffsetSeconds);
    EXPECT_TRUE(BallVisible(frames[at].Picture)) << "frame " << at;
    // Before a later period the file ends with the still second after the one before; with
    // kept frames, with the visitor's first frames, seen before the recording opened.
    if (at >= 2) {
      EXPECT_EQ(BallVisible(frames[at - (preMotion > 0 ? 1 : 2)].Picture), preMotion > 0)
          << "frame before " << at;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(PreMotion, MasterWebIndex, ::testing::Values(0, 1),
                         [](const auto& info) { return "Seconds" + std::to_string(info.param); });

TEST_F(MasterWeb, RefusesToListenBeyondThisMachineWithoutACertificate) {
  const quint16 port = test::FreeLoopbackPort();
  auto master = Start("<settings><main><logging>True</logging><camcount>0</camcount><webport>" +
                      QByteArray::number(port) +
                      "</webport><webbind>0.0.0.0</webbind><webpassword>x</webpassword></main>"
                      "</settings>");
  master->show();
  EXPECT_EQ(master->Web(), nullptr);
  const QString refusal =
      "Web server not started: webbind 0.0.0.0 reaches beyond this machine and there is no "
      "certificate (webcert, webkey); plain HTTP stays on loopback";
  EXPECT_EQ(master->MemoLines().filter("Web server").size(), 1);
  EXPECT_TRUE(master->MemoLines().filter("Web server")[0].endsWith(refusal));
  EXPECT_EQ(LogLines().filter(refusal).size(), 1) << LogLines().join('\n').toStdString();
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, port);
  EXPECT_FALSE(socket.waitForConnected(2000));
}

}  // namespace
}  // namespace korvana
