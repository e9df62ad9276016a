#pragma once
// The program's compression settings translated into each encoder family's own properties.

#include <gst/gst.h>

namespace korvana {

// -1 leaves a value to the encoder.
struct TCompressionSettings {
  int KeyFrameRate = 15;  // frames from one key frame to the next
  double Quality = -1;    // 0 (worst) .. 1 (the best the encoder offers)
  int DataRate = -1;      // bits per second
};

// What an encoder can take, read from its class.
struct TCompressionInfo {
  bool CanQuality = false;
  bool CanKeyFrameRate = false;
  bool CanDataRate = false;
};

TCompressionInfo CompressionInfo(GstElement* encoder);
// Applies each setting the encoder can take; an encoder of no known family keeps its values.
void ApplyEncoderSettings(GstElement* encoder, const TCompressionSettings& settings);

}  // namespace korvana
