#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTcpSocket>
#include <QTest>

#include "camera/webcam_window.h"
#include "capture/engine/capture_engine.h"
#include "master_fixture.h"
#include "support/free_port.h"

namespace korvana {
namespace {

using MasterStatus = test::MasterFixture;

QByteArray ReadLine(QTcpSocket& socket) {
  if (!QTest::qWaitFor([&] { return socket.canReadLine(); }, 5000)) return {};
  return socket.readLine();
}

// An outside watchdog asks over the real port: one camera records, the other is down.
TEST_F(MasterStatus, TellsPerCameraWhetherItRecordsAndKeepsTheKeepAliveAnswer) {
  test::TScopedEnv devices("KORVANA_TEST_DEVICES", "ball,smpte");
  const quint16 port = test::FreeLoopbackPort();
  auto master = Start("<settings><main><tcpipport>" + QByteArray::number(port) +
                      "</tcpipport></main><cam id=\"0\"><path>" + Home.Path().toUtf8() +
                      "</path></cam></settings>");
  master->show();
  ASSERT_EQ(master->CamWindows.size(), 2u);
  TCaptureEngine& recording = master->CamWindows[0]->Engine();
  master->CamWindows[0]->StartRecording1->click();
  recording.ResumeRecording();
  ASSERT_TRUE(QTest::qWaitFor([&] { return recording.FramesInLast10Seconds() > 10; }, 10000));

  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, port);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000));
  socket.write("  StAtUs \r\nkorvana\r\n");
  const QByteArray statusLine = ReadLine(socket);
  EXPECT_EQ(ReadLine(socket), "here\r\n");
  ASSERT_TRUE(statusLine.endsWith("\r\n")) << statusLine.toStdString();
  QJsonParseError error;
  const QJsonObject status = QJsonDocument::fromJson(statusLine, &error).object();
  ASSERT_EQ(error.error, QJsonParseError::NoError) << statusLine.toStdString();
  EXPECT_EQ(status["running"], QJsonValue(false));
  EXPECT_EQ(status["scheduler"], QJsonValue("off"));
  EXPECT_EQ(status["holiday"], QJsonValue(false));
  const QJsonArray cameras = status["cameras"].toArray();
  ASSERT_EQ(cameras.size(), 2);
  const QJsonObject first = cameras[0].toObject(), second = cameras[1].toObject();
  EXPECT_EQ(first["caption"], QJsonValue("Camera 0"));
  EXPECT_EQ(first["state"], QJsonValue("recording"));
  EXPECT_GT(first["frames10s"].toInt(), 10);
  EXPECT_EQ(first["file"], QJsonValue(recording.RecordingFileName()));
  EXPECT_TRUE(first["file"].toString().endsWith(".avi"));
  EXPECT_GT(first["freemb"].toDouble(), 0);
  EXPECT_EQ(second["caption"], QJsonValue("Camera 1"));
  EXPECT_EQ(second["state"], QJsonValue("down"));
  EXPECT_EQ(second["frames10s"], QJsonValue(0));
  EXPECT_TRUE(second["file"].isNull());
  EXPECT_TRUE(second["freemb"].isDouble());

  socket.write("stat us\r\n");  // other lines still get no answer
  QTest::qWait(200);
  EXPECT_EQ(socket.bytesAvailable(), 0);
  recording.StopRecording();
}

}  // namespace
}  // namespace korvana
