/*
 * Starts a TWebServer on a free loopback port with two cameras whose pictures are drawn on demand,
 * and gives tests two clients: curl run as a child process, and TStreamViewer, a raw socket that
 * counts stream parts. StartServer builds the picture functions, hands in a memo sink and a
 * lock-out clock the test steers, publishes a snapshot naming the cam0 and cam1 folders made in
 * SetUp, then starts the server. TearDown stops whatever was started. Tests read PictureCalls and
 * MemoLines to check what the server did, and move NowMs to step its lock-out clock.
 */
#pragma once
// A web server on a free loopback port with two drawn cameras, and the clients that ask it:
// curl and raw stream viewers.
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>
#include <atomic>
#include <mutex>

#include "support/free_port.h"
#include "support/temp_home.h"
#include "web/web_server.h"

namespace korvana::test {

inline constexpr char kUser[] = "watcher";
inline constexpr char kPassword[] = "s3cret";

struct TCurl {
  int Status = 0;  // 0: no HTTP answer
  QByteArray Body;
  QByteArray Headers;
};

// curl with the given arguments; the status and headers come from curl itself.
inline TCurl Curl(const QStringList& arguments, const QString& bodyFile) {
  QProcess curl;
  curl.start("curl", QStringList{"-s", "--max-time", "20", "-D", "-", "-o", bodyFile, "-w",
                                 "\n%{http_code}"} +
                         arguments);
  EXPECT_TRUE(curl.waitForFinished(30000));
  QByteArray out = curl.readAllStandardOutput();
  TCurl result;
  const qsizetype end = out.lastIndexOf('\n');
  result.Status = out.mid(end + 1).toInt();
  result.Headers = out.left(end);
  QFile body(bodyFile);
  if (body.open(QIODevice::ReadOnly)) result.Body = body.readAll();
  // The body file is removed after reading so the next call never sees a stale body.
  QFile::remove(bodyFile);
  return result;
}

// A viewer of a live stream over a plain socket; it may stop reading, as a stalled one does.
class TStreamViewer {
 public:
  TStreamViewer(quint16 port, const QByteArray& path, bool reads = true) : FReads(reads) {
    // A one-byte read buffer keeps the socket from draining the connection, so the server's writes
    // back up as with a stalled client.
    if (!reads) FSocket.setReadBufferSize(1);
    FSocket.connectToHost(QHostAddress::LocalHost, port);
    FSocket.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic " +
                  QByteArray(kUser).append(':').append(kPassword).toBase64() + "\r\n\r\n");
    QObject::connect(&FSocket, &QTcpSocket::readyRead, [this] { Read(); });
  }
  int Pictures() const { return FPictures; }
  int Status() const { return FStatus; }

 private:
  void Read() {
    if (!FReads) return;
    FTail += FSocket.readAll();
    // The status is the three digits after the 9-character "HTTP/1.1 ".
    if (FStatus == 0 && FTail.startsWith("HTTP/1.1 ")) FStatus = FTail.mid(9, 3).toInt();
    // Each boundary marker counts one picture; 14 is the marker's length, so the search resumes
    // after it.
    for (qsizetype at; (at = FTail.indexOf("--korvanaframe")) >= 0;) {
      ++FPictures;
      FTail.remove(0, at + 14);
    }
    // Keeping only the last 64 bytes bounds memory while still finding a marker split across two
    // reads.
    if (FTail.size() > 64) FTail.remove(0, FTail.size() - 64);
  }
  QTcpSocket FSocket;
  bool FReads;
  QByteArray FTail;
  int FStatus = 0;
  int FPictures = 0;
};

class WebServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"cam0", "cam1"}) ASSERT_TRUE(QDir(Home.Path()).mkdir(folder));
  }
  void TearDown() override {
    if (Server) Server->Stop();
  }
  QString StartServer(TWebSettings settings) {
    std::vector<TLiveFeeds::TPictureFn> pictures;
    for (int camera = 0; camera < 2; ++camera) {
      pictures.push_back([this, camera] {
        // Counts calls per camera, which the tests read to see how often, and for which camera,
        // pictures were made.
        const int n = ++PictureCalls[camera];
        QImage picture(160, 120, QImage::Format_RGB32);
        picture.fill(QColor::fromHsv((n * 37) % 360, 200, 200));  // a new picture every call
        return picture;
      });
    }
    // The memo sink takes MemoLock, since MemoLines may read the list while the server appends to
    // it.
    Server = std::make_unique<TWebServer>(settings, pictures, [this](const QString& line) {
      const std::lock_guard lock(MemoLock);
      Memo << line;
    });
    Server->SetLockoutClock([this] { return NowMs.load(); });
    TWebSnapshot snapshot;
    snapshot.StatusJson = R"({"running":true,"cameras":[]})";
    // cam0's folder ends in a slash and cam1's does not, so both forms are in use.
    snapshot.Cameras = {TWebCamera{0, Home.File("cam0") + "/", "CAM0_"},
                        TWebCamera{1, Home.File("cam1"), "CAM1_"}};
    Server->Publish(snapshot);
    return Server->Start();
  }
  TWebSettings Settings(bool password = true) const {
    TWebSettings settings;
    settings.Port = Port;
    settings.User = kUser;
    if (password) settings.Password = kPassword;
    return settings;
  }
  QString Url(const QString& path, const char* scheme = "http") const {
    return QString("%1://127.0.0.1:%2%3").arg(scheme).arg(Port).arg(path);
  }
  TCurl Get(const QString& path, const QStringList& more = {}) const {
    return Curl(QStringList{"-u", QString(kUser) + ":" + kPassword} + more << Url(path),
                Home.File("body"));
  }
  QStringList MemoLines() {
    const std::lock_guard lock(MemoLock);
    return Memo;
  }

  test::TTempHome Home;
  quint16 Port = FreeLoopbackPort();
  std::unique_ptr<TWebServer> Server;
  std::atomic<int> PictureCalls[2] = {0, 0};
  std::atomic<qint64> NowMs{1000000};
  std::mutex MemoLock;
  QStringList Memo;
};

}  // namespace korvana::test
