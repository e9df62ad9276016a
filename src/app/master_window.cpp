/*
 * Builds the master window and runs its life. The constructor takes the single-instance lock
 * through FormCreate, which reads settings.xml only when that wait neither gave up nor was
 * cancelled. ReadSettings sets up, in order, the log file, the camera count, the window place, the
 * cleanup rules, the watchdog responder, the web settings, the daily times and the calendar. The
 * first non-spontaneous show creates the camera windows, then starts the web server, the optional
 * recording and the scheduler clock. FormDestroy undoes this from the destructor, and the camera
 * windows go only after it.
 */
#include "app/master_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

#include "app/activity_log.h"
#include "app/message_waits.h"
#include "camera/webcam_window.h"
#include "schedule/holidays.h"
#include "schedule/time_text.h"
#include "settings/owner_only.h"
#include "settings/settings_keys.h"
#include "settings/xml_document.h"
#include "ui/memo_view.h"
#include "ui/message_box.h"
#include "ui/window_frame.h"
#include "watchdog/watchdog_responder.h"
#include "web/web_server.h"

namespace korvana {
namespace {

namespace key = settings;

// Fallback times as fractions of a day, used when the stored text is no time: 16/24 is 16:00 and
// 9/24 is 9:00.
constexpr double kDefaultOnTime = 16.0 / 24.0;
constexpr double kDefaultOffTime = 9.0 / 24.0;

}  // namespace

TfrmMaster::TfrmMaster(TMasterOptions options, QWidget* parent)
    : QMainWindow(parent), FOptions(std::move(options)), TheMutex(FOptions.LockPath) {
  // Tests may supply their own wait; otherwise the wait keeps pumping messages, so the window
  // stays responsive during the lock retries.
  if (!FOptions.Sleep) FOptions.Sleep = [](int ms) { SleepWithMessages(ms); };
  CreateControls();
  FormCreate();
}

TfrmMaster::~TfrmMaster() {
  // The web server is stopped before the camera windows whose engines its picture functions point
  // to are destroyed.
  FormDestroy();
  CamWindows.clear();
}

void TfrmMaster::FormCreate() {
  FInstanceStart =
      AcquireSingleInstance(TheMutex, FOptions.Sleep, ApplicationTerminated, FOptions.Timings);
  // These results end the program before any settings are read, leaving MyPrp empty; Held and
  // Unlocked both carry on.
  if (FInstanceStart == TAcquireResult::GaveUp || FInstanceStart == TAcquireResult::Cancelled) {
    TerminateApplication();
    return;
  }
  if (ApplicationTerminated()) return;  // told to close while settling
  mmoLog->clear();
  // RunUntil starts at yesterday; the calendar below reads it through a lambda at each use.
  RunUntil->setDate(QDate::currentDate().addDays(-1));
  ReadSettings();
}

// A time that is none ("25:99") would silently move the recording window: it is said.
TDateTime TfrmMaster::ReadTimeSetting(const TXmlNode& main, const char* name,
                                      const char* defaultText, TDateTime fallback) {
  const QString text = main.ReadString(name, defaultText);
  if (const std::optional<TDateTime> time = ParseTimeText(text)) return *time;
  // The memo names the default text, while fallback is the value actually returned; ReadSettings
  // passes both for the same time.
  AddMemoLine(QString("%1 \"%2\" is no time: %3 is used").arg(name, text, defaultText));
  return fallback;
}

// A password in a file everyone may read is no secret; a save would fix it, but not before.
void TfrmMaster::RestrictFilesWithPassword() {
  QStringList restricted;
  // Both the settings file and its .bak copy are checked; the memo line uses the singular for one
  // file and the plural for two.
  for (const QString& path : {MyPrpPath, MyPrpPath + ".bak"}) {
    if (MakeOwnerOnlyIfItHoldsPassword(path)) restricted << QFileInfo(path).fileName();
  }
  if (restricted.size() == 1) {
    AddMemoLine(restricted[0] + " holds a password: now readable by its owner only");
  } else if (restricted.size() == 2) {
    AddMemoLine(restricted.join(" and ") + " hold a password: now readable by their owner only");
  }
}

void TfrmMaster::ReadSettings() {
  MyPrpPath = QDir(FOptions.HomeFolder).filePath(key::kFileName);
  MyPrp = std::make_unique<TXmlDocument>(key::kRoot);
  // A load failure only warns, in a box that closes by itself, and the start goes on with an empty
  // document.
  if (!MyPrp->LoadFromFile(MyPrpPath)) {
    ShowMessage(this, TMessageKind::Warning, "Error loading settings",
                FOptions.LoadErrorCloseAfter);
  }
  RestrictFilesWithPassword();
  TXmlNode main = MyPrp->Root().NodeFindOrCreate(key::kMain);

  if (main.ReadBool(key::kLogging, key::kLoggingDefault)) {
    // log.txt is opened before anything calls Log, so "Program startet" is its first line in this
    // run.
    fLogFile = TLogFile::Create(QDir(FOptions.HomeFolder).filePath("log.txt"));
    Log("Program startet", false);
  }
  GlbCamCount = main.ReadInteger(key::kCamCount, key::kCamCountDefault);
  // A slip such as 1000 would open 1001 windows and take most of the machine's memory.
  if (const int used = std::clamp(GlbCamCount, 0, key::kCamCountMax); used != GlbCamCount) {
    AddMemoLine(QString("camcount %1 is outside 0..%2: %3 cameras are used")
                    .arg(GlbCamCount)
                    .arg(key::kCamCountMax)
                    .arg(used));
    GlbCamCount = used;
  }

  const QSize outer = OuterSize(this);
  // Each missing or negative dimension keeps the window's current value, then the whole place is
  // fitted to the screens.
  const TWindowPlace place =
      FitToScreens({ReadDimension(x(), main, key::kLeft), ReadDimension(y(), main, key::kTop)},
                   {ReadDimension(outer.width(), main, key::kWidth),
                    ReadDimension(outer.height(), main, key::kHeight)});
  move(place.Pos);
  SetOuterSize(this, place.Outer);

  AutoStart = main.ReadBool(key::kAutoStart, key::kAutoStartDefault);
  AutoRestart = main.ReadBool(key::kAutoRestart, key::kAutoRestartDefault);
  bRestart->setVisible(AutoRestart);
  const qint64 keepDays = main.ReadInteger(key::kKeepDays, key::kKeepDaysDefault);
  // A negative keepdays counts as its magnitude: -7 keeps 7 days, and the memo says so.
  KeepDays = unsigned(std::abs(keepDays));
  if (keepDays < 0) {
    AddMemoLine(QString("keepdays %1 is negative: recordings older than %2 days are deleted")
                    .arg(keepDays)
                    .arg(KeepDays));
  }
  // Negative values become 0, which switches the free-space deletion off in the scheduler tick.
  MinFreeMb = std::max(0, main.ReadInteger(key::kMinFreeMb, key::kMinFreeMbDefault));

  MySocket = std::make_unique<TWatchdogResponder>(
      main.ReadString(key::kTcpIpPort, key::kTcpIpPortDefault));
  connect(MySocket.get(), &TWatchdogResponder::MemoLine, this, &TfrmMaster::AddMemoLine);
  // The status answer reads the calendar, the camera windows and the scheduler checkbox at the
  // moment of each request.
  MySocket->SetStatusProvider([this] { return StatusLine(); });
  ReadWebSettings(main);

  ontime = ReadTimeSetting(main, key::kOnTime, key::kOnTimeDefault, kDefaultOnTime);
  offtime = ReadTimeSetting(main, key::kOffTime, key::kOffTimeDefault, kDefaultOffTime);
  cAutoStartStop->setChecked(main.ReadBool(key::kAutoStartStop, key::kAutoStartStopDefault));

  MyHolidays = std::make_unique<THoliDays>(
      MyPrp->Root().NodeFindOrCreate(key::kCalendar), [this] { return RunUntil->date(); },
      [this] { return Now(); });
  // Listening starts only after the calendar exists, as the status answer reads it.
  MySocket->StartListening();
}

int TfrmMaster::ReadDimension(int fallback, const TXmlNode& node, const QString& key) const {
  // An empty node, a missing element (read as -1) and any negative value all return the fallback.
  if (!node) return fallback;
  const int value = node.ReadInteger(key, -1);
  return value >= 0 ? value : fallback;
}

void TfrmMaster::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Only shows made by the program run FormShow, not those from the window system.
  if (!event->spontaneous()) FormShow();
}

void TfrmMaster::FormShow() {
  // GlbCamCount is already clamped; slots that already hold a window are kept, so repeated shows
  // create only missing ones.
  CamWindows.resize(size_t(std::max(0, GlbCamCount)));
  for (size_t i = 0; i < CamWindows.size(); ++i) {
    if (!CamWindows[i]) CreateCamWindow(int(i), CamWindows[i]);
  }
  // The server starts after the cameras, since it takes each slot's engine when it starts.
  StartWebServer();
  if (AutoStart) btnStartRecordClick();
  // The scheduler follows the checkbox as read from the settings.
  EnableMainClock(cAutoStartStop->isChecked());
}

void TfrmMaster::closeEvent(QCloseEvent* event) {
  event->accept();
  // Quitting on the last closed window is off, so this is what ends the program.
  TerminateApplication();  // closing the master window ends the program
}

void TfrmMaster::FormDestroy() {
  // Written before the log file is closed, so it is the last line of log.txt.
  Log("Program closed", false);
  fLogFile.reset();
  MainClock->stop();
  StopWebServer();
  if (MySocket) {
    MySocket->Close();
    MySocket.reset();
  }
  MyHolidays.reset();
  MyPrp.reset();
  mmoLog->clear();
  // Released last, so a restarted instance waiting for the lock starts only after this shutdown's
  // work is done.
  TheMutex.Release();
}

void TfrmMaster::Log(const QString& line, bool notimestamp) {
  // Lines are dropped when logging is off or the text is empty; each stored line ends in CR LF.
  if (!fLogFile || line.isEmpty()) return;
  const QString text =
      notimestamp ? line : TimestampText(QDateTime::currentDateTime()) + " - " + line;
  fLogFile->Write(text + "\r\n");
}

void TfrmMaster::AddMemoLine(const QString& text) {
  mmoLog->AddLineOnTop(TimestampText(QDateTime::currentDateTime()) + " - " + text, kMemoMaxLines);
}

QStringList TfrmMaster::MemoLines() const {
  return mmoLog->Lines();
}

void TfrmMaster::btnSaveSettingsClick() {
  // The guard covers a start that ended before ReadSettings created the document.
  if (!MyPrp) return;  // the start-up gave up before the settings were read
  // Only slots below GlbCamCount are saved, so no "cam" element is written for a slot past the
  // configured count.
  for (size_t i = 0; i < CamWindows.size() && int(i) < GlbCamCount; ++i) {
    if (CamWindows[i]) SaveCamWindow(int(i), *CamWindows[i]);
  }
  TXmlNode main = MyPrp->Root().NodeFindOrCreate(key::kMain);
  main.WriteInteger(key::kLeft, x());
  main.WriteInteger(key::kTop, y());
  main.WriteInteger(key::kWidth, OuterSize(this).width());
  main.WriteInteger(key::kHeight, OuterSize(this).height());
  main.WriteBool(key::kAutoStartStop, cAutoStartStop->isChecked());
  // All camera and window values are first written into the document, then the file is saved once;
  // a failure leaves the file untouched and only shows a warning.
  if (MyPrp->SaveToFile(MyPrpPath)) {
    ShowMessage(this, TMessageKind::Information, "Settings were saved.");
  } else {
    ShowMessage(this, TMessageKind::Warning, "Settings could not be saved!");
  }
}

void TfrmMaster::bClearLogClick() {
  mmoLog->clear();
}

void TfrmMaster::cAutoStartStopClick() {
  EnableMainClock(cAutoStartStop->isChecked());
}

void TfrmMaster::EnableMainClock(bool enabled) {
  // Starting the clock is all the scheduler needs: each tick restarts it only while the checkbox
  // stays checked.
  if (enabled)
    MainClock->start();
  else
    MainClock->stop();
}

}  // namespace korvana
