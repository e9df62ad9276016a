#pragma once
// The master window: single-instance start, settings, log file, watchdog and calendar set-up,
// the fleet buttons, the on-screen log and the orderly shutdown.

#include <QDateTime>
#include <QJsonObject>
#include <QMainWindow>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "app/instance_lock.h"
#include "schedule/date_time.h"
#include "web/web_settings.h"

class QCheckBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QTimer;

namespace korvana {

class TAnchoredPanel;
class TMemoView;
class TFrmWebcam;
class THoliDays;
class TLogFile;
class TWatchdogResponder;
class TWebServer;
class TXmlDocument;
class TXmlNode;

struct TMasterOptions {
  QString HomeFolder;  // holds settings.xml and log.txt
  QString LockPath = TInstanceLock::DefaultPath();
  TSleepFn Sleep;  // message-pumping wait; the real one when empty
  TAcquireTimings Timings;
  // "Now" for the scheduler, the calendar and the cleanup; the real clock when empty.
  std::function<QDateTime()> Now;
  // What a restart starts; this program's own executable when empty.
  QString RestartExecutable;
  // A settings file that fails to load is reported in a box that closes by itself, so an
  // unattended start goes on.
  std::chrono::milliseconds LoadErrorCloseAfter{60000};
};

class TfrmMaster : public QMainWindow {
  Q_OBJECT
 public:
  explicit TfrmMaster(TMasterOptions options, QWidget* parent = nullptr);
  ~TfrmMaster() override;

  // Writes one line to log.txt (with the timestamp unless notimestamp); no-op without a file.
  void Log(const QString& line, bool notimestamp);
  // Inserts timestamp + " - " + text as the newest (top) line of the on-screen log; beyond
  // kMemoMaxLines the oldest (bottom) line goes.
  void AddMemoLine(const QString& text);
  static constexpr int kMemoMaxLines = 10000;
  QStringList MemoLines() const;
  // The watchdog's status answer: one line of JSON (master_status.cpp).
  QByteArray StatusLine();
  bool HolidayForStatus() const;

  int GlbCamCount = 0;
  QString MyPrpPath;
  std::unique_ptr<TXmlDocument> MyPrp;
  // Index = camera number; an empty entry holds no window. Destroyed after the master's
  // own shutdown, as the application destroys them.
  std::vector<std::unique_ptr<TFrmWebcam>> CamWindows;

  // Read by the scheduler and the fleet commands.
  bool Running = false;
  bool AutoStart = false;
  bool AutoRestart = false;
  TDateTime ontime = 0;
  TDateTime offtime = 0;
  unsigned LastDay = 0;
  // Cameras whose cleanup of LastDay has yet to list their folder to its end.
  std::set<size_t> FCleanupPending;
  std::set<size_t> FCleanupFailureTold;  // one line a day for a camera whose folder fails
  unsigned KeepDays = 0;
  qint64 MinFreeMb = 0;  // free megabytes each camera's drive keeps by deleting old recordings
  THoliDays* Holidays() const { return MyHolidays.get(); }
  TWatchdogResponder* Watchdog() const { return MySocket.get(); }
  TWebServer* Web() const { return MyWeb.get(); }
  // The web pages' status: the watchdog's line with each camera's number and motion circle.
  QByteArray WebStatus();
  bool HoldsInstanceLock() const { return TheMutex.IsHeld(); }
  // How the single-instance wait ended, and why the lock file could not be used (Unlocked).
  TAcquireResult InstanceStart() const { return FInstanceStart; }
  QString InstanceLockError() const { return TheMutex.ErrorText(); }

  // Controls, named as operators and tests know them.
  TAnchoredPanel* AdvPanel1 = nullptr;
  QPushButton* btnStartMaster = nullptr;
  QPushButton* btnStopMaster = nullptr;
  QPushButton* btnSaveSettings = nullptr;
  QPushButton* btnStartRecord = nullptr;
  QPushButton* btnSplitRecord = nullptr;
  QPushButton* btnStopRecord = nullptr;
  QCheckBox* cAutoStartStop = nullptr;
  QLabel* Label1 = nullptr;
  QDateEdit* RunUntil = nullptr;
  QPushButton* bRestart = nullptr;
  QPushButton* bClearLog = nullptr;
  TMemoView* mmoLog = nullptr;
  QTimer* MainClock = nullptr;

  void btnSaveSettingsClick();
  void bClearLogClick();
  void cAutoStartStopClick();
  // Fleet commands (master_fleet.cpp): every camera in camera order.
  void btnStartMasterClick();
  void btnStopMasterClick();
  void btnStartRecordClick();
  void btnStopRecordClick();
  void btnSplitRecordClick();
  void bRestartClick();
  // One scheduler tick (master_clock.cpp).
  void MainClockTimer();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateControls();
  void FormCreate();
  void ReadSettings();
  void RestrictFilesWithPassword();
  TDateTime ReadTimeSetting(const TXmlNode& main, const char* name, const char* defaultText,
                            TDateTime fallback);
  void FormShow();
  void FormDestroy();
  double ReadPreMotion(const TXmlNode& node, int index);
  void CreateCamWindow(int index, std::unique_ptr<TFrmWebcam>& window);
  void SaveCamWindow(int index, TFrmWebcam& window);
  void EnableMainClock(bool enabled);
  void RunSchedulerTick();
  void RunDailyCleanup();
  void RestartProgram();
  QDateTime Now() const;
  template <class F>
  void ForEachCamera(F action);
  int ReadDimension(int fallback, const TXmlNode& node, const QString& key) const;
  // The web server (master_web.cpp): read with the settings, started once the cameras are.
  void ReadWebSettings(const TXmlNode& main);
  QJsonObject StatusObject(bool forWeb);
  void StartWebServer();
  void PublishWebState();
  void StopWebServer();

  TMasterOptions FOptions;
  TInstanceLock TheMutex;
  TAcquireResult FInstanceStart = TAcquireResult::Cancelled;
  std::unique_ptr<TLogFile> fLogFile;
  std::unique_ptr<THoliDays> MyHolidays;
  std::unique_ptr<TWatchdogResponder> MySocket;
  TWebSettings FWebSettings;
  std::unique_ptr<TWebServer> MyWeb;
  QTimer* FWebPublish = nullptr;
};

}  // namespace korvana
