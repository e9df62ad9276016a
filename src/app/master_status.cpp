// The health line for an outside watchdog: whether the program only answers or really records.
#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <exception>

#include "app/master_window.h"
#include "camera/webcam_window.h"
#include "capture/engine/capture_engine.h"
#include "schedule/holidays.h"

namespace korvana {
namespace {

QString CameraState(const TCaptureEngine& engine) {
  switch (engine.CurrentState()) {
    case cs_Preview:
      return "preview";
    case cs_Recording:
      if (engine.IsRecordingPaused()) return "paused";
      return engine.RecordingStarted() ? "recording" : "held";
    default:
      return "down";
  }
}

QJsonObject CameraStatus(TFrmWebcam& window) {
  TCaptureEngine& engine = window.Engine();
  const bool recording = engine.CurrentState() == cs_Recording;
  const std::optional<qint64> free = engine.StorageFreeBytes();
  return {
      {"caption", window.windowTitle()},
      {"state", CameraState(engine)},
      {"frames10s", engine.FramesInLast10Seconds()},
      {"file", recording ? QJsonValue(engine.RecordingFileName()) : QJsonValue()},
      {"freemb", free ? QJsonValue(*free / (1024 * 1024)) : QJsonValue()},
  };
}

}  // namespace

// The calendar knows no Easter outside its years; a clock that far off is no holiday here, and
// the scheduler's own tick reports it.
bool TfrmMaster::HolidayForStatus() const {
  try {
    return MyHolidays && MyHolidays->isHoliday(0);
  } catch (const std::exception&) {
    return false;
  }
}

// The web pages add each camera's number and its motion circle to the same fields.
QJsonObject TfrmMaster::StatusObject(bool forWeb) {
  QJsonArray cameras;
  for (size_t i = 0; i < CamWindows.size(); ++i) {
    if (!CamWindows[i]) continue;
    QJsonObject camera = CameraStatus(*CamWindows[i]);
    if (forWeb) {
      camera["camera"] = int(i);
      camera["motion"] = CamWindows[i]->MotionShown();
    }
    cameras.append(camera);
  }
  return {
      {"running", Running},
      {"scheduler", cAutoStartStop->isChecked() ? "on" : "off"},
      {"holiday", HolidayForStatus()},
      {"cameras", cameras},
  };
}

QByteArray TfrmMaster::StatusLine() {
  return QJsonDocument(StatusObject(false)).toJson(QJsonDocument::Compact);
}

QByteArray TfrmMaster::WebStatus() {
  return QJsonDocument(StatusObject(true)).toJson(QJsonDocument::Compact);
}

}  // namespace korvana
