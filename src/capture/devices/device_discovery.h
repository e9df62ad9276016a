#pragma once
// The one-time discovery of a capture device: which sizes and subtypes its capabilities
// offer, logged as it learns them, with the default size chosen at the end.

#include <gst/gst.h>

#include <QString>
#include <vector>

#include "capture/devices/device_enumeration.h"
#include "capture/devices/device_log_fn.h"
#include "capture/devices/video_sizes.h"

namespace korvana {

// One structure of a device's caps.
struct TCapsCapability {
  QString Subtype;  // the "format" of raw video, "MJPG" for JPEG, else the media type
  TVideoCapability Size;
  bool FixedSize = false;  // width and height are single values, not ranges or lists
  QString Format;          // the structure as caps text, usable for a capsfilter
};

std::vector<TCapsCapability> CapabilitiesOfCaps(const GstCaps* caps);

struct TDiscoveryOptions {
  QString DeviceName;                           // the device's list name, as the log shows it
  int AnalogVideoStandard = kAnalogVideoNtscM;  // "ANTVFormat" of the device's block
  bool HasAnalogVideoDecoder = false;           // "_IsAnalogVideoDecoderAvail"
};

struct TDiscoveryResult {
  TCapabilityLists Lists;
  bool Discovered = false;        // false when the device told nothing about its formats
  bool IsDigitalVideoIn = false;  // offers DV: the size list is the fixed DV list
  bool IsMpegStream = false;      // offers an MPEG system stream: the fixed MPEG list
};

// Runs on the main thread; may open the device briefly when its caps say nothing.
TDiscoveryResult DiscoverDevice(const TDeviceMoniker& device, const TDiscoveryOptions& options,
                                const TLogFn& log);

}  // namespace korvana
