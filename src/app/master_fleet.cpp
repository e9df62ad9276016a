// The fleet commands: the master window's buttons that act on every camera in camera order,
// and the restart of the whole program.
#include <QCoreApplication>
#include <QDir>
#include <QProcess>

#include "app/master_window.h"
#include "app/message_waits.h"
#include "camera/webcam_window.h"
#include "capture/engine/capture_engine.h"

namespace korvana {

template <class F>
void TfrmMaster::ForEachCamera(F action) {
  for (const std::unique_ptr<TFrmWebcam>& window : CamWindows) {
    if (window) action(window->Engine());
  }
}

void TfrmMaster::btnStartMasterClick() {
  ForEachCamera([](TCaptureEngine& engine) { engine.SetSynchronized(true); });
  ForEachCamera([](TCaptureEngine& engine) { engine.StartPreview(); });
}

void TfrmMaster::btnStopMasterClick() {
  ForEachCamera([](TCaptureEngine& engine) { engine.StopPreview(); });
}

void TfrmMaster::btnStartRecordClick() {
  ForEachCamera([](TCaptureEngine& engine) { engine.SetSynchronized(true); });
  bool ok = true;
  ForEachCamera([&ok](TCaptureEngine& engine) {
    if (ok) ok = engine.StartRecording();
  });
  if (ok) {
    Running = true;
    AddMemoLine("---> Running!");
    return;
  }
  btnStopRecordClick();
  AddMemoLine("Error during start of recording");
}

void TfrmMaster::btnStopRecordClick() {
  Running = false;
  AddMemoLine("---> Stopped!");
  ForEachCamera([](TCaptureEngine& engine) { engine.StopRecording(); });
  if (AutoRestart) RestartProgram();
}

void TfrmMaster::btnSplitRecordClick() {
  ForEachCamera([](TCaptureEngine& engine) { engine.RecordToNewFileNow("", false); });
}

void TfrmMaster::bRestartClick() {
  RestartProgram();
}

// A new instance of this program, with no arguments, in this environment and folder; it waits
// for this one to release the single-instance lock as it closes normally.
void TfrmMaster::RestartProgram() {
  const QString program = FOptions.RestartExecutable.isEmpty()
                              ? QCoreApplication::applicationFilePath()
                              : FOptions.RestartExecutable;
  if (!QProcess::startDetached(program, {}, QDir::currentPath())) {
    Log("Restart Failed!", false);
    return;
  }
  TerminateApplication();
}

}  // namespace korvana
