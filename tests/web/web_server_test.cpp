// The web server on real loopback sockets, asked by curl and by raw stream clients.
#include "web_server_fixture.h"

namespace korvana::test {
namespace {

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
  // Exactly one memo line for the lock-out, though more requests came while it held.
  EXPECT_EQ(MemoLines(),
            QStringList{"Web: 127.0.0.1 sent 5 wrong passwords within a minute and is refused "
                        "for 60 s"});
  // Moving the fixture's clock 60 s on ends the lock; the right password then works and no new
  // memo line appears.
  NowMs += 60 * 1000;
  EXPECT_EQ(Get("/metrics").Status, 200);
  EXPECT_EQ(MemoLines().size(), 1);
}

// With no password set on loopback, pages are served without credentials and an unknown path gets
// 404.
TEST_F(WebServerTest, WithoutAPasswordOnLoopbackNoneIsAsked) {
  ASSERT_EQ(StartServer(Settings(false)), "");
  const TCurl page = Curl({Url("/")}, Home.File("body"));
  EXPECT_EQ(page.Status, 200);
  EXPECT_TRUE(page.Body.contains("<html")) << page.Body.left(200).data();
  EXPECT_EQ(Curl({Url("/nothing")}, Home.File("body")).Status, 404);
}

TEST_F(WebServerTest, SendsARecordingWholeOrInRangesAndNoOtherFile) {
  QByteArray bytes(300000, Qt::Uninitialized);
  // A pattern that varies with position, so a range taken from the wrong offset would not match.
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
  // curl's -r range is inclusive: 100000 to 165535 is 65536 bytes.
  const TCurl middle = Get(file, {"-r", "100000-165535"});
  EXPECT_EQ(middle.Status, 206);
  EXPECT_TRUE(middle.Body == bytes.mid(100000, 65536));
  EXPECT_TRUE(middle.Headers.contains("Content-Range: bytes 100000-165535/300000"))
      << middle.Headers.data();
  // A suffix range asks for the last 10 bytes.
  const TCurl tail = Get(file, {"-H", "Range: bytes=-10"});
  EXPECT_EQ(tail.Status, 206);
  EXPECT_TRUE(tail.Body == bytes.right(10));
  // A range starting past the end of the 300000-byte file gets 416.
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
    // --path-as-is keeps curl from folding the dot segments itself, so the server sees each path
    // as written.
    const TCurl refused = Get(path, {"--path-as-is"});
    // libsoup itself answers 400 to some encoded paths, before any handler sees them.
    EXPECT_TRUE(refused.Status == 404 || refused.Status == 400) << path << " " << refused.Status;
    // Whatever the status, no refused path may leak the outside file or the other camera's
    // recording.
    EXPECT_FALSE(refused.Body.contains("outside") || refused.Body.contains("other camera"));
  }
}

// Pictures are made only for a watched camera, once per interval whatever the number of its
// viewers; a stalled viewer holds up nobody, and the seventeenth stream is turned away.
TEST_F(WebServerTest, SharesOnePictureAmongViewersAndTurnsAwayTheSeventeenthStream) {
  ASSERT_EQ(StartServer(Settings()), "");
  std::vector<std::unique_ptr<TStreamViewer>> viewers;
  // The first viewer never reads, as a stalled client would not, and the loop fills the rest up to
  // kMaxStreams streams in all.
  viewers.push_back(std::make_unique<TStreamViewer>(Port, "/cameras/0/live.mjpg", false));
  for (int i = 1; i < TWebServer::kMaxStreams; ++i)
    viewers.push_back(std::make_unique<TStreamViewer>(Port, "/cameras/0/live.mjpg"));
  // allSee skips the stalled viewer at index 0 and asks whether every other one has counted at
  // least the given number of pictures.
  const auto allSee = [&](int pictures) {
    return std::all_of(viewers.begin() + 1, viewers.end(),
                       [&](const auto& v) { return v->Pictures() >= pictures; });
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return allSee(3); }, 30000));
  EXPECT_EQ(viewers[1]->Status(), 200);

  // With kMaxStreams streams open, one more is refused with 503.
  const TCurl seventeenth = Get("/cameras/0/live.mjpg", {"--max-time", "5"});
  EXPECT_EQ(seventeenth.Status, 503);
  const int calls = PictureCalls[0];
  ASSERT_TRUE(QTest::qWaitFor([&] { return allSee(8); }, 30000));  // the stalled one aside
  int fewest = viewers[1]->Pictures();
  for (size_t i = 2; i < viewers.size(); ++i) fewest = std::min(fewest, viewers[i]->Pictures());
  // Picture calls since the 503 may exceed the fewest pictures any reader saw by only 2, which
  // holds when one picture serves every reader rather than one per viewer.
  EXPECT_LE(PictureCalls[0] - calls, fewest + 2);  // one encoding for all fifteen
  EXPECT_EQ(PictureCalls[1], 0);                   // nobody watches camera 1

  // Destroying the last viewer closes its socket; the loop retries until the server has freed that
  // slot and a new stream gets 200.
  viewers.pop_back();  // one leaves: once the server has seen it go, a new viewer gets its place
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return Get("/cameras/0/live.mjpg", {"--max-time", "1"}).Status == 200;
      },
      30000));

  // A snapshot of camera 1, unwatched until now, must still come back as a JPEG.
  const TCurl snapshot = Get("/cameras/1/snapshot.jpg");
  EXPECT_EQ(snapshot.Status, 200);
  EXPECT_TRUE(snapshot.Body.startsWith("\xFF\xD8")) << snapshot.Body.left(4).toHex().data();
  EXPECT_TRUE(snapshot.Headers.contains("Content-Type: image/jpeg"));
}

// A file that is no certificate makes Start return a refusal; after Server.reset, binding every
// address without a certificate is refused as well, and curl then gets no answer at all, status 0.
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
}  // namespace korvana::test
