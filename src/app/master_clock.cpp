// The scheduler: one tick a second while "Auto Start/Stop" is checked keeps the recording
// inside the daily window and on holidays, runs the daily cleanup and logs the memory use.
#include <QCheckBox>
#include <QTimer>
#include <exception>

#include "app/master_window.h"
#include "camera/webcam_window.h"
#include "schedule/holidays.h"
#include "schedule/scheduler_rules.h"

namespace korvana {

QDateTime TfrmMaster::Now() const {
  return FOptions.Now ? FOptions.Now() : QDateTime::currentDateTime();
}

// A tick protects itself: whatever goes wrong inside is logged, and the next tick still comes,
// so the scheduler never stops unnoticed.
void TfrmMaster::MainClockTimer() {
  MainClock->stop();
  QString failure;
  try {
    RunSchedulerTick();
  } catch (const std::exception& error) {
    failure = QString::fromLocal8Bit(error.what());
  } catch (...) {
    failure = "unknown error";
  }
  if (!failure.isEmpty()) {
    AddMemoLine("Scheduler error: " + failure);
    Log("Scheduler error: " + failure, false);
  }
  // Unchecked while the tick ran (its commands let clicks through): the scheduler stays off.
  if (cAutoStartStop->isChecked()) MainClock->start();
}

void TfrmMaster::RunSchedulerTick() {
  const QDateTime now = Now();
  const double t = TimeOf(ToDateTime(now));
  const bool holiday = MyHolidays && MyHolidays->isHoliday(0);
  const bool inside = InsideDailyWindow(t, ontime, offtime);
  if (Running) {
    if (!holiday && !inside) btnStopRecordClick();
  } else if (holiday || inside) {
    btnStartRecordClick();
  }
  const unsigned day = unsigned(WholeDays(ToDateTime(Now())));
  if (KeepDays > 0 && day != LastDay) {
    LastDay = day;
    for (const std::unique_ptr<TFrmWebcam>& window : CamWindows) {
      if (window) window->CleanFiles(KeepDays);
    }
  }
  if (MinFreeMb > 0) {
    for (const std::unique_ptr<TFrmWebcam>& window : CamWindows) {
      if (window) window->KeepFreeSpace(MinFreeMb, KeepDays);
    }
  }
  if (const std::optional<TProcessMemory> memory = ReadProcessMemory()) {
    Log(MemoryLine(*memory), false);
  }
}

}  // namespace korvana
