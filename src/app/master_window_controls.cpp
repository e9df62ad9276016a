// The master window's controls at their design places.
#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "app/master_window.h"
#include "ui/anchored_panel.h"
#include "ui/memo_view.h"

namespace korvana {
namespace {

// The panel is built with this same size, so every design rectangle below is given against 630 x
// 181.
constexpr QSize kClientSize(630, 181);
constexpr QPoint kDesignPosition(206, 166);
// The outer minimum of 300 x 210 less a typical window frame.
constexpr QSize kMinimumClientSize(292, 181);
// Bottom-anchored controls keep their distance from the lower edge as the window grows, so the
// bottom row stays under the log.
constexpr unsigned akLeftBottom = akLeft | akBottom;
constexpr unsigned akRightBottom = akRight | akBottom;

}  // namespace

void TfrmMaster::CreateControls() {
  setWindowTitle("Master component");
  move(kDesignPosition);
  resize(kClientSize);
  setMinimumSize(kMinimumClientSize);

  AdvPanel1 = new TAnchoredPanel(kClientSize, this);
  setCentralWidget(AdvPanel1);
  // Creates a push button, puts it at its design rectangle with the given anchors, and returns the
  // button so it can be stored in its member.
  auto button = [this](const char* text, QRect rect, unsigned anchors) {
    return AdvPanel1->Place(new QPushButton(text), rect, anchors);
  };
  btnStartMaster = button("Start Preview", {8, 6, 81, 19}, akTopLeft);
  btnStopMaster = button("Stop Preview", {8, 31, 81, 19}, akTopLeft);
  // The ampersand makes Alt+S the button's shortcut, and the label shows "Save Settings".
  btnSaveSettings = button("&Save Settings", {8, 153, 81, 19}, akLeftBottom);
  btnStartRecord = button("Start Record", {8, 62, 81, 19}, akTopLeft);
  btnSplitRecord = button("Split Record", {8, 86, 81, 19}, akTopLeft);
  btnStopRecord = button("Stop Record", {8, 111, 81, 19}, akTopLeft);

  cAutoStartStop =
      AdvPanel1->Place(new QCheckBox("Auto Start/Stop"), {104, 154, 105, 20}, akLeftBottom);
  cAutoStartStop->setLayoutDirection(Qt::RightToLeft);  // text left of the box

  Label1 = AdvPanel1->Place(new QLabel("Run until:"), {215, 155, 46, 13}, akLeftBottom);
  Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  Label1->setAttribute(Qt::WA_TranslucentBackground);
  AdvPanel1->FitLabel(Label1);

  RunUntil = AdvPanel1->Place(new QDateEdit, {267, 153, 90, 21}, akLeftBottom);
  RunUntil->setCalendarPopup(true);

  // Restart is created, connected and put in the tab order like the others, but starts hidden; a
  // hidden widget takes no focus.
  bRestart = button("Restart", {505, 153, 57, 19}, akRightBottom);
  bRestart->hide();
  bClearLog = button("Clear Log", {568, 153, 57, 19}, akRightBottom);

  // The log alone is anchored on all four sides, so it takes up whatever the window gains in width
  // and height.
  mmoLog = AdvPanel1->Place(new TMemoView("mmoLog"), {104, 8, 521, 132}, akAll);

  // The tab order differs from the order of creation: Stop Record comes before Split Record, and
  // Clear Log before the date.
  QWidget* const tabOrder[] = {btnStartMaster, btnStopMaster,  btnSaveSettings, btnStartRecord,
                               btnStopRecord,  btnSplitRecord, cAutoStartStop,  bClearLog,
                               RunUntil,       mmoLog,         bRestart};
  // Chains each neighbouring pair: eleven widgets give ten setTabOrder calls.
  for (size_t i = 1; i < std::size(tabOrder); ++i) {
    setTabOrder(tabOrder[i - 1], tabOrder[i]);
  }

  // Created with a 1000 ms interval but not started here, so MainClockTimer runs once a second
  // only after the timer is started.
  MainClock = new QTimer(this);
  MainClock->setInterval(1000);

  connect(MainClock, &QTimer::timeout, this, &TfrmMaster::MainClockTimer);
  connect(btnStartMaster, &QPushButton::clicked, this, &TfrmMaster::btnStartMasterClick);
  connect(btnStopMaster, &QPushButton::clicked, this, &TfrmMaster::btnStopMasterClick);
  connect(btnStartRecord, &QPushButton::clicked, this, &TfrmMaster::btnStartRecordClick);
  connect(btnStopRecord, &QPushButton::clicked, this, &TfrmMaster::btnStopRecordClick);
  connect(btnSplitRecord, &QPushButton::clicked, this, &TfrmMaster::btnSplitRecordClick);
  connect(bRestart, &QPushButton::clicked, this, &TfrmMaster::bRestartClick);
  connect(btnSaveSettings, &QPushButton::clicked, this, &TfrmMaster::btnSaveSettingsClick);
  connect(bClearLog, &QPushButton::clicked, this, &TfrmMaster::bClearLogClick);
  // QCheckBox::clicked comes from the user only, so setting the box from code does not call the
  // handler.
  connect(cAutoStartStop, &QCheckBox::clicked, this, &TfrmMaster::cAutoStartStopClick);
}

}  // namespace korvana
