// The scheduler's ticks with an injected clock, on real camera windows of synthetic cameras.
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include "camera/webcam_window.h"
#include "capture/engine/capture_engine.h"
#include "master_fixture.h"
#include "support/small_drive.h"

namespace korvana {
namespace {

// One moment of a scheduled day and whether the cameras record after its tick.
struct TTick {
  const char* At;  // "yyyy-MM-dd hh:mm:ss"; 2026-12-18 is a Friday
  bool Recording;
};

struct TScheduleCase {
  const char* Name;
  const char* OnTime;
  const char* OffTime;
  std::vector<TTick> Ticks;
};

QDateTime At(const char* text) {
  return QDateTime::fromString(text, "yyyy-MM-dd hh:mm:ss");
}

class Scheduler : public test::MasterFixture {
 protected:
  // Builds settings.xml and starts a master on it. %1 and %2 become ontime and offtime, %3 is the
  // shared rec folder of both cameras, %4 is appended after the cams, and %5 goes inside main.
  // Because the folder is shared, the cleanup tests expect one delete line per file even though
  // two cameras list it.
  std::unique_ptr<TfrmMaster> StartScheduled(const QString& onTime, const QString& offTime,
                                             const QString& calendar = {},
                                             const QString& mainExtra = {}) {
    Home.Write("settings.xml", QString(R"(<settings><main><logging>True</logging>
        <camcount>2</camcount><autorestart>False</autorestart>%5
        <ontime>%1</ontime><offtime>%2</offtime></main>
        <cam id="0"><path>%3</path></cam><cam id="1"><path>%3</path></cam>%4</settings>)")
                                   .arg(onTime, offTime, Home.File("rec"), calendar, mainExtra)
                                   .toUtf8());
    TMasterOptions options = Options();
    // The lambda reads Clock at every call, so each later Tick assignment is what the master sees
    // as now; the master must not outlive the fixture it captures.
    options.Now = [this] { return Clock; };
    auto master = std::make_unique<TfrmMaster>(options);
    // "Run until:" starts at the real yesterday; the days of these tests must not lie before it,
    // whatever day the tests run on.
    master->RunUntil->setDate(QDate(2026, 12, 1));
    master->show();
    return master;
  }
  // The recording state of every camera, which must agree with the master's flag.
  static bool Recording(TfrmMaster& master) {
    for (const auto& cam : master.CamWindows) {
      EXPECT_EQ(cam->Engine().CurrentState() == cs_Recording, master.Running);
    }
    return master.Running;
  }
  // Sets the clock before calling MainClockTimer directly, so a tick runs at once at exactly that
  // moment instead of waiting for the real timer.
  void Tick(TfrmMaster& master, const char* at) {
    Clock = At(at);
    master.MainClockTimer();
  }

  // Two synthetic devices, as many as the settings' camcount of 2.
  test::TScopedEnv Devices{"KORVANA_TEST_DEVICES", "ball,smpte"};
  // Friday noon lies outside the 16:00 to 9:00 window that most tests use, which the by-hand start
  // below relies on.
  QDateTime Clock = At("2026-12-18 12:00:00");
};

class SchedulerWindow : public Scheduler, public ::testing::WithParamInterface<TScheduleCase> {};

// The ticks of one case run in order on a single master, so each expectation also depends on the
// state the earlier ticks left.
TEST_P(SchedulerWindow, RecordsExactlyInsideTheDailyWindow) {
  auto master = StartScheduled(GetParam().OnTime, GetParam().OffTime);
  for (const TTick& tick : GetParam().Ticks) {
    Tick(*master, tick.At);
    EXPECT_EQ(Recording(*master), tick.Recording) << tick.At;
  }
}

// An off time earlier than the on time wraps past midnight, so 00:00:01 and 08:59:59 still record.
// The on time is inclusive (16:00:00 starts) and the off time exclusive (09:00:00 stops). Each
// case's Name becomes the test name through the last lambda.
INSTANTIATE_TEST_SUITE_P(Windows, SchedulerWindow,
                         ::testing::Values(TScheduleCase{"DefaultsRunThroughTheNight",
                                                         "16:00",
                                                         "9:00",
                                                         {{"2026-12-16 15:59:59", false},
                                                          {"2026-12-16 16:00:00", true},
                                                          {"2026-12-17 00:00:01", true},
                                                          {"2026-12-17 08:59:59", true},
                                                          {"2026-12-17 09:00:00", false}}},
                                           TScheduleCase{"DayWindow",
                                                         "08:00",
                                                         "17:00",
                                                         {{"2026-12-16 07:59:59", false},
                                                          {"2026-12-16 08:00:00", true},
                                                          {"2026-12-16 16:59:59", true},
                                                          {"2026-12-16 17:00:00", false}}},
                                           TScheduleCase{"EqualTimesRecordOnlyOnHolidays",
                                                         "12:00",
                                                         "12:00",
                                                         {{"2026-12-16 12:00:00", false},
                                                          {"2026-12-16 23:00:00", false}}}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Marks Saturday and Sunday as holidays; passed as the calendar argument, it lands after the cam
// elements.
const QString kWeekend =
    "<calendar><week><saturday>True</saturday><sunday>True</sunday></week></calendar>";

// At Saturday 09:00 a working day would stop the night's recording, but the holiday keeps it
// running. The next tick jumps straight to Monday 09:00, a working day, and stops it.
TEST_F(Scheduler, AHolidayFromMidnightKeepsTheEveningsRecordingRunningPast9) {
  auto master = StartScheduled("16:00", "9:00", kWeekend);
  Tick(*master, "2026-12-18 20:00:00");  // Friday evening
  ASSERT_TRUE(Recording(*master));
  Tick(*master, "2026-12-19 09:00:00");  // Saturday
  EXPECT_TRUE(Recording(*master));
  Tick(*master, "2026-12-21 09:00:00");  // Monday
  EXPECT_FALSE(Recording(*master));
}

// Equal times never record on a working day (case above), but 2026-12-19 is a Saturday, so 03:00
// records.
TEST_F(Scheduler, EqualTimesStillRecordAHoliday) {
  auto master = StartScheduled("12:00", "12:00", kWeekend);
  Tick(*master, "2026-12-19 03:00:00");
  EXPECT_TRUE(Recording(*master));
}

// Each tick enforces the schedule again: a start at noon by hand is stopped one second later, and
// a stop by hand at 20:00 is undone at 20:00:01.
TEST_F(Scheduler, TicksUndoWhatWasDoneByHand) {
  auto master = StartScheduled("16:00", "9:00");
  master->btnStartRecord->click();  // outside the window
  ASSERT_TRUE(Recording(*master));
  Tick(*master, "2026-12-18 12:00:01");
  EXPECT_FALSE(Recording(*master));

  Tick(*master, "2026-12-18 20:00:00");
  ASSERT_TRUE(Recording(*master));
  master->btnStopRecord->click();  // inside the window
  EXPECT_FALSE(Recording(*master));
  Tick(*master, "2026-12-18 20:00:01");
  EXPECT_TRUE(Recording(*master));
}

// Camera 1 started alone refuses the fleet start, so the master stays not Running and that camera
// ends down. The next tick, finding nothing recording, starts all of them.
TEST_F(Scheduler, ARefusedStartIsTriedAgainAtTheNextTick) {
  auto master = StartScheduled("16:00", "9:00");
  master->CamWindows[1]->StartRecording1->click();  // already recording: refuses the fleet start
  Tick(*master, "2026-12-18 20:00:00");
  EXPECT_FALSE(master->Running);
  EXPECT_EQ(master->CamWindows[1]->Engine().CurrentState(), cs_Down);
  Tick(*master, "2026-12-18 20:00:01");
  EXPECT_TRUE(Recording(*master));
}

// The failing tick must leave the main clock running, put the error first in the memo and last in
// the log, and still let the status line answer. The second click on cAutoStartStop leaves the
// main clock inactive.
TEST_F(Scheduler, ATickWhoseCalendarFailsIsLoggedAndTheNextTickRuns) {
  auto master = StartScheduled(
      "16:00", "9:00",
      R"(<calendar><isholiday><easter relative="1"><day>0</day></easter></isholiday></calendar>)");
  master->cAutoStartStop->click();
  Tick(*master, "4000-01-01 20:00:00");  // no Easter date known for that year

  EXPECT_TRUE(master->MainClock->isActive());
  EXPECT_FALSE(master->Running);
  ASSERT_FALSE(master->MemoLines().isEmpty());
  EXPECT_TRUE(master->MemoLines().first().contains("Scheduler error"))
      << master->MemoLines().first().toStdString();
  EXPECT_TRUE(LogLines().last().contains("Scheduler error"));
  // The watchdog's status still answers, with no holiday.
  EXPECT_TRUE(master->StatusLine().contains("\"holiday\":false")) << master->StatusLine().data();
  Tick(*master, "2026-12-18 20:00:00");
  EXPECT_TRUE(Recording(*master));
  master->cAutoStartStop->click();
  EXPECT_FALSE(master->MainClock->isActive());
}

// The first tick cleans at once, later ticks of that day do not, the first of the next does.
TEST_F(Scheduler, TheCleanupRunsAtTheFirstTickOfEveryDay) {
  // Each file's time is Clock minus 10 days, 2026-12-08, beyond keepdays 7. first.avi goes at the
  // first tick, second.avi survives the second tick of that day and goes at midnight, the first
  // tick of the 19th.
  QDir(Home.Path()).mkpath("rec");
  const auto oldRecording = [this](const char* name) {
    Home.Write(QString("rec/") + name, "x");
    QFile file(Home.File(QString("rec/") + name));
    EXPECT_TRUE(file.open(QIODevice::ReadWrite));
    file.setFileTime(Clock.addDays(-10), QFileDevice::FileModificationTime);
  };
  oldRecording("first.avi");
  auto master = StartScheduled("16:00", "9:00", {}, "<keepdays>7</keepdays>");
  Tick(*master, "2026-12-18 12:00:00");
  EXPECT_FALSE(QFile::exists(Home.File("rec/first.avi")));
  oldRecording("second.avi");
  Tick(*master, "2026-12-18 12:00:01");
  EXPECT_TRUE(QFile::exists(Home.File("rec/second.avi")));
  Tick(*master, "2026-12-19 00:00:00");
  EXPECT_FALSE(QFile::exists(Home.File("rec/second.avi")));
  // Both cameras share the folder: one line for each file.
  EXPECT_EQ(LogLines().filter("Delete File").size(), 2);
}

// A camera whose folder cannot be listed does not keep the others from their cleanup, and is
// tried again at the next tick of the same day until it works; the others are not.
TEST_F(Scheduler, ACleanupThatCannotListAFolderGoesOnAndTriesAgain) {
  const auto oldRecording = [this](const QString& name) {
    Home.Write(name, "x");
    QFile file(Home.File(name));
    EXPECT_TRUE(file.open(QIODevice::ReadWrite));
    file.setFileTime(Clock.addDays(-10), QFileDevice::FileModificationTime);
  };
  // A plain file where camera 0's folder should be, so listing it fails while camera 1's rec
  // works.
  Home.Write("broken", "a file where the folder should be");
  QDir(Home.Path()).mkpath("rec");
  oldRecording("rec/a.avi");
  // No ontime or offtime here. The negative keepdays must be reported in the memo as meaning 7
  // days.
  Home.Write("settings.xml", QString(R"(<settings><main><logging>True</logging>
      <camcount>2</camcount><keepdays>-7</keepdays></main>
      <cam id="0"><path>%1</path></cam><cam id="1"><path>%2</path></cam></settings>)")
                                 .arg(Home.File("broken"), Home.File("rec"))
                                 .toUtf8());
  TMasterOptions options = Options();
  options.Now = [this] { return Clock; };
  auto master = std::make_unique<TfrmMaster>(options);
  master->show();
  EXPECT_TRUE(master->MemoLines().join('\n').contains(
      "keepdays -7 is negative: recordings older than 7 days are deleted"));

  // Camera 1 cleans a.avi although camera 0 failed on the same tick.
  Tick(*master, "2026-12-18 12:00:00");
  EXPECT_FALSE(QFile::exists(Home.File("rec/a.avi")));
  // After two failed tries for camera 0, the memo holds exactly one line about it.
  Tick(*master, "2026-12-18 12:00:01");
  const QStringList told = master->MemoLines().filter("Cleanup of Camera 0");
  ASSERT_EQ(told.size(), 1) << master->MemoLines().join('\n').toStdString();
  EXPECT_TRUE(told[0].contains("could not be listed")) << told[0].toStdString();

  // Once broken becomes a folder, camera 0's retry at 12:00:02 deletes b.avi. c.avi stays because
  // camera 1 already had its cleanup that day, which leaves two delete lines: a.avi and b.avi.
  ASSERT_TRUE(QFile::remove(Home.File("broken")));
  QDir(Home.Path()).mkpath("broken");
  oldRecording("broken/b.avi");
  oldRecording("rec/c.avi");
  Tick(*master, "2026-12-18 12:00:02");
  EXPECT_FALSE(QFile::exists(Home.File("broken/b.avi")));
  EXPECT_TRUE(QFile::exists(Home.File("rec/c.avi")));  // its day's cleanup was done
  EXPECT_EQ(LogLines().filter("Delete File").size(), 2);
}

// With minfreemb, every tick keeps that much free by deleting the oldest recordings, also
// while nothing records.
TEST_F(Scheduler, EveryTickKeepsTheFreeSpaceOfMinfreemb) {
  // old.avi is three days old, with no keepdays set, so only minfreemb can delete it; the log line
  // shows keep was 0 and distance was 3.
  QDir(Home.Path()).mkpath("rec");
  Home.Write("rec/old.avi", "x");
  QFile old(Home.File("rec/old.avi"));
  ASSERT_TRUE(old.open(QIODevice::ReadWrite));
  ASSERT_TRUE(old.setFileTime(Clock.addDays(-3), QFileDevice::FileModificationTime));
  old.close();
  auto master = StartScheduled("16:00", "9:00", {}, "<minfreemb>50</minfreemb>");
  EXPECT_EQ(master->MinFreeMb, 50);
  const test::TAdjustableDisk disk(10 * 1024 * 1024);
  // Every camera's probe is swapped before the first tick, so that tick judges free space by the
  // adjustable disk, not the real drive.
  for (const auto& cam : master->CamWindows) cam->Engine().SetDiskProbe(disk.Probe());
  Tick(*master, "2026-12-18 12:00:00");
  EXPECT_FALSE(QFile::exists(Home.File("rec/old.avi")));
  const QStringList deleted = LogLines().filter("Delete File");
  ASSERT_EQ(deleted.size(), 1);
  EXPECT_TRUE(deleted[0].endsWith(
      QString("Delete File \"%1\", keep was 0, distance was 3").arg(Home.File("rec/old.avi"))))
      << deleted[0].toStdString();
}

TEST_F(Scheduler, EveryTickLogsTheMemoryInUse) {
  auto master = StartScheduled("16:00", "9:00");
  Tick(*master, "2026-12-18 12:00:00");
  // The line starts with a non-space, ends with three integers, and the sum must equal the first
  // two added. The working set must exceed 1,000,000.
  const QRegularExpression line(
      R"(^\S.* - memory Info: WorkingSetSize (\d+), PageFileUsage (\d+), Sum (\d+)$)");
  const QRegularExpressionMatch match = line.match(LogLines().last());
  ASSERT_TRUE(match.hasMatch()) << LogLines().last().toStdString();
  EXPECT_GT(match.captured(1).toLongLong(), 1'000'000);
  EXPECT_EQ(match.captured(1).toLongLong() + match.captured(2).toLongLong(),
            match.captured(3).toLongLong());
}

}  // namespace
}  // namespace korvana
