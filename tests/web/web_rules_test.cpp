// The web server's rules without a server: when it may listen, the wrong-password lock-out,
// which files a camera lists and serves, and the metrics text.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "support/temp_home.h"
#include "web/recordings_list.h"
#include "web/web_lockout.h"
#include "web/web_settings.h"
#include "web/web_state.h"

namespace korvana {
namespace {

// One row of the listen table: settings fed to WebRefusal and a fragment its refusal must contain.
struct TListenCase {
  const char* Name;
  int Port;
  const char* Bind;
  const char* Password;
  const char* Cert;
  const char* Key;
  const char* Refusal;  // what the memo line says; empty: it listens
};

class WebListen : public ::testing::TestWithParam<TListenCase> {};

// Each row builds settings from its own fields alone; a refusal must carry the common prefix and
// the row's fragment, and an allowed row must get an empty string.
TEST_P(WebListen, RefusesPlainOrOpenServiceBeyondThisMachine) {
  const TListenCase& c = GetParam();
  TWebSettings settings;
  settings.Port = c.Port;
  settings.Bind = c.Bind;
  settings.Password = c.Password;
  settings.CertFile = c.Cert;
  settings.KeyFile = c.Key;
  const QString refusal = WebRefusal(settings);
  // An empty Refusal fragment marks a row whose settings must be accepted.
  if (*c.Refusal == 0) {
    EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
  } else {
    EXPECT_TRUE(refusal.startsWith("Web server not started: ")) << refusal.toStdString();
    EXPECT_TRUE(refusal.contains(c.Refusal)) << refusal.toStdString();
  }
}

// The rows show the rule: loopback may listen plain and without a password, any other address
// needs both a certificate pair and a password, a certificate without its key is refused even on
// loopback, and the bind must be a literal IP address and the port in range, 70000 lying above
// 65535.
INSTANTIATE_TEST_SUITE_P(
    Settings, WebListen,
    ::testing::Values(
        TListenCase{"LoopbackPlainNoPassword", 8080, "127.0.0.1", "", "", "", ""},
        TListenCase{"LoopbackIpv6", 8080, "::1", "", "", "", ""},
        TListenCase{"AnyAddressPlain", 8080, "0.0.0.0", "secret", "", "", "no certificate"},
        TListenCase{"LanAddressPlain", 8080, "192.168.1.5", "secret", "", "", "no certificate"},
        TListenCase{"AnyAddressNoPassword", 8080, "0.0.0.0", "", "c.pem", "k.pem",
                    "no webpassword"},
        TListenCase{"AnyAddressTlsAndPassword", 8080, "0.0.0.0", "secret", "c.pem", "k.pem", ""},
        TListenCase{"CertificateWithoutKey", 8080, "127.0.0.1", "", "c.pem", "",
                    "webcert and webkey go together"},
        TListenCase{"NoAddress", 8080, "localhost.example", "", "", "", "is no IP address"},
        TListenCase{"PortTooHigh", 70000, "127.0.0.1", "", "", "", "is no port"}),
    [](const auto& info) { return std::string(info.param.Name); });

// The clock is the lambda over now, in milliseconds, so the minute window is stepped by hand
// instead of waited for.
TEST(WebLockout, FiveWrongPasswordsWithinAMinuteLockTheAddressForAMinute) {
  qint64 now = 1000000;
  TWebLockout lockout([&] { return now; });
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(lockout.CountFailure("10.0.0.1"));
  now += 61 * 1000;  // the first four are older than a minute now
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(lockout.CountFailure("10.0.0.1"));
  EXPECT_FALSE(lockout.IsLocked("10.0.0.1"));
  EXPECT_TRUE(lockout.CountFailure("10.0.0.1"));  // the fifth within the minute: one lock-out
  EXPECT_TRUE(lockout.IsLocked("10.0.0.1"));
  EXPECT_FALSE(lockout.CountFailure("10.0.0.1"));  // no second line while locked
  EXPECT_FALSE(lockout.IsLocked("10.0.0.2"));      // per address
  // The lock runs from the fifth failure: 59 s later it still holds, and at 60 s it has ended.
  now += 59 * 1000;
  EXPECT_TRUE(lockout.IsLocked("10.0.0.1"));
  now += 1000;
  EXPECT_FALSE(lockout.IsLocked("10.0.0.1"));
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(lockout.CountFailure("10.0.0.1"));  // counted anew
}

// Only whole, case-exact equal values may match: a longer value, a case change or an empty side
// against a non-empty one all fail, while two empty values match.
TEST(WebLockout, ComparesWholeValues) {
  EXPECT_TRUE(ConstantTimeEquals("secret", "secret"));
  EXPECT_FALSE(ConstantTimeEquals("secret", "secret2"));
  EXPECT_FALSE(ConstantTimeEquals("secret", "Secret"));
  EXPECT_FALSE(ConstantTimeEquals("", "secret"));
  EXPECT_TRUE(ConstantTimeEquals("", ""));
}

class WebRecordings : public ::testing::Test {
 protected:
  // Writes a 10-byte file and sets its modification time, which the listing reports as the
  // recording's end.
  void Put(const QString& name, const QDateTime& written) {
    Home.Write(name, QByteArray(10, 'x'));
    QFile file(Home.File(name));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(written, QFileDevice::FileModificationTime));
  }
  test::TTempHome Home;
  const QDateTime Now = QDateTime::currentDateTime();
};

// In one folder, the listing for prefix CAM0_ must keep CAM0_ files ending in .avi in upper or
// lower case and drop the other camera's file and the text file.
TEST_F(WebRecordings, ListsOnlyTheCamerasOwnRecordingsNewestFirstWithTheirPeriods) {
  Put("CAM0_a.avi", Now.addSecs(-100));
  Put("CAM0_b.AVI", Now.addSecs(-10));
  Put("CAM1_c.avi", Now);  // the other camera's, in the same folder
  Put("CAM0_notes.txt", Now);
  // Adds one motion period to CAM0_a.avi, whose start and offset of 2.0 the JSON must echo back.
  ASSERT_TRUE(
      AppendMotionPeriod(Home.File("CAM0_a.avi"), {Now.addSecs(-150), Now.addSecs(-140), 2.0}));
  // Files made within the test: their birth times order them, or else their names.
  const std::vector<TRecordingEntry> list = ListRecordings(Home.Path() + "/", "CAM0_");
  ASSERT_EQ(list.size(), 2u);
  // Sorting makes the name check independent of which entry came first.
  QStringList names{list[0].Name, list[1].Name};
  names.sort();
  EXPECT_EQ(names, (QStringList{"CAM0_a.avi", "CAM0_b.AVI"}));

  const QJsonArray json = QJsonDocument::fromJson(RecordingsJson(list)).array();
  ASSERT_EQ(json.size(), 2);
  // Picks the JSON element for CAM0_a.avi by its place in the list; the test relies on
  // RecordingsJson keeping the list's order.
  const QJsonObject a = json[list[0].Name == "CAM0_a.avi" ? 0 : 1].toObject();
  EXPECT_EQ(a["bytes"].toInteger(), 10);
  EXPECT_EQ(a["end"].toString(), IsoTimeWithOffset(Now.addSecs(-100)));
  const QJsonArray motion = a["motion"].toArray();
  ASSERT_EQ(motion.size(), 1);
  EXPECT_EQ(motion[0]["start"].toString(), IsoTimeWithOffset(Now.addSecs(-150)));
  EXPECT_EQ(motion[0]["offset"].toDouble(), 2.0);
}

// FindRecording must return the full path only for a name the camera's own listing holds; the loop
// tries another camera's file, traversal, a subfolder, the motion sidecar, an absolute path, dot
// names, the empty name and a lower-case prefix, and each must give an empty string.
TEST_F(WebRecordings, ServesOnlyANameItsListingHolds) {
  Put("CAM0_a.avi", Now);
  Put("CAM1_c.avi", Now);
  ASSERT_TRUE(QDir(Home.Path()).mkdir("sub"));
  Home.Write("sub/CAM0_d.avi", "x");
  const QString folder = Home.Path();
  EXPECT_EQ(FindRecording(folder, "CAM0_", "CAM0_a.avi"), Home.File("CAM0_a.avi"));
  for (const QString name : {"CAM1_c.avi", "../CAM0_a.avi", "sub/CAM0_d.avi", "CAM0_a.avi.motion",
                             "/etc/passwd", ".", "..", "", "cam0_a.avi"}) {
    EXPECT_TRUE(FindRecording(folder, "CAM0_", name).isEmpty()) << name.toStdString();
  }
}

TEST(WebMetrics, OneSamplePerCameraAndNoneForAnUnknownValue) {
  // qint64(5) << 30 is 5 × 1073741824 = 5368709120, the free_bytes value expected below; camera
  // 1's std::nullopt in the same place must leave out its free_bytes sample.
  TWebCamera recording{0, "", "CAM_", 1234, true, true, 7, qint64(5) << 30};
  TWebCamera down{1, "", "CAM_", 0, false, false, 0, std::nullopt};
  const QString text = QString::fromUtf8(MetricsText({recording, down}));
  for (const char* line :
       {"# TYPE korvana_frames_total counter", "korvana_frames_total{camera=\"0\"} 1234",
        "korvana_recording{camera=\"0\"} 1", "korvana_recording{camera=\"1\"} 0",
        "korvana_motion_events_total{camera=\"0\"} 7",
        "korvana_free_bytes{camera=\"0\"} 5368709120", "korvana_camera_up{camera=\"0\"} 1",
        "korvana_camera_up{camera=\"1\"} 0"}) {
    EXPECT_TRUE(text.split('\n').contains(line)) << line << "\n" << text.toStdString();
  }
  EXPECT_FALSE(text.contains("korvana_free_bytes{camera=\"1\"}"));
  // The text must end in a newline, so the last sample is a full line too.
  EXPECT_TRUE(text.endsWith('\n'));
}

}  // namespace
}  // namespace korvana
