#pragma once
// What GStreamer offers as capture devices and video encoders, each described the way the
// device lists need it: a stable identity, a name for people and a way to make its element.

#include <QString>
#include <functional>
#include <vector>

#include "capture/base/gst_handles.h"

namespace korvana {

struct TDeviceMoniker {
  // Stable identity across enumerations: for V4L2 the by-id/by-path link of the device
  // path when there is one; "korvana-test:<pattern>:<n>" for a synthetic camera; the
  // factory name for an encoder.
  QString DisplayName;
  QString FriendlyName;  // the device's display name, or the encoder factory's long name
  QString Clsid;         // the factory that serves it ("v4l2src", "videotestsrc", "x264enc")
  TCapsRef Caps;         // what it offers; for an encoder its source template caps
  std::function<GstElement*(const char* name)> CreateElement;  // a new, floating element
};

// Takes over what CreateElement returned (a floating reference).
inline TElementRef AdoptCreatedElement(GstElement* element) {
  if (element && g_object_is_floating(element)) gst_object_ref_sink(element);
  return TElementRef::Adopt(element);
}

// The environment variable that adds synthetic cameras, e.g. "ball,smpte".
inline constexpr char kTestDevicesVariable[] = "KORVANA_TEST_DEVICES";

// Real capture devices (sorted by identity, so indexes keep from one run to the next),
// then one synthetic camera per videotestsrc pattern named in KORVANA_TEST_DEVICES.
std::vector<TDeviceMoniker> EnumerateVideoSources();
std::vector<TDeviceMoniker> EnumerateAudioSources();
// Video encoders whose output avimux takes, highest rank first.
std::vector<TDeviceMoniker> EnumerateVideoEncoders();

}  // namespace korvana
