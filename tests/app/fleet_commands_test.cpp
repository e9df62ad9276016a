// The master window's fleet commands on real camera windows, and the restart of the program.
#include <QDir>
#include <QPushButton>
#include <QTest>

#include "app/message_waits.h"
#include "camera/webcam_window.h"
#include "capture/engine/capture_engine.h"
#include "master_fixture.h"

namespace korvana {
namespace {

// Runs the master window's fleet buttons on two or three camera windows fed by synthetic devices,
// each recording into the home's "rec" folder.
class FleetCommands : public test::MasterFixture {
 protected:
  // count goes into camcount, so only the first count of the three cam elements are used, and
  // mainExtra is put inside the main element. Autorestart is off here.
  std::unique_ptr<TfrmMaster> StartCameras(int count, const QString& mainExtra = {}) {
    // %1 is filled first with count. The two-string arg then fills %2 and %3 in a single pass, so
    // a '%' in mainExtra is not taken as a placeholder.
    Home.Write("settings.xml", QString(R"(<settings><main><logging>True</logging>
        <camcount>%1</camcount><autorestart>False</autorestart>%2</main>
        <cam id="0"><path>%3</path></cam><cam id="1"><path>%3</path></cam>
        <cam id="2"><path>%3</path></cam></settings>)")
                                   .arg(count)
                                   .arg(mainExtra, Home.File("rec"))
                                   .toUtf8());
    auto master = std::make_unique<TfrmMaster>(Options());
    master->show();
    return master;
  }
  // Returns the index of the first memo line that ends in " - " plus the given text, or -1 if
  // there is none. The memo lists the newest line first, so this finds the newest match.
  static int IndexOf(const QStringList& memo, const QString& ending) {
    for (int i = 0; i < memo.size(); ++i)
      if (memo[i].endsWith(" - " + ending)) return i;
    return -1;
  }

  // Derived members are built after the fixture's own members, so this device list overrides the
  // fixture's NoTestDevices for every test here. It is undone first when the test ends.
  test::TScopedEnv Devices{"KORVANA_TEST_DEVICES", "ball,smpte,ball"};
};

TEST_F(FleetCommands, ASecondCameraThatRefusesStopsTheStartBeforeTheThird) {
  auto master = StartCameras(3);
  TCaptureEngine& second = master->CamWindows[1]->Engine();
  TCaptureEngine& third = master->CamWindows[2]->Engine();
  // The second camera is put into recording by hand, so the fleet's start fails on it.
  master->CamWindows[1]->StartRecording1->click();
  ASSERT_EQ(second.CurrentState(), cs_Recording);
  bool thirdAsked = false;
  // This flag would be set if the third camera were ever asked to record; the test expects it to
  // stay false.
  third.Events.OnRecordingStarted = [&](QObject*, const QString&) { thirdAsked = true; };

  master->btnStartRecord->click();

  EXPECT_FALSE(master->Running);
  EXPECT_FALSE(thirdAsked);
  // After the failed start every camera is down, including the one that was already recording.
  for (const auto& cam : master->CamWindows) EXPECT_EQ(cam->Engine().CurrentState(), cs_Down);
  const QStringList memo = master->MemoLines();
  const int error = IndexOf(memo, "Error during start of recording");
  const int stopped = IndexOf(memo, "---> Stopped!");
  ASSERT_GE(error, 0);
  EXPECT_GT(stopped, error);  // newest first: the error line above
  // The third camera was only told to stop.
  EXPECT_GE(IndexOf(memo, "Camera 2: not recording, invoke StartRecording first."), 0);
  // The run never reached Running.
  EXPECT_LT(IndexOf(memo, "---> Running!"), 0);
}

TEST_F(FleetCommands, StartAndStopRecordDriveEveryCamera) {
  auto master = StartCameras(2);
  master->btnStartRecord->click();
  EXPECT_TRUE(master->Running);
  EXPECT_TRUE(master->MemoLines().first().endsWith(" - ---> Running!"));
  for (const auto& cam : master->CamWindows) {
    EXPECT_EQ(cam->Engine().CurrentState(), cs_Recording);
    EXPECT_TRUE(cam->Engine().Synchronized());
  }
  master->btnStopRecord->click();
  EXPECT_FALSE(master->Running);
  for (const auto& cam : master->CamWindows) EXPECT_EQ(cam->Engine().CurrentState(), cs_Down);
}

TEST_F(FleetCommands, PreviewStartsAndStopsEveryCameraAndShowsAllDisplays) {
  auto master = StartCameras(2);
  master->btnStartMaster->click();
  // Queued events are handled before the cameras' states and displays are read.
  QCoreApplication::processEvents();
  for (const auto& cam : master->CamWindows) {
    EXPECT_EQ(cam->Engine().CurrentState(), cs_Preview);
    EXPECT_EQ(cam->Engine().GraphState(), gs_Running);
    EXPECT_TRUE(cam->Engine().DisplayShown());
  }
  master->btnStopMaster->click();
  for (const auto& cam : master->CamWindows) EXPECT_EQ(cam->Engine().CurrentState(), cs_Down);
}

TEST_F(FleetCommands, WithoutCamerasStartRecordRuns) {
  auto master = StartCameras(0);
  master->btnStartRecord->click();
  EXPECT_TRUE(master->Running);
  // With no cameras, the Running line is the only memo line.
  EXPECT_EQ(master->MemoLines().size(), 1);
  EXPECT_TRUE(master->MemoLines().first().endsWith(" - ---> Running!"));
}

TEST_F(FleetCommands, SplitWhileNotRecordingOnlyHasEveryCameraSaySo) {
  auto master = StartCameras(2);
  const qsizetype before = master->MemoLines().size();
  master->btnSplitRecord->click();
  const QStringList memo = master->MemoLines();
  // Exactly one line is added per camera, newest first, so camera 1's line is above camera 0's.
  ASSERT_EQ(memo.size(), before + 2) << memo.join('\n').toStdString();
  EXPECT_TRUE(memo[0].endsWith(" - Camera 1: not recording, invoke StartRecording first."));
  EXPECT_TRUE(memo[1].endsWith(" - Camera 0: not recording, invoke StartRecording first."));
  // The refused split leaves no file in the recording folder.
  EXPECT_TRUE(QDir(Home.File("rec")).entryList(QDir::Files).isEmpty());
}

TEST_F(FleetCommands, ClearLogEmptiesTheMemo) {
  auto master = StartCameras(0);
  master->btnStartRecord->click();
  ASSERT_FALSE(master->MemoLines().isEmpty());
  master->bClearLog->click();
  EXPECT_TRUE(master->MemoLines().isEmpty());
}

// A restart starts the executable anew and ends this instance; one that cannot start it says
// so in the log file and keeps running.
struct TRestartCase {
  // Used as the suffix of the test's name.
  const char* Name;
  // Given to the master window as RestartExecutable.
  const char* Executable;
  // Whether this instance is expected to be ended by the restart.
  bool Terminated;
};

class FleetRestart : public FleetCommands, public ::testing::WithParamInterface<TRestartCase> {};

TEST_P(FleetRestart, EndsThisInstanceOnlyWhenTheNewOneStarted) {
  // No autorestart element, so the default applies, which makes the restart button visible.
  Home.Write("settings.xml",
             "<settings><main><logging>True</logging><camcount>0</camcount>"
             "</main></settings>");
  TMasterOptions options = Options();
  options.RestartExecutable = GetParam().Executable;
  auto master = std::make_unique<TfrmMaster>(options);
  master->show();
  ASSERT_TRUE(master->bRestart->isVisible());  // autorestart is on by default

  master->bRestart->click();

  // /bin/true starts and exits, which counts as a started instance; the nonexistent path cannot be
  // started.
  EXPECT_EQ(ApplicationTerminated(), GetParam().Terminated);
  // The last log line reports the failure exactly when this instance was not ended.
  EXPECT_EQ(LogLines().last().endsWith(" - Restart Failed!"), !GetParam().Terminated)
      << LogLines().last().toStdString();
}

// Each case's Name becomes the suffix of its test name.
INSTANTIATE_TEST_SUITE_P(Executables, FleetRestart,
                         ::testing::Values(TRestartCase{"Started", "/bin/true", true},
                                           TRestartCase{"Missing", "/nonexistent/korvana", false}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace korvana
