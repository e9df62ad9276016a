#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateEdit>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include "app/instance_lock.h"
#include "master_fixture.h"
#include "schedule/holidays.h"
#include "ui/anchored_panel.h"
#include "ui/memo_view.h"
#include "ui/window_frame.h"

namespace korvana {
namespace {

using test::MasterFixture;
using MasterWindow = MasterFixture;

TEST_F(MasterWindow, ControlsStandAtTheirDesignPlacesInTabOrder) {
  auto master = Start();
  EXPECT_EQ(master->windowTitle(), "Master component");
  EXPECT_EQ(master->size(), QSize(630, 181));
  const struct {
    QWidget* Control;
    QRect Rect;
    QString Text;
  } controls[] = {
      {master->btnStartMaster, {8, 6, 81, 19}, "Start Preview"},
      {master->btnStopMaster, {8, 31, 81, 19}, "Stop Preview"},
      {master->btnSaveSettings, {8, 153, 81, 19}, "&Save Settings"},
      {master->btnStartRecord, {8, 62, 81, 19}, "Start Record"},
      {master->btnStopRecord, {8, 111, 81, 19}, "Stop Record"},
      {master->btnSplitRecord, {8, 86, 81, 19}, "Split Record"},
      {master->cAutoStartStop, {104, 154, 105, 20}, "Auto Start/Stop"},
      {master->bClearLog, {568, 153, 57, 19}, "Clear Log"},
      {master->RunUntil, {267, 153, 90, 21}, ""},
      {master->mmoLog, {104, 8, 521, 132}, ""},
      {master->bRestart, {505, 153, 57, 19}, "Restart"},
  };
  for (size_t i = 0; i < std::size(controls); ++i) {
    EXPECT_EQ(controls[i].Control->geometry(), controls[i].Rect) << i;
    if (auto* button = qobject_cast<QAbstractButton*>(controls[i].Control)) {
      EXPECT_EQ(button->text(), controls[i].Text);
    }
  }
  // The focus chain visits the controls in the table's order.
  QList<QWidget*> expected, visited;
  for (const auto& c : controls) expected << c.Control;
  QWidget* w = master->btnStartMaster;
  do {
    if (expected.contains(w) && !visited.contains(w)) visited << w;
    w = w->nextInFocusChain();
  } while (w != master->btnStartMaster);
  EXPECT_EQ(visited, expected);
  // Right-justified: a font wider than the design's widens the label to the left.
  EXPECT_EQ(master->Label1->geometry().right(), QRect(215, 155, 46, 13).right());
  EXPECT_EQ(master->Label1->geometry().top(), 155);
  EXPECT_GE(master->Label1->width(), master->Label1->fontMetrics().horizontalAdvance("Run until:"));
  EXPECT_EQ(master->Label1->text(), "Run until:");
  EXPECT_TRUE(master->mmoLog->isReadOnly());
}

TEST_F(MasterWindow, ControlsFollowTheirAnchorsOnResize) {
  auto master = Start();
  master->show();
  master->resize(730, 231);
  ASSERT_TRUE(QTest::qWaitFor([&] { return master->AdvPanel1->size() == QSize(730, 231); }));
  EXPECT_EQ(master->mmoLog->geometry(), QRect(104, 8, 621, 182));
  EXPECT_EQ(master->bClearLog->geometry(), QRect(668, 203, 57, 19));
  EXPECT_EQ(master->btnSaveSettings->geometry(), QRect(8, 203, 81, 19));
  EXPECT_EQ(master->btnStartRecord->geometry(), QRect(8, 62, 81, 19));
  EXPECT_EQ(master->RunUntil->geometry(), QRect(267, 203, 90, 21));
}

TEST_F(MasterWindow, FirstStartWithoutSettingsRunsOnDefaults) {
  auto master = Start();
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0], std::pair(TMessageKind::Warning, QString("Error loading settings")));
  EXPECT_TRUE(master->HoldsInstanceLock());
  EXPECT_EQ(master->GlbCamCount, 2);
  EXPECT_FALSE(master->AutoStart);
  EXPECT_TRUE(master->AutoRestart);
  EXPECT_FALSE(master->bRestart->isHidden());
  EXPECT_EQ(master->KeepDays, 0u);
  EXPECT_DOUBLE_EQ(master->ontime, 16.0 / 24);
  EXPECT_DOUBLE_EQ(master->offtime, 9.0 / 24);
  EXPECT_EQ(master->RunUntil->date(), QDate::currentDate().addDays(-1));
  EXPECT_FALSE(master->Holidays()->isHoliday(0.0));
  EXPECT_TRUE(master->MemoLines().isEmpty());
  EXPECT_FALSE(QFile::exists(Home.File("log.txt")));
  EXPECT_EQ(master->pos(), QPoint(206, 166));
  master->show();
  EXPECT_EQ(master->CamWindows.size(), 2u);
  EXPECT_FALSE(master->MainClock->isActive());
}

TEST_F(MasterWindow, SettingsOfMainAreReadAtStart) {
  Home.Write("log.txt", "old");
  auto master = Start(R"(<settings><MAIN>
      <logging>yes</logging><camcount>3</camcount><left>-5</left><top>40</top>
      <height>300</height><width>700</width><autostart>T</autostart><autorestart>No</autorestart>
      <keepdays>-3</keepdays><ontime>25:00</ontime><offtime>17:30</offtime>
      <autostartstop>True</autostartstop></MAIN></settings>)");
  EXPECT_TRUE(Messages.empty());
  EXPECT_EQ(master->GlbCamCount, 3);
  EXPECT_EQ(master->pos(), QPoint(206, 40));
  EXPECT_EQ(master->size(), QSize(692, 271));  // outer 700 x 300 less the frame allowance
  EXPECT_TRUE(master->AutoStart);
  EXPECT_FALSE(master->AutoRestart);
  EXPECT_TRUE(master->bRestart->isHidden());
  EXPECT_EQ(master->KeepDays, 3u);
  EXPECT_DOUBLE_EQ(master->ontime, 16.0 / 24);
  EXPECT_DOUBLE_EQ(master->offtime, 17.5 / 24);
  EXPECT_TRUE(master->cAutoStartStop->isChecked());
  EXPECT_FALSE(master->MainClock->isActive());  // armed at the first showing
  master->show();
  EXPECT_TRUE(master->MainClock->isActive());
  const QStringList lines = LogLines();
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines[0].endsWith(" - Program startet")) << lines[0].toStdString();
}

struct TCamCountCase {
  const char* Name;
  const char* Written;
  int Used;
  bool Memo;
};

class MasterCamCount : public MasterWindow, public ::testing::WithParamInterface<TCamCountCase> {};

TEST_P(MasterCamCount, IsKeptWithin0To16WithAMemoLine) {
  auto master = Start(QString("<settings><MAIN><camcount>%1</camcount></MAIN></settings>")
                          .arg(GetParam().Written)
                          .toUtf8());
  EXPECT_EQ(master->GlbCamCount, GetParam().Used);
  const QStringList memo = master->MemoLines();
  const bool told = std::any_of(memo.begin(), memo.end(),
                                [](const QString& line) { return line.contains("camcount"); });
  EXPECT_EQ(told, GetParam().Memo) << memo.join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Values, MasterCamCount,
                         ::testing::Values(TCamCountCase{"Thousand", "1000", 16, true},
                                           TCamCountCase{"Negative", "-1", 0, true},
                                           TCamCountCase{"Sixteen", "16", 16, false},
                                           TCamCountCase{"Zero", "0", 0, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(MasterWindow, LoadErrorBoxClosesByItselfAndTheStartGoesOn) {
  SetMessageBoxHandler({});  // the real modal box
  Home.Write("settings.xml", "<settings><main><camcount>2</camcount>");
  TMasterOptions options = Options();
  options.LoadErrorCloseAfter = std::chrono::milliseconds(300);
  QString shown;
  QTimer::singleShot(50, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      shown = box->text();
    }
  });
  TfrmMaster master(options);
  EXPECT_EQ(shown, "Error loading settings");
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_NE(master.Watchdog(), nullptr);  // the start went on
}

// A settings file with a password left readable by everyone, and its copy of a failed load:
// both are made owner-only before anything else, with one memo line.
TEST_F(MasterWindow, SettingsWithAPasswordAreMadeOwnerOnlyAtStart) {
  const QByteArray settings =
      "<settings><main><camcount>0</camcount></main><cam id=\"0\">"
      "<url>rtsp://admin:Sesame-4711@10.0.0.7/x</url></cam></settings>";
  Home.Write("settings.xml", settings);
  Home.Write("settings.xml.bak", "<settings><cam id=\"0\"><password>old</password></cam>");
  const QFile::Permissions everyone = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                      QFile::ReadOther;
  for (const char* name : {"settings.xml", "settings.xml.bak"}) {
    ASSERT_TRUE(QFile::setPermissions(Home.File(name), everyone));
  }
  auto master = Start();
  for (const char* name : {"settings.xml", "settings.xml.bak"}) {
    EXPECT_EQ(QFile::permissions(Home.File(name)) & (QFile::ReadGroup | QFile::ReadOther),
              QFile::Permissions())
        << name;
  }
  EXPECT_EQ(Home.Read("settings.xml"), settings);
  EXPECT_EQ(master->MemoLines().filter("hold a password").size(), 1)
      << master->MemoLines().join('\n').toStdString();
  EXPECT_TRUE(master->MemoLines().join('\n').contains(
      "settings.xml and settings.xml.bak hold a password: now readable by their owner only"));
}

struct TPlaceCase {
  const char* Name;
  const char* Main;  // the window's elements of "main"
  bool FullSize;     // the outer size is the screens' whole area
  bool AtFarEdge;    // only kMinVisible pixels of the window stay on the screens
};

class MasterPlace : public MasterWindow, public ::testing::WithParamInterface<TPlaceCase> {};

TEST_P(MasterPlace, IsKeptOnTheScreens) {
  auto master =
      Start(QString("<settings><main>%1</main></settings>").arg(GetParam().Main).toUtf8());
  const QRect area = QGuiApplication::primaryScreen()->virtualGeometry();
  const QSize outer = OuterSize(master.get());
  if (GetParam().FullSize) EXPECT_EQ(outer, area.size());
  EXPECT_LE(outer.width(), area.width());
  EXPECT_LE(outer.height(), area.height());
  EXPECT_TRUE(area.contains(master->pos())) << master->pos().x() << "," << master->pos().y();
  if (GetParam().AtFarEdge) {
    EXPECT_EQ(master->pos(), area.bottomRight() - QPoint(kMinVisible - 1, kMinVisible - 1));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, MasterPlace,
    ::testing::Values(
        TPlaceCase{"LargestInt", "<width>2147483647</width><height>2147483647</height>", true,
                   false},
        TPlaceCase{"Huge", "<width>100000</width><height>100000</height>", true, false},
        TPlaceCase{"FarAway", "<left>100000</left><top>2147483647</top>", false, true}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(MasterWindow, WatchdogPortIsAnnouncedInTheMemo) {
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  const quint16 port = probe.serverPort();
  probe.close();
  auto master = Start("<settings><main><tcpipport>" + QByteArray::number(port) +
                      "</tcpipport></main></settings>");
  const QStringList memo = master->MemoLines();
  ASSERT_EQ(memo.size(), 1);
  EXPECT_TRUE(memo[0].endsWith(QString(" - Listen on Port %1.").arg(port)))
      << memo[0].toStdString();
}

TEST_F(MasterWindow, MemoListsTheNewestLineFirstAndLogWritesOnlyToTheFile) {
  auto master = Start("<settings><main><logging>Y</logging></main></settings>");
  master->AddMemoLine("first");
  master->AddMemoLine("second");
  master->Log("file only", true);
  master->Log("", false);
  const QStringList memo = master->MemoLines();
  ASSERT_EQ(memo.size(), 2);
  EXPECT_TRUE(memo[0].endsWith(" - second"));
  EXPECT_TRUE(memo[1].endsWith(" - first"));
  EXPECT_EQ(LogLines().mid(1), QStringList{"file only"});
  master->bClearLog->click();
  EXPECT_TRUE(master->MemoLines().isEmpty());
}

TEST_F(MasterWindow, MemoKeepsTheNewestLinesUpToItsLimit) {
  auto master = Start();
  const int total = TfrmMaster::kMemoMaxLines + 5;
  for (int i = 0; i < total; ++i) master->AddMemoLine(QString("line %1").arg(i));
  const QStringList memo = master->MemoLines();
  ASSERT_EQ(memo.size(), TfrmMaster::kMemoMaxLines);
  EXPECT_TRUE(memo.first().endsWith(QString(" - line %1").arg(total - 1)));
  EXPECT_TRUE(memo.last().endsWith(" - line 5")) << memo.last().toStdString();
  master->AddMemoLine("after");
  EXPECT_EQ(master->MemoLines().size(), TfrmMaster::kMemoMaxLines);

  // Selected lines copy in the order shown.
  QAbstractItemModel* model = master->mmoLog->model();
  master->mmoLog->selectionModel()->select(model->index(1, 0), QItemSelectionModel::Select);
  master->mmoLog->selectionModel()->select(model->index(0, 0), QItemSelectionModel::Select);
  QTest::keyClick(master->mmoLog, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), master->MemoLines().mid(0, 2).join('\n'));
}

TEST_F(MasterWindow, OnAndOffTimesThatAreNoTimeGetAMemoLineAndTheDefaults) {
  auto master = Start("<settings><main><ontime>25:99</ontime><offtime>soon</offtime></main></settings>");
  const QString memo = master->MemoLines().join('\n');
  EXPECT_TRUE(memo.contains("ontime \"25:99\" is no time: 16:00 is used")) << memo.toStdString();
  EXPECT_TRUE(memo.contains("offtime \"soon\" is no time: 9:00 is used")) << memo.toStdString();
  EXPECT_DOUBLE_EQ(master->ontime, 16.0 / 24.0);
  EXPECT_DOUBLE_EQ(master->offtime, 9.0 / 24.0);
}

// Each memo row is one text line high, whatever stood in the memo when it was first laid out,
// so the memo shows as many lines as its height holds.
TEST_F(MasterWindow, MemoRowsAreOneTextLineHigh) {
  auto master = Start();
  master->AddMemoLine("Camera 0: one-time video device discovery:\r\nThe camera\r\nplease wait...");
  master->show();
  for (int i = 0; i < 20; ++i) master->AddMemoLine(QString("line %1").arg(i));
  QListView* memo = master->mmoLog;
  const QStringList lines = master->MemoLines();
  ASSERT_GE(lines.size(), 3);
  EXPECT_TRUE(lines[lines.size() - 3].endsWith("one-time video device discovery:"));
  EXPECT_EQ(lines.mid(lines.size() - 2), (QStringList{"The camera", "please wait..."}));
  QApplication::processEvents();
  const int lineHeight = memo->fontMetrics().height();
  const int rows = memo->viewport()->height() / memo->visualRect(memo->model()->index(0, 0)).height();
  for (int row : {0, 1, 10}) {
    const QRect rect = memo->visualRect(memo->model()->index(row, 0));
    EXPECT_GE(rect.height(), lineHeight) << row;
    EXPECT_LT(rect.height(), 2 * lineHeight) << row;
  }
  EXPECT_GE(rows, memo->viewport()->height() / (2 * lineHeight));
}

TEST_F(MasterWindow, SaveWritesTheWindowAndReportsTheResult) {
  auto master = Start("<settings><!-- kept --><main><keepdays>7</keepdays></main></settings>");
  master->move(30, 50);
  master->cAutoStartStop->click();
  EXPECT_TRUE(master->MainClock->isActive());
  master->btnSaveSettings->click();
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0], std::pair(TMessageKind::Information, QString("Settings were saved.")));
  EXPECT_EQ(Home.Read("settings.xml"),
            QByteArray("<settings>\r\n  <!-- kept -->\r\n  <main>\r\n    <keepdays>7</keepdays>\r\n"
                       "    <left>30</left>\r\n    <top>50</top>\r\n    <width>638</width>\r\n"
                       "    <height>210</height>\r\n    <autostartstop>True</autostartstop>\r\n"
                       "  </main>\r\n  <calendar/>\r\n</settings>\r\n"));

  ASSERT_TRUE(QFile::remove(Home.File("settings.xml")));
  ASSERT_TRUE(QDir(Home.Path()).mkdir("settings.xml"));  // a folder in the way: cannot save
  master->btnSaveSettings->click();
  ASSERT_EQ(Messages.size(), 2u);
  EXPECT_EQ(Messages[1], std::pair(TMessageKind::Warning, QString("Settings could not be saved!")));
}

TEST_F(MasterWindow, DestructionLogsProgramClosedAndReleasesTheLock) {
  auto master = Start("<settings><main><logging>True</logging></main></settings>");
  master->show();
  master.reset();
  const QStringList lines = LogLines();
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines[1].endsWith(" - Program closed"));
  TInstanceLock next(Home.File("KorvanaAreWatching"));
  EXPECT_TRUE(next.TryAcquire());
}

TEST_F(MasterWindow, SecondInstanceGivesUpWithoutReadingSettings) {
  TInstanceLock running(Home.File("KorvanaAreWatching"));
  ASSERT_TRUE(running.TryAcquire());
  Home.Write("settings.xml", "<settings><main><logging>True</logging></main></settings>");
  TMasterOptions options = Options();
  options.Timings.Attempts = 3;
  auto master = std::make_unique<TfrmMaster>(options);
  EXPECT_TRUE(ApplicationTerminated());
  EXPECT_FALSE(master->HoldsInstanceLock());
  EXPECT_EQ(master->MyPrp, nullptr);
  EXPECT_TRUE(Messages.empty());
  master->show();
  EXPECT_TRUE(master->CamWindows.empty());
  master.reset();
  EXPECT_FALSE(QFile::exists(Home.File("log.txt")));
}

TEST_F(MasterWindow, ALockFileThatCannotBeOpenedStillStartsTheProgram) {
  Home.Write("settings.xml", "<settings><main><logging>True</logging></main></settings>");
  TMasterOptions options = Options();
  options.LockPath = Home.File("settings.xml/KorvanaAreWatching");  // its folder is a file
  auto master = std::make_unique<TfrmMaster>(options);
  EXPECT_FALSE(ApplicationTerminated());
  EXPECT_EQ(master->InstanceStart(), TAcquireResult::Unlocked);
  EXPECT_FALSE(master->HoldsInstanceLock());
  EXPECT_NE(master->MyPrp, nullptr);
  master->show();
  master.reset();
  const QStringList lines = LogLines();
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines[1].endsWith(" - Program closed"));
}

}  // namespace
}  // namespace korvana
