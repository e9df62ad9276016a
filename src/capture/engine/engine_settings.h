#pragma once
// The engine's settings as its properties set them; a graph build takes a copy.

#include <QDir>
#include <QString>

#include "capture/base/engine_types.h"

namespace korvana {

struct TEngineSettings {
  int FVideoCompressor = 0;
  int FAudioCompressor = 0;
  QString FStoragePath = QDir::currentPath();
  TAutoFileName FAutoFileName = fn_Sequential;
  int FAutoFileNameMinDigits = 6;
  QString FAutoFilePrefix = "vg";
  bool FRecordingPauseCreatesNewFile = false;
  TCompressionMode FCompressionMode = cm_NoCompression;
  TVideoRenderer FVideoRenderer = vr_AutoSelect;
  bool FDisplay_AutoSize = false;
  TAspectRatio FDisplay_AspectRatio = ar_Stretch;
  TFrameGrabber FFrameGrabber = fg_BothStreams;
  bool FOverlayAfterTransform = false;
  bool FVideoProcessing_FlipHorizontal = false;
  bool FVideoProcessing_FlipVertical = false;
  bool FMotionDetector_Enabled = false;
  bool FRecordingOnMotion_Enabled = false;
  int FRecordingOnMotion_NoMotionPauseDelayMs = 5000;
  double FRecordingOnMotion_PreMotionSeconds = 0;  // kept from before motion, 0 to 10
  bool FRecordingCopyStream = false;  // record the camera's own MJPEG or H.264, not re-encoded
  double FRecordingOnMotion_MotionThreshold = 0;
  bool FRecordingInNativeFormat = true;
  double FVideoCompression_Quality = 1.0;
  int FVideoCompression_KeyFrameRate = 15;  // -1: the encoder's own
  int FVideoCompression_DataRate = -1;      // bits per second; -1: quality decides
  int FFrameRate = 0;  // hundredths of a frame per second; 0 = the device's choice at 25
  bool FSynchronized = false;
  bool FStoreDeviceSettingsInRegistry = true;
};

}  // namespace korvana
