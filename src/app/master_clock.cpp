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
  RunDailyCleanup();
  if (MinFreeMb > 0) {
    for (const std::unique_ptr<TFrmWebcam>& window : CamWindows) {
      if (window) window->KeepFreeSpace(MinFreeMb, KeepDays);
    }
  }
  if (const std::optional<TProcessMemory> memory = ReadProcessMemory()) {
    Log(MemoryLine(*memory), false);
  }
}

// Once a day for every camera; a camera whose folder could not be listed to its end (a network
// drive away, a failing disk) is tried again at every tick of that day, the others not.
void TfrmMaster::RunDailyCleanup() {
  if (KeepDays == 0) return;
  const unsigned day = unsigned(WholeDays(ToDateTime(Now())));
  if (day != LastDay) {
    LastDay = day;
    FCleanupPending.clear();
    FCleanupFailureTold.clear();
    for (size_t i = 0; i < CamWindows.size(); ++i) FCleanupPending.insert(i);
  }
  for (auto camera = FCleanupPending.begin(); camera != FCleanupPending.end();) {
    TFrmWebcam* window = *camera < CamWindows.size() ? CamWindows[*camera].get() : nullptr;
    const QString failure = window ? window->CleanFiles(KeepDays) : QString();
    if (failure.isEmpty()) {
      camera = FCleanupPending.erase(camera);
      continue;
    }
    if (FCleanupFailureTold.insert(*camera).second) {
      const QString line =
          QString("Cleanup of %1: the folder could not be listed (%2), tried again")
              .arg(window->windowTitle(), failure);
      AddMemoLine(line);
      Log(line, false);
    }
    ++camera;
  }
}

}  // namespace korvana
