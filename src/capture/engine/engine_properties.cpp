// Property setters with their value rules.
#include "capture/engine/capture_engine.h"

namespace korvana {

void TCaptureEngine::SetStoragePath(const QString& value) {
  // The trimmed value is compared with the stored trimmed path, so " /rec " after "/rec" is no
  // change; RecordingFiles() builds its file namer on first use if none exists yet.
  if (value.trimmed() != FSettings.FStoragePath) RecordingFiles().StoragePathChanged();
  FSettings.FStoragePath = value.trimmed();
}

void TCaptureEngine::SetAutoFileName(TAutoFileName value) {
  // Values outside fn_Sequential to fn_Counter are dropped silently and the old setting stays.
  if (value >= fn_Sequential && value <= fn_Counter) FSettings.FAutoFileName = value;
}

void TCaptureEngine::SetRecordingPauseCreatesNewFile(bool value) {
  FSettings.FRecordingPauseCreatesNewFile = value;
  // The running graph keeps its FCurrentSettings copy, so the warning is logged only while
  // recording and only when the new value differs from the one the recording started with.
  LogMessage(FGraphType == cs_Recording && value != FCurrentSettings.RecordingPauseCreatesNewFile,
             ll_Warning, 0, "Recording needs to be restarted", e_graph_must_be_restarted);
}

void TCaptureEngine::SetCompressionMode(TCompressionMode value) {
  if (value >= cm_NoCompression && value <= cm_CompressAfterRecording) {
    FSettings.FCompressionMode = value;
  }
}

void TCaptureEngine::SetVideoRenderer(TVideoRenderer value) {
  // Out-of-range or unchanged values return before SettingChanged, so setting the same renderer
  // again asks no running preview or recording to rebuild.
  if (value < vr_AutoSelect || value > vr_None || value == FSettings.FVideoRenderer) return;
  FSettings.FVideoRenderer = value;
  SettingChanged(ss_Preview | ss_Recording);
}

void TCaptureEngine::SetFrameGrabber(TFrameGrabber value) {
  if (value < fg_BothStreams || value > fg_Disabled || value == FSettings.FFrameGrabber) return;
  FSettings.FFrameGrabber = value;
  SettingChanged(ss_Preview | ss_Recording);
}

void TCaptureEngine::SetOverlayAfterTransform(bool value) {
  if (value == FSettings.FOverlayAfterTransform) return;
  FSettings.FOverlayAfterTransform = value;
  SettingChanged(ss_Preview | ss_Recording);
}

// Flips take effect at the next frame, in every state: the frame grabber's copy of the
// effects is refreshed at once, and again at every frame.
void TCaptureEngine::SetVideoProcessing_FlipHorizontal(bool value) {
  FSettings.FVideoProcessing_FlipHorizontal = value;
  FVideoEffects.LeftRight = value;
  UpdateVideoEffects();
}

void TCaptureEngine::SetVideoProcessing_FlipVertical(bool value) {
  FSettings.FVideoProcessing_FlipVertical = value;
  FVideoEffects.TopDown = value;
  UpdateVideoEffects();
}

void TCaptureEngine::UpdateVideoEffects() {
  try {
    FVideoEffects.Enabled = FVideoEffects.AnyColourEffect();
    ApplyVideoFlip();  // at once, also while the graph runs
    // Gray scale or inversion calls SettingChanged only while the frame grabber is not disabled,
    // and passes 0, so no preview or recording stage is flagged, unlike the setters above.
    if ((FVideoEffects.GrayScale || FVideoEffects.InvertColors) &&
        FSettings.FFrameGrabber != fg_Disabled) {
      SettingChanged(0);
    }
  } catch (...) {
    LogMessage(true, ll_Trace, 0, "video effects", e_failed);
  }
}

void TCaptureEngine::SetRecordingOnMotion_NoMotionPauseDelayMs(int value) {
  // Negative delays are ignored; 0 is accepted.
  if (value >= 0) FSettings.FRecordingOnMotion_NoMotionPauseDelayMs = value;
}

void TCaptureEngine::SetRecordingOnMotion_MotionThreshold(double value) {
  FSettings.FRecordingOnMotion_MotionThreshold = value;
}

void TCaptureEngine::SetVideoCompression_Quality(double value) {
  // Anything outside 0.0 to 1.0, NaN included, leaves the old quality, since both comparisons fail
  // for NaN.
  if (value >= 0.0 && value <= 1.0) FSettings.FVideoCompression_Quality = value;
}

void TCaptureEngine::SetStoreDeviceSettingsInRegistry(bool value) {
  FSettings.FStoreDeviceSettingsInRegistry = value;
}

}  // namespace korvana
