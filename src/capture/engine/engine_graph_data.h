#pragma once
// What one graph build takes from the properties (the snapshot) and what it learns while it
// runs; both live from one build to the next teardown.

#include <QSize>
#include <QString>
#include <atomic>
#include <cstdint>

#include "capture/base/engine_types.h"

namespace korvana {

class TSampleInfo;

struct TCurrentSettings {
  TFrameGrabber FrameGrabber = fg_Disabled;
  bool MotionDetectorEnabled = false;
  bool RecordingOnMotion_Enabled = false;
  bool HoldRecording = false;
  bool RecordingCanPause = false;
  double PreMotionSeconds = 0;
  bool CopyStream = false;  // a recording of the camera's own compressed stream
  bool RecordingPauseCreatesNewFile = false;
  bool OverlayAfterTransform = false;
  bool RecordingInNativeFormat = false;
  TCompressionMode CompressionMode = cm_NoCompression;
  int VideoCompressor = 0;
  QString VideoCompressorName;
  TVideoRenderer VideoRenderer = vr_AutoSelect;
  int FrameRate = 2500;              // hundredths of a frame per second
  int64_t AvgTimePerFrame = 400000;  // 100 ns units
  QSize VideoSize;                   // empty: what the device offers first
  bool FrameRateSet = false;         // the program chose the rate; large sizes keep it
};

struct TCurrentGraphData {
  QString CurrentRecordingFileName;
  QString VideoSubtype;  // the capture subtype the format asked for; empty: any subtype
  bool RecordingMustBeDeleted = false;
  // Motion: the trigger's first frame (scan thread), a trigger asked for (main thread sets,
  // scan thread takes), and the recording decision's count (main thread).
  bool MotionDetectorTriggerInitialized = false;
  std::atomic<bool> MotionDetectorTriggerNow{false};
  int MotionDetectorSkipFirstFrames = 0;  // analysed frames the recording decision still ignores
  int64_t PausedPosition = 0;             // stream time at the last pause, 100 ns units
  // Set by the main thread when a file starts; the next frame takes it.
  std::atomic<bool> ResetFrameTime{true};
  // Frame numbering, written by the streaming thread only; the main thread reads the latest
  // frame time as the recorded duration.
  int64_t RealFrameNumber = 0;
  std::atomic<int64_t> RealFrameTime{0};
  int64_t RealLastFrameTime = 0;
  int64_t DeltaFrameTime = 0;
  TSampleInfo* NextSampleInfo = nullptr;
  // The latest frame's stream time (100 ns), read by the main thread when recording resumes.
  std::atomic<int64_t> LastSampleTime{0};
  // Paused time the next frame takes out of the frame times (main thread adds, streaming takes).
  std::atomic<int64_t> PendingTimeShift{0};
  // Left edge of scrolling overlay text, pixels (streaming thread).
  int TextOverlayScrollingPos = 0;

  void Reset() {
    PendingTimeShift = 0;
    CurrentRecordingFileName.clear();
    VideoSubtype.clear();
    RecordingMustBeDeleted = false;
    MotionDetectorTriggerInitialized = false;
    MotionDetectorTriggerNow = false;
    MotionDetectorSkipFirstFrames = 0;
    PausedPosition = 0;
    ResetFrameTime = true;
    RealFrameNumber = RealLastFrameTime = DeltaFrameTime = 0;
    RealFrameTime = 0;
    NextSampleInfo = nullptr;
    LastSampleTime = 0;
    TextOverlayScrollingPos = 0;
  }
};

}  // namespace korvana
