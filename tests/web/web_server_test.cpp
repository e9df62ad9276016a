// The web server on real loopback sockets, asked by curl and by raw stream clients.
#include "web/web_server.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <atomic>
#include <mutex>

#include "support/temp_home.h"

namespace korvana {
namespace {

constexpr char kUser[] = "watcher";
constexpr char kPassword[] = "s3cret";

quint16 FreePort() {
  QTcpServer probe;
  return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

struct TCurl {
  int Status = 0;  // 0: no HTTP answer
  QByteArray Body;
  QByteArray Headers;
};

// curl with the given arguments; the status and headers come from curl itself.
TCurl Curl(const QStringList& arguments, const QString& bodyFile) {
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
  QFile::remove(bodyFile);
  return result;
}

// A viewer of a live stream over a plain socket; it may stop reading, as a stalled one does.
class TStreamViewer {
 public:
  TStreamViewer(quint16 port, const QByteArray& path, bool reads = true) : FReads(reads) {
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
    if (FStatus == 0 && FTail.startsWith("HTTP/1.1 ")) FStatus = FTail.mid(9, 3).toInt();
    for (qsizetype at; (at = FTail.indexOf("--korvanaframe")) >= 0;) {
      ++FPictures;
      FTail.remove(0, at + 14);
    }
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
        const int n = ++PictureCalls[camera];
        QImage picture(160, 120, QImage::Format_RGB32);
        picture.fill(QColor::fromHsv((n * 37) % 360, 200, 200));  // a new picture every call
        return picture;
      });
    }
    Server = std::make_unique<TWebServer>(settings, pictures, [this](const QString& line) {
      const std::lock_guard lock(MemoLock);
      Memo << line;
    });
    Server->SetLockoutClock([this] { return NowMs.load(); });
    TWebSnapshot snapshot;
    snapshot.StatusJson = R"({"running":true,"cameras":[]})";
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
  quint16 Port = FreePort();
  std::unique_ptr<TWebServer> Server;
  std::atomic<int> PictureCalls[2] = {0, 0};
  std::atomic<qint64> NowMs{1000000};
  std::mutex MemoLock;
  QStringList Memo;
};

TEST_F(WebServerTest, AsksForThePasswordAndLocksAnAddressOutAfterFiveWrongOnes) {
  ASSERT_EQ(StartServer(Settings()), "");
  const TCurl anonymous = Curl({Url("/api/status")}, Home.File("body"));
  EXPECT_EQ(anonymous.Status, 401);
  EXPECT_TRUE(anonymous.Headers.contains("WWW-Authenticate: Basic")) << anonymous.Headers.data();
  const TCurl status = Get("/api/status");
  EXPECT_EQ(status.Status, 200);
  EXPECT_EQ(QJsonDocument::fromJson(status.Body)["running"], QJsonValue(true));

  const QStringList wrong{"-u", QString(kUser) + ":guess", Url("/metrics")};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Curl(wrong, Home.File("body")).Status, 401) << i;
  EXPECT_EQ(Curl(wrong, Home.File("body")).Status, 429);  // the fifth within the minute
  EXPECT_EQ(Get("/api/status").Status, 429);              // the right password too, for a minute
  EXPECT_EQ(Curl(wrong, Home.File("body")).Status, 429);
  EXPECT_EQ(Curl({Url("/")}, Home.File("body")).Status, 429);
  EXPECT_EQ(MemoLines(),
            QStringList{"Web: 127.0.0.1 sent 5 wrong passwords within a minute and is refused "
                        "for 60 s"});
  NowMs += 60 * 1000;
  EXPECT_EQ(Get("/metrics").Status, 200);
  EXPECT_EQ(MemoLines().size(), 1);
}

TEST_F(WebServerTest, WithoutAPasswordOnLoopbackNoneIsAsked) {
  ASSERT_EQ(StartServer(Settings(false)), "");
  const TCurl page = Curl({Url("/")}, Home.File("body"));
  EXPECT_EQ(page.Status, 200);
  EXPECT_TRUE(page.Body.contains("<html")) << page.Body.left(200).data();
  EXPECT_EQ(Curl({Url("/nothing")}, Home.File("body")).Status, 404);
}

TEST_F(WebServerTest, SendsARecordingWholeOrInRangesAndNoOtherFile) {
  QByteArray bytes(300000, Qt::Uninitialized);
  for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + i / 251);
  Home.Write("cam0/CAM0_261217_120000_000.avi", bytes);
  Home.Write("cam1/CAM1_261217_120000_000.avi", "other camera");
  Home.Write("cam0/CAM0_261217_120000_000.avi.motion", "{}\n");
  Home.Write("secret.avi", "outside");
  ASSERT_EQ(StartServer(Settings()), "");

  const QString file = "/cameras/0/recordings/CAM0_261217_120000_000.avi";
  const TCurl whole = Get(file);
  EXPECT_EQ(whole.Status, 200);
  EXPECT_TRUE(whole.Body == bytes) << whole.Body.size();
  EXPECT_TRUE(whole.Headers.contains("Accept-Ranges: bytes"));
  const TCurl middle = Get(file, {"-r", "100000-165535"});
  EXPECT_EQ(middle.Status, 206);
  EXPECT_TRUE(middle.Body == bytes.mid(100000, 65536));
  EXPECT_TRUE(middle.Headers.contains("Content-Range: bytes 100000-165535/300000"))
      << middle.Headers.data();
  const TCurl tail = Get(file, {"-H", "Range: bytes=-10"});
  EXPECT_EQ(tail.Status, 206);
  EXPECT_TRUE(tail.Body == bytes.right(10));
  EXPECT_EQ(Get(file, {"-r", "400000-"}).Status, 416);

  const TCurl listing = Get("/cameras/0/recordings");
  EXPECT_EQ(listing.Status, 200);
  EXPECT_EQ(QJsonDocument::fromJson(listing.Body)[0]["name"],
            QJsonValue("CAM0_261217_120000_000.avi"));

  for (const char* path :
       {"/cameras/0/recordings/../../secret.avi", "/cameras/0/recordings/..%2F..%2Fsecret.avi",
        "/cameras/0/recordings/%2e%2e%2fcam1%2fCAM1_261217_120000_000.avi",
        "/cameras/0/recordings/%2Fetc%2Fpasswd", "/cameras/0/recordings//etc/passwd",
        "/cameras/0/recordings/CAM1_261217_120000_000.avi",
        "/cameras/1/recordings/CAM0_261217_120000_000.avi",
        "/cameras/0/recordings/CAM0_261217_120000_000.avi.motion",
        "/cameras/0/recordings/CAM0_261217_120000_000.avi%00", "/cameras/2/recordings",
        "/cameras/00/recordings", "/cameras/-1/snapshot.jpg", "/cameras/0/../../secret.avi"}) {
    const TCurl refused = Get(path, {"--path-as-is"});
    // libsoup itself answers 400 to some encoded paths, before any handler sees them.
    EXPECT_TRUE(refused.Status == 404 || refused.Status == 400) << path << " " << refused.Status;
    EXPECT_FALSE(refused.Body.contains("outside") || refused.Body.contains("other camera"));
  }
}

// Pictures are made only for a watched camera, once per interval whatever the number of its
// viewers; a stalled viewer holds up nobody, and the seventeenth stream is turned away.
TEST_F(WebServerTest, SharesOnePictureAmongViewersAndTurnsAwayTheSeventeenthStream) {
  ASSERT_EQ(StartServer(Settings()), "");
  std::vector<std::unique_ptr<TStreamViewer>> viewers;
  viewers.push_back(std::make_unique<TStreamViewer>(Port, "/cameras/0/live.mjpg", false));
  for (int i = 1; i < TWebServer::kMaxStreams; ++i)
    viewers.push_back(std::make_unique<TStreamViewer>(Port, "/cameras/0/live.mjpg"));
  const auto allSee = [&](int pictures) {
    return std::all_of(viewers.begin() + 1, viewers.end(),
                       [&](const auto& v) { return v->Pictures() >= pictures; });
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return allSee(3); }, 30000));
  EXPECT_EQ(viewers[1]->Status(), 200);

  const TCurl seventeenth = Get("/cameras/0/live.mjpg", {"--max-time", "5"});
  EXPECT_EQ(seventeenth.Status, 503);
  const int calls = PictureCalls[0];
  ASSERT_TRUE(QTest::qWaitFor([&] { return allSee(8); }, 30000));  // the stalled one aside
  int fewest = viewers[1]->Pictures();
  for (size_t i = 2; i < viewers.size(); ++i) fewest = std::min(fewest, viewers[i]->Pictures());
  EXPECT_LE(PictureCalls[0] - calls, fewest + 2);  // one encoding for all fifteen
  EXPECT_EQ(PictureCalls[1], 0);                   // nobody watches camera 1

  viewers.pop_back();  // one leaves: once the server has seen it go, a new viewer gets its place
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return Get("/cameras/0/live.mjpg", {"--max-time", "1"}).Status == 200;
      },
      30000));

  const TCurl snapshot = Get("/cameras/1/snapshot.jpg");
  EXPECT_EQ(snapshot.Status, 200);
  EXPECT_TRUE(snapshot.Body.startsWith("\xFF\xD8")) << snapshot.Body.left(4).toHex().data();
  EXPECT_TRUE(snapshot.Headers.contains("Content-Type: image/jpeg"));
}

TEST_F(WebServerTest, SpeaksTlsWithASelfSignedCertificateAndNothingElse) {
  QProcess openssl;
  openssl.start("openssl",
                {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                 "/CN=localhost", "-keyout", Home.File("key.pem"), "-out", Home.File("cert.pem")});
  ASSERT_TRUE(openssl.waitForFinished(60000));
  ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().data();
  TWebSettings settings = Settings();
  settings.CertFile = Home.File("cert.pem");
  settings.KeyFile = Home.File("key.pem");
  ASSERT_EQ(StartServer(settings), "");

  const QStringList login{"-u", QString(kUser) + ":" + kPassword};
  const TCurl secure = Curl(login + QStringList{"--cacert", Home.File("cert.pem"), "--resolve",
                                                QString("localhost:%1:127.0.0.1").arg(Port),
                                                QString("https://localhost:%1/metrics").arg(Port)},
                            Home.File("body"));
  EXPECT_EQ(secure.Status, 200);
  EXPECT_TRUE(secure.Body.contains("korvana_camera_up"));
  EXPECT_EQ(Curl(login + QStringList{Url("/metrics")}, Home.File("body")).Status, 0);  // plain
}

TEST_F(WebServerTest, ABadCertificateOrBindingStartsNothing) {
  Home.Write("cert.pem", "not a certificate");
  TWebSettings settings = Settings();
  settings.CertFile = Home.File("cert.pem");
  settings.KeyFile = Home.File("cert.pem");
  const QString bad = StartServer(settings);
  EXPECT_TRUE(bad.startsWith("Web server not started: the certificate")) << bad.toStdString();
  Server.reset();
  settings = Settings();
  settings.Bind = "0.0.0.0";
  const QString open = StartServer(settings);
  EXPECT_TRUE(open.contains("no certificate")) << open.toStdString();
  EXPECT_EQ(Get("/metrics").Status, 0);
}

}  // namespace
}  // namespace korvana
