#include <QDir>
#include <QTest>
#include <QThread>

#include "avi_playback.h"
#include "capture/recording/avi_header.h"
#include "network_fixture.h"

namespace korvana {
namespace {

using test::PlayedFrames;
using test::TStreamServer;
using TKind = TStreamServer::TKind;

constexpr char kPassword[] = "Sesame-4711";

// A camera window's recording set-up on a network camera; the waits of the retries are short.
class NetworkCamera : public test::NetworkFixture {
 protected:
  void SetUp() override {
    NetworkFixture::SetUp();
    Engine().SetNetworkTimings(ShortNetworkTimings());
  }
  bool WaitForState(TCurrentState state) {
    return QTest::qWaitFor([&] { return Engine().CurrentState() == state; }, 15000);
  }
  bool WaitForLine(const QString& line) {
    return QTest::qWaitFor([&] { return Grabber.Messages().contains(line); }, 20000);
  }
  // A held recording: its gates open once pictures come, then frames go into the file.
  void RecordFrames(int count) {
    ASSERT_TRUE(WaitForFrames(3));
    Engine().ResumeRecording();
    ASSERT_TRUE(WaitForFrames(count));
  }
  QStringList Files() const { return QDir(Folder.path()).entryList(QDir::Files); }
};

class NetworkRecording : public NetworkCamera, public ::testing::WithParamInterface<TKind> {};

// A camera that reboots: the file of the first part is finished at the loss, the engine tries
// again while the server is away, and the recording goes on in a second file when it is back.
TEST_P(NetworkRecording, AServerAwayFor5SecondsLeavesTwoPlayableFiles) {
  ASSERT_TRUE(Server.Start(GetParam()));
  const QString url = Server.Url();
  Engine().SetNetworkCamera(url, {}, {});
  EXPECT_EQ(Engine().VideoDevices().split("\r\n", Qt::SkipEmptyParts).value(Engine().VideoDevice()),
            url);
  ASSERT_TRUE(Engine().StartRecording());
  ASSERT_NO_FATAL_FAILURE(RecordFrames(25));

  Server.Kill();
  ASSERT_TRUE(WaitForState(cs_Down)) << Lines().toStdString();
  EXPECT_TRUE(Engine().WaitsForDeviceToReturn());
  QTest::qWait(5000);
  ASSERT_TRUE(Server.Restart());
  ASSERT_TRUE(WaitForLine("network camera: back, recording goes on in a new file"))
      << Lines().toStdString();
  ASSERT_EQ(Engine().CurrentState(), cs_Recording);
  ASSERT_NO_FATAL_FAILURE(RecordFrames(25));
  Engine().StopRecording();

  const QString lines = Lines();
  EXPECT_TRUE(lines.contains("network camera: stream of " + url + " lost")) << lines.toStdString();
  EXPECT_TRUE(lines.contains("network camera: connecting again to " + url + " (attempt 1)"));
  EXPECT_EQ(lines.count("network camera: no connection to " + url), 1) << lines.toStdString();
  const QStringList files = Files();
  ASSERT_EQ(files.size(), 2) << files.join(' ').toStdString();
  for (const QString& file : files) {
    EXPECT_GT(PlayedFrames(Folder.filePath(file)), 5) << file.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, NetworkRecording, ::testing::Values(TKind::Rtsp, TKind::Http));

// A camera that hangs with its connection open is lost after the stall time; its preview comes
// back when it talks again. Stopped by hand while lost, it stays down when the camera returns.
TEST_F(NetworkCamera, AHungCameraIsLostAndItsPreviewComesBackUnlessStoppedMeanwhile) {
  ASSERT_TRUE(Server.Start(TKind::Rtsp));
  Engine().SetNetworkCamera(Server.Url(), {}, {});
  ASSERT_TRUE(Engine().StartPreview());
  ASSERT_TRUE(WaitForFrames(10));
  EXPECT_FALSE(Engine().ShowDialog(dlg_VideoDevice));  // no dialog, and the picture goes on
  EXPECT_EQ(Engine().CurrentState(), cs_Preview);
  ASSERT_TRUE(WaitForFrames(5));

  Server.Freeze(true);
  ASSERT_TRUE(WaitForLine("network camera: no picture from " + Server.Url() + " for 1.5 s"))
      << Lines().toStdString();
  Server.Freeze(false);
  ASSERT_TRUE(WaitForLine("network camera: back, preview goes on")) << Lines().toStdString();
  ASSERT_EQ(Engine().CurrentState(), cs_Preview);
  ASSERT_TRUE(WaitForFrames(10));

  Server.Kill();
  ASSERT_TRUE(WaitForState(cs_Down));
  Engine().StopPreview();
  EXPECT_FALSE(Engine().WaitsForDeviceToReturn());
  ASSERT_TRUE(Server.Restart());
  const int frames = Engine().FramesNotified();
  QTest::qWait(2000);
  EXPECT_EQ(Engine().CurrentState(), cs_Down);
  EXPECT_EQ(Engine().FramesNotified(), frames);
}

// A camera that sends a part far larger than any picture (its header claims 1,000 MB, or gives
// no length, and tens of megabytes follow) is lost for that reason as soon as the bound is
// passed, long before the stall time, and is tried again.
class NetworkHugePart : public NetworkCamera, public ::testing::WithParamInterface<const char*> {};

TEST_P(NetworkHugePart, IsALossWithItsReason) {
  TCaptureEngine::TNetworkTimings timings;
  timings.StallMs = 60000;
  timings.FirstRetryMs = 300;
  timings.WatchMs = 100;
  Engine().SetNetworkTimings(timings);
  QStringList options{"--huge-part-after", "10"};
  if (QString(GetParam()) == "Unsized") options << "--huge-part-unsized";
  ASSERT_TRUE(Server.Start(TKind::Http, 0, {}, {}, options));
  const QString url = Server.Url();
  Engine().SetNetworkCamera(url, {}, {});
  ASSERT_TRUE(Engine().StartRecording());
  ASSERT_TRUE(WaitForLine("network camera: picture too large from " + url +
                          ": more than 16 MB in one part"))
      << Lines().toStdString();
  ASSERT_TRUE(WaitForLine("network camera: connecting again to " + url + " (attempt 1)"))
      << Lines().toStdString();
  Engine().StopRecording();
  EXPECT_FALSE(Lines().contains("no picture from")) << Lines().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Lengths, NetworkHugePart, ::testing::Values("Sized", "Unsized"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

// A camera away for long is tried on and on, but the memo gets a retry line once a gap.
TEST_F(NetworkCamera, RetriesGoOnWithOneLinePerGap) {
  TCaptureEngine::TNetworkTimings timings;
  timings.FirstRetryMs = timings.LongestRetryMs = 100;
  timings.RetryLineGapMs = 60000;
  Engine().SetNetworkTimings(timings);
  ASSERT_TRUE(Server.Start(TKind::Rtsp));
  Server.Kill();
  Engine().SetNetworkCamera(Server.Url(), {}, {});
  ASSERT_TRUE(Engine().StartRecording());
  ASSERT_TRUE(QTest::qWaitFor([&] { return Engine().NetworkAttempts() >= 4; }, 20000));
  EXPECT_EQ(Lines().count("network camera: connecting again to"), 1) << Lines().toStdString();
  EXPECT_EQ(Lines().count("network camera: no connection to"), 1);
  // Stopped while the loss of an attempt waits in the queue (its refusal was taken in, the
  // loss it sent not yet): the stop handles that loss first and must still end the retries.
  ASSERT_TRUE(WaitForState(cs_Recording));
  QThread::msleep(300);
  QCoreApplication::sendPostedEvents();
  Engine().StopRecording();
  EXPECT_FALSE(Engine().WaitsForDeviceToReturn());
  const int attempts = Engine().NetworkAttempts();
  QTest::qWait(500);
  EXPECT_EQ(Engine().NetworkAttempts(), attempts);  // stopped by hand: no more attempts
}

// A camera that changes its pictures midway, as one going to night mode: grey pictures go on
// in the same file; another size goes on in a new file, said once. A preview just goes on.
struct TPictureSwitch {
  const char* Name;
  const char* SwitchTo;  // the test server's --switch-to, after 40 pictures
  bool Recording;
  QSize After;  // the picture size after the switch
};

class NetworkPictureSwitch : public NetworkCamera,
                             public ::testing::WithParamInterface<TPictureSwitch> {};

TEST_P(NetworkPictureSwitch, GoesOnWithoutALoss) {
  const TPictureSwitch& c = GetParam();
  const QSize before(640, 480);
  // Not about stalls: a slow machine (a sanitizer build beside other tests) must not look like one.
  TCaptureEngine::TNetworkTimings timings;
  timings.StallMs = 10000;
  Engine().SetNetworkTimings(timings);
  ASSERT_TRUE(
      Server.Start(TKind::Http, 0, {}, {}, {"--switch-after", "40", "--switch-to", c.SwitchTo}));
  Engine().SetNetworkCamera(Server.Url(), {}, {});
  ASSERT_TRUE(c.Recording ? Engine().StartRecording() : Engine().StartPreview());
  if (c.Recording) ASSERT_NO_FATAL_FAILURE(RecordFrames(25));
  ASSERT_TRUE(WaitForFrames(75)) << Lines().toStdString();  // well beyond the switch
  EXPECT_EQ(Engine().CurrentState(), c.Recording ? cs_Recording : cs_Preview);
  const QSize shown = Engine().LatestPreviewFrame().size();
  c.Recording ? Engine().StopRecording() : Engine().StopPreview();

  const QString lines = Lines();
  EXPECT_FALSE(lines.contains(" lost")) << lines.toStdString();
  EXPECT_FALSE(lines.contains("no picture from")) << lines.toStdString();
  const QString sizeLine = QString("picture size changed to %1x%2: recording goes on in a new file")
                               .arg(c.After.width())
                               .arg(c.After.height());
  EXPECT_EQ(lines.count("picture size changed"), c.Recording && c.After != before ? 1 : 0)
      << lines.toStdString();
  EXPECT_EQ(lines.count(sizeLine), c.Recording && c.After != before ? 1 : 0);
  EXPECT_EQ(shown, c.After);
  const QStringList files = Files();
  const QList<QSize> sizes = !c.Recording        ? QList<QSize>()
                             : c.After == before ? QList<QSize>{before}
                                                 : QList<QSize>{before, c.After};
  ASSERT_EQ(files.size(), sizes.size()) << files.join(' ').toStdString();
  for (int i = 0; i < files.size(); ++i) {
    const QString file = Folder.filePath(files[i]);
    TAviHeader header;
    ASSERT_TRUE(header.Open(file)) << file.toStdString();
    EXPECT_EQ(QSize(header.Width(), header.Height()), sizes[i]) << file.toStdString();
    // The last file holds the pictures after the switch, more than came before it.
    EXPECT_GT(PlayedFrames(file), i + 1 == files.size() ? 40 : 5) << file.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NetworkPictureSwitch,
    ::testing::Values(TPictureSwitch{"GreyRecording", "grey", true, QSize(640, 480)},
                      TPictureSwitch{"SizeRecording", "320x240", true, QSize(320, 240)},
                      TPictureSwitch{"GreyPreview", "grey", false, QSize(640, 480)},
                      TPictureSwitch{"SizePreview", "320x240", false, QSize(320, 240)}),
    [](const ::testing::TestParamInfo<TPictureSwitch>& info) {
      return std::string(info.param.Name);
    });

// Bad input: one clear line each, the password never, and the retry going on only where the
// camera may yet answer.
struct TBadInput {
  const char* Name;
  TKind Kind;
  const char* Url;       // %1: the server's address (scheme, host, port); empty: its stream
  const char* Password;  // given in the password key
  bool ServerRuns;       // false: the port is closed
  const char* Line;      // %1: the masked address
  bool Retried;
  const char* Masked = nullptr;  // %1 as for Url; by default the URL less "admin:<password>@"
  const char* Secret = "";       // what must never show besides the passwords
};

class NetworkBadInput : public NetworkCamera, public ::testing::WithParamInterface<TBadInput> {};

TEST_P(NetworkBadInput, GivesOneLineAndNeverThePassword) {
  const TBadInput& c = GetParam();
  ASSERT_TRUE(Server.Start(c.Kind, 0, "admin", kPassword));
  const QString base = Server.Url().section('/', 0, 2);
  QString url = QString(c.Url).isEmpty() ? Server.Url() : QString(c.Url).arg(base);
  if (!c.ServerRuns) Server.Kill();
  Engine().SetNetworkCamera(url, "admin", c.Password);
  const QString masked = c.Masked
                             ? QString(c.Masked).arg(base)
                             : QString(url).replace("admin:" + QString(kPassword) + "@", "***@");
  const QString line = QString(c.Line).arg(masked);

  Engine().StartRecording();
  ASSERT_TRUE(WaitForLine(line)) << Lines().toStdString();
  if (c.Retried) {
    ASSERT_TRUE(WaitForLine("network camera: connecting again to " + masked + " (attempt 3)"))
        << Lines().toStdString();
    EXPECT_EQ(Lines().count(line), 1) << Lines().toStdString();
    EXPECT_TRUE(Engine().WaitsForDeviceToReturn() || Engine().CurrentState() == cs_Recording);
  } else {
    QTest::qWait(1000);
    EXPECT_EQ(Engine().CurrentState(), cs_Down);
    EXPECT_FALSE(Engine().WaitsForDeviceToReturn());
    EXPECT_FALSE(Lines().contains("connecting again"));
    // The address failed before the compressor was tried.
    EXPECT_FALSE(Lines().contains("compressor possibly not suitable")) << Lines().toStdString();
  }
  Engine().StopRecording();
  for (const QString& secret : {QString(kPassword), QString(c.Password), QString(c.Secret)}) {
    if (secret.isEmpty()) continue;
    EXPECT_FALSE(Lines().contains(secret)) << Lines().toStdString();
  }
  if (!c.Retried) {
    EXPECT_EQ(Lines().count(line), 1) << Lines().toStdString();
  }
  EXPECT_FALSE(Engine().VideoDevices().contains(kPassword));
  if (*c.Secret) EXPECT_FALSE(Engine().VideoDevices().contains(c.Secret));
  EXPECT_TRUE(Files().isEmpty()) << Files().join(' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NetworkBadInput,
    ::testing::Values(
        TBadInput{"WrongPasswordRtsp", TKind::Rtsp, "", "Wrong-0815", true,
                  "network camera: user name or password refused by %1", true},
        TBadInput{"WrongPasswordHttp", TKind::Http, "", "Wrong-0815", true,
                  "network camera: user name or password refused by %1", true},
        TBadInput{"ClosedPortRtsp", TKind::Rtsp, "", kPassword, false,
                  "network camera: no connection to %1", true},
        TBadInput{"ClosedPortHttp", TKind::Http, "", kPassword, false,
                  "network camera: no connection to %1", true},
        TBadInput{"NotVideo", TKind::Http, "%1/audio.wav", kPassword, true,
                  "network camera: no video in the stream of %1", true},
        TBadInput{"MalformedUrl", TKind::Http, "http://admin:Sesame-4711@[%1", "", true,
                  "network camera: not a valid address: %1", false},
        TBadInput{"UnknownScheme", TKind::Http, "gopher://admin:Sesame-4711@127.0.0.1/x", "", true,
                  "network camera: no source for \"gopher\" addresses: %1", false},
        // Written unencoded, these passwords are no user info to a URL parser.
        TBadInput{"SlashInPassword", TKind::Http, "http://admin:Pa/Ss-4711@127.0.0.1/x", "", true,
                  "network camera: not a valid address: %1", false, "http://***@127.0.0.1/x",
                  "Ss-4711"},
        TBadInput{"AtInPassword", TKind::Rtsp, "rtsp://admin:P@Ss-4711@127.0.0.1/x", "", true,
                  "network camera: not a valid address: %1", false, "rtsp://***@127.0.0.1/x",
                  "Ss-4711"},
        TBadInput{"BlankInPassword", TKind::Rtsp, "rtsp://admin:pass word@127.0.0.1/x", "", true,
                  "network camera: not a valid address: %1", false, "rtsp://***@127.0.0.1/x",
                  "pass word"},
        TBadInput{"PasswordInTheQuery", TKind::Http,
                  "%1/video.mjpg?resolution=640x480&pwd=Sesame-4711", "", false,
                  "network camera: no connection to %1", true,
                  "%1/video.mjpg?resolution=640x480&pwd=***"}),
    [](const ::testing::TestParamInfo<TBadInput>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace korvana
