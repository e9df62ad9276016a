// The action methods, their preconditions and the task commands they send.
#include <algorithm>

#include "capture/engine/capture_engine.h"

namespace korvana {
namespace {

bool Contains(std::initializer_list<TCurrentState> set, TCurrentState state) {
  return std::find(set.begin(), set.end(), state) != set.end();
}

}  // namespace

bool TCaptureEngine::CheckCommandAllowed(TWMTask task, std::initializer_list<TCurrentState> allowed,
                                         bool deviceRequired, int level) {
  const TCurrentState state = FGraphType;
  const bool graphOfDevice = state == cs_Preview || state == cs_Recording || FDiscovering;
  const bool previewOrRecordingAllowed =
      Contains(allowed, cs_Preview) || Contains(allowed, cs_Recording);
  bool refused = false;
  // Every check runs, so one call can log several lines.
  refused |= LogMessage(deviceRequired && graphOfDevice && previewOrRecordingAllowed &&
                            FVideoDevice == -1,
                        level, 0, "no video device selected", e_no_device_selected);
  refused |= LogMessage(state == cs_Recording && !Contains(allowed, cs_Recording), level, 0,
                        "invoke StopRecording first.", e_stop_recording_first);
  refused |= LogMessage(state == cs_Reencoding && !Contains(allowed, cs_Reencoding), level, 0,
                        "Stop reencoding first.", e_reencoding);
  refused |= LogMessage(state == cs_Playback && !Contains(allowed, cs_Playback), level, 0,
                        "Close player first.", e_stop_player_first);
  refused |= LogMessage(state == cs_Preview && !Contains(allowed, cs_Preview), level, 0,
                        "Stop preview first.", e_stop_preview_first);
  refused |= LogMessage(state == cs_Down && allowed.size() == 1 && *allowed.begin() == cs_Preview,
                        level, 0, "Start preview first.", e_start_preview_first);
  if (task == WMStartRecording || task == WMStartAudioRecording) {
    refused |= LogMessage(state == cs_Recording, ll_Error, 0,
                          "already recording to " + FRealRecordingFileName, e_stop_recording_first);
  }
  return !refused;
}

void TCaptureEngine::EndWaits() {
  FRestartWhenRoom = false;
  FResumeOnReturn = cs_Down;
  FNetworkRetry.stop();
  FRetries = {};
}

bool TCaptureEngine::StartPreview() {
  EndWaits();
  return RequestStart(cs_Preview);
}

bool TCaptureEngine::StartRecording() {
  EndWaits();
  return RequestStart(cs_Recording);
}

bool TCaptureEngine::RequestStart(TCurrentState kind) {
  try {
    const bool preview = kind == cs_Preview;
    const TWMTask task = preview ? WMStartPreview : WMStartRecording;
    if (!CheckCommandAllowed(task, {cs_Down, cs_Preview, cs_Playback}, preview, ll_Error)) {
      return false;
    }
    if (!preview) MakeRoomToRecord();
    return SendTask(task, false) != 0;
  } catch (...) {
    return false;
  }
}

void TCaptureEngine::StopPreview() {
  try {
    EndWaits();
    if (CheckCommandAllowed(WMStopGraph, {cs_Preview}, false, ll_Error)) SendTask(WMStopGraph, false);
    // A loss still queued was handled by the stop's task: it neither plans a retry nor counts
    // as a failed preview.
    EndWaits();
    FLastPreviewFailed = false;
  } catch (...) {
  }
}

void TCaptureEngine::StopRecording() {
  try {
    EndWaits();
    if (LogMessage(FGraphType != cs_Recording, ll_Error, 0,
                   "not recording, invoke StartRecording first.", e_not_recording)) {
      return;
    }
    SendTask(WMStopGraph, false);
    // The task first handles what is queued: a loss among it planned a retry, which this stop
    // ends, as the user asked.
    EndWaits();
  } catch (...) {
  }
}

qintptr TCaptureEngine::SendTask(TWMTask task, bool asynchronous) {
  if (!FDestroying) PumpMessages();
  const qintptr result =
      NotifyEngineEvent(WM_ProcessTaskCommand, task, asynchronous ? nm_Post : nm_Send);
  if (!asynchronous) PumpMessages();
  // Streaming threads send tasks too; the repetition walks other engines on the main thread.
  if (OnMainThread() && IsSynchronizedAs(sr_Master)) RepeatSynchronizedTask(task);
  return result;
}

void TCaptureEngine::RunTask(TWMTask task) {
  if (FDestroying) return;
  switch (task) {
    case WMStartPreview:
      StartGraphTask(cs_Preview);
      break;
    case WMStartRecording:
      StartGraphTask(cs_Recording);
      ArmStorageCheck();
      break;
    case WMRefreshPreview:
      if (FGraphType == cs_Preview) StartGraphTask(cs_Preview);
      break;
    case WMStopGraph:
      StopGraph(true, false);
      break;
    case WMDeviceLost: {
      // One loss can be told twice (an error and the end of the stream): the second finds the
      // graph down and must not end the wait the first began.
      const TCurrentState was = FGraphType;
      if (was != cs_Preview && was != cs_Recording) break;
      FResumeOnReturn = was;
      // A network camera that never gave a picture since its start was not lost: it is retried
      // with the reason written once, not announced as a loss at every attempt.
      const bool announce = !UsesNetworkCamera() || NetworkHadPicture();
      if (StopGraph(false, announce))
        FLastPreviewFailed = true;
      else FResumeOnReturn = cs_Down;
      if (UsesNetworkCamera()) ScheduleNetworkRetry();
      break;
    }
    case WMNotifyGraphError:
      LogMessage(true, ll_Error, 0, "graph error", e_graph_error);
      StopGraph(true, false);
      break;
    case WMNotifyDiskFull:
      StopAsDiskFull();
      break;
    case WMNotifyOutOfMemory:
      LogMessage(true, ll_Error, 0, "OUT OF MEMORY!", e_out_of_memory);
      StopGraph(true, false);
      break;
    case WMResumeRecording:
      ResumeRecording();
      break;
    case WMGenerateNewRecordingFile:
      GenerateNewRecordingFile();
      break;
    case WMPauseRecording:
      PauseRecording();
      break;
    case WMShowDisplays:
      ShowDisplays();
      break;
    default:
      break;
  }
}

void TCaptureEngine::StartGraphTask(TCurrentState kind) { RestartGraph(kind, rgt_Normal); }

void TCaptureEngine::SettingChanged(unsigned scopes) {
  if (FGraphType == cs_Down) return;
  if (scopes == 0) scopes = ss_Preview | ss_Recording | ss_Player;
  if (FGraphType == cs_Preview && FAutoRefreshPreview) {
    SendTask(WMRefreshPreview, true);
    return;
  }
  struct TNotice {
    TCurrentState State;
    TSettingScope Scope;
    const char* InScope;
    const char* OutOfScope;
  };
  static const TNotice kNotices[] = {
      {cs_Preview, ss_Preview, "restart the preview to apply the changes",
       "preview not concerned by this setting"},
      {cs_Recording, ss_Recording, "restart the recording to apply the changes",
       "recording not concerned by this setting"},
      {cs_Playback, ss_Player, "reopen the player to apply the changes",
       "player not concerned by this setting"},
  };
  for (const TNotice& notice : kNotices) {
    if (notice.State != FGraphType) continue;
    LogMessage(true, ll_Info, 0, (scopes & notice.Scope) ? notice.InScope : notice.OutOfScope,
               e_graph_must_be_restarted);
  }
}

}  // namespace korvana
