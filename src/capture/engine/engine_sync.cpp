// Synchronized start: the paused build with a hidden display, and what a synchronized
// master's tasks do to the other grabbers of the process. Main thread only.
#include "capture/engine/capture_engine.h"
#include "capture/graph/graph_wrapper.h"
#include "capture/devices/sync_manager.h"

namespace korvana {
namespace {

// Player tasks a slave follows by pausing its own player.
TWMTask SlaveTaskOf(TWMTask task) {
  switch (task) {
    case WMStopPlayer:
    case WMRunPlayerBackwards:
    case WMRewindPlayer:
    case WMFastForwardPlayer:
    case WMStartPlayByStep:
      return WMPausePlayer;
    default:
      return task;
  }
}

}  // namespace

bool TCaptureEngine::IsSynchronizedAs(TSynchronizationRole role) const {
  return FSettings.FSynchronized && FSynchronizationRole == role;
}

// The graph's stream position: the time of the latest frame.
int64_t TCaptureEngine::CurrentPosition() const {
  return FCurrentGraphData.RealFrameTime;
}

void TCaptureEngine::SetSynchronized(bool value) {
  if (value == FSettings.FSynchronized) return;
  FSettings.FSynchronized = value;
  if (!value) return;
  try {
    for (TCaptureEngine* other : TSyncManager::Instance().Grabbers()) {
      if (other == this || other->Destroying()) continue;
      if (IsSynchronizedAs(sr_Master) && other->IsSynchronizedAs(sr_Slave)) {
        other->FSynchonizedSlaveLastPositionSet = CurrentPosition() - other->CurrentPosition();
      } else if (IsSynchronizedAs(sr_Slave) && other->IsSynchronizedAs(sr_Master)) {
        FSynchonizedSlaveLastPositionSet = other->CurrentPosition() - CurrentPosition();
      }
    }
  } catch (...) {
    LogMessage(true, ll_Trace, 0, "Synchronized", e_failed);
  }
}

bool TCaptureEngine::StartSynchronized() const {
  if (!IsSynchronizedAs(sr_Master)) return false;
  for (TCaptureEngine* grabber : TSyncManager::Instance().Grabbers()) {
    if (!grabber->Destroying() && grabber->Synchronized()) return true;
  }
  return false;
}

// After a synchronized master's task: the slaves get it too, and a start shows every
// display (and runs every preview graph) of the process.
void TCaptureEngine::RepeatSynchronizedTask(TWMTask task) {
  try {
    const std::vector<TCaptureEngine*> grabbers = TSyncManager::Instance().Grabbers();
    for (TCaptureEngine* slave : grabbers) {
      if (slave == this || slave->Destroying() || !slave->IsSynchronizedAs(sr_Slave)) continue;
      slave->SendTask(SlaveTaskOf(task), false);
    }
    if (task != WMStartPreview && task != WMStartRecording && task != WMOpenPlayer) return;
    for (TCaptureEngine* grabber : grabbers) {
      if (grabber->Destroying()) continue;
      grabber->NotifyEngineEvent(WM_ProcessTaskCommand, WMShowDisplays, nm_Post);
      if (task == WMStartPreview) grabber->ChangeGraphState(gs_Running);
    }
  } catch (...) {
    LogMessage(true, ll_Trace, 0, "synchronized task", e_failed);
  }
}

void TCaptureEngine::ShowDisplays() {
  if (FDisplayShown || Destroying() || !EngineInitialized() || !FGraph || !FGraph->Exists() ||
      FPerforming.IsBusy(pf_ClearGraph) || FPerforming.IsBusy(pf_StopGraph)) {
    return;
  }
  FDisplayShown = true;
  emit PreviewFrameReady();  // the panel repaints with the video
}

}  // namespace korvana
