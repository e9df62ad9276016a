/*
 * Plain enumerations shared across the engine. Their numeric values follow declaration order from
 * 0 unless set, so anything that keeps these numbers depends on that order. The two lists that end
 * in a count entry are checked against a fixed size at compile time.
 */
#pragma once
// The engine's enumerations: states, event kinds, task commands, dialogs and the values of
// its enumerated properties. The order of every list is fixed.

namespace korvana {

enum TCurrentState { cs_Down, cs_Preview, cs_Recording, cs_Playback, cs_Reencoding };
enum TGraphState { gs_Stopped, gs_Paused, gs_Running };

enum TEventMsg {
  WM_FGGraphRunning,
  WM_GraphRunning,
  WM_EventLog,
  WM_MediaEventExNotify,
  WM_TCGProcess,
  WM_EventPlayerUpdateTrackbarPosition0,
  WM_EventFromBitmaps,
  WM_EventPlayerStateChanged,
  WM_EventAuthenticationNeeded,
  WM_EventProcessWMCBStatus,
  WM_EventDVDiscontinuity,
  WM_ProcessVU,
  WM_ProcessTaskCommand,
  WM_CaptureFrame,
  WM_DVCommandCompleted,
  WM_EventReencodingProgress,
  WM_EventFrameProgressFromExtTransport,
  WM_EventPlayerEndOfStream,
  WM_EventBacktimedFramesCountReached,
  WM_DeviceArrival,
  WM_DeviceRemoval,
  WM_ResizeWindow,
  WM_EventDeviceChange,
  WM_EventPlayerStartBuffering,
  WM_EventPlayerEndBuffering,
  WM_EventOnDiskFull,
  // Not an event: it equals the number of entries before it, so it can serve as an array size.
  kEventMsgCount
};
// Adding or removing an event without changing 26 here stops the build.
static_assert(kEventMsgCount == 26);

// Commands handed to the engine's task handling, from device loss to player control; WMNone and
// WMDummy sit last, just before the count.
enum TWMTask {
  WMDeviceLost,
  WMStartPreview,
  WMRefreshPreview,
  WMStartRecording,
  WMStartAudioRecording,
  WMStartAudioRendering,
  WMStartReencoding,
  WMOpenPlayer,
  WMOpenDVD,
  WMClosePlayer,
  WMStopGraph,
  WMEndOfAllowedReentry,
  WMNotifyGraphError,
  WMNotifyDiskFull,
  WMNotifyOutOfMemory,
  WMResumeRecording,
  WMSetStartStopPositions,
  WMNotifyEndOfStream,
  WMNotifyEndOfPlaylist,
  WMShowDisplays,
  WMChangePlayerSpeedRatio,
  WMDummyProcessOpenProgress,
  WMGenerateNewRecordingFile,
  WMRunPlayerBackwards,
  WMRewindPlayer,
  WMRunPlayer,
  WMFastForwardPlayer,
  WMStopPlayer,
  WMPausePlayer,
  WMPauseRecording,
  WMStartPlayByStep,
  WMProcessStartTVAutoScan,
  WMProcessPlayerPosition,
  WMProcessPlayerPositionUpd,
  WMPausePreview,
  WMResumePreview,
  WMNone,
  WMDummy,
  kWMTaskCount
};
// Same guard as for the events: 38 commands, the count not included.
static_assert(kWMTaskCount == 38);

enum TSynchronizationRole { sr_Master, sr_Slave };

enum TDialog {
  dlg_VideoDevice,
  dlg_VideoCompressor,
  dlg_AudioCompressor,
  dlg_StreamConfig,
  dlg_VfwFormat,
  dlg_VfwSource,
  dlg_vfwDisplay,
  dlg_VideoCrossbar,
  dlg_AudioCrossbar,
  dlg_TVTuner,
  dlg_TVAudio,
  dlg_AudioDevice,
  dlg_NetShowConfig,
  dlg_DScaler,
  dlg_Multiplexer,
  // dlg_None is the last entry, at 15, after the fifteen dialog kinds.
  dlg_None
};

enum TRestartGraphType { rgt_Normal, rgt_VideoCompressorDialog };

enum TAutoFileName { fn_Sequential, fn_DateTime, fn_Counter };
enum TCompressionMode { cm_NoCompression, cm_CompressOnTheFly, cm_CompressAfterRecording };
enum TVideoRenderer {
  // vr_AutoSelect is 0, the value a zero-initialized TVideoRenderer gets.
  vr_AutoSelect,
  vr_StandardRenderer,
  vr_OverlayRenderer,
  vr_VMR7,
  vr_VMR9,
  vr_EVR,
  vr_RecordingPriority,
  vr_None
};
enum TAspectRatio { ar_Stretch, ar_Box, ar_NoResize };
enum TFrameGrabber { fg_BothStreams, fg_PreviewStream, fg_CaptureStream, fg_Disabled };

// Which graphs a setting change concerns; empty means all.
enum TSettingScope : unsigned { ss_Preview = 1, ss_Recording = 2, ss_Player = 4 };

// How NotifyEngineEvent delivers: send and wait, post, send with a 500 ms time-out.
enum TNotifyMode { nm_Send = 0, nm_Post = 1, nm_SendWithTimeout = 2 };

}  // namespace korvana
