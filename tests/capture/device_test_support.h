#pragma once
// Shared pieces of the device tests: a registry store in a temporary folder, a scoped
// environment variable and devices described by hand.

#include <gst/gst.h>

#include <QSettings>
#include <QStringList>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

#include "capture/devices/device_enumeration.h"
#include "support/qt_print.h"
#include "support/temp_home.h"
#include "support/test_env.h"

namespace korvana::test {

inline TCapsRef CapsFromText(const char* text) {
  EnsureGstInitialized();
  return text ? TCapsRef::Adopt(gst_caps_from_string(text)) : TCapsRef();
}

// A device as an enumeration reports it; capsText nullptr means it reports no caps.
inline TDeviceMoniker HandMadeMoniker(const QString& displayName, const QString& friendlyName,
                                      const char* capsText = "video/x-raw,width=640,height=480") {
  TDeviceMoniker moniker;
  moniker.DisplayName = displayName;
  moniker.FriendlyName = friendlyName;
  moniker.Clsid = "videotestsrc";
  moniker.Caps = CapsFromText(capsText);
  moniker.CreateElement = [](const char* name) {
    return gst_element_factory_make("videotestsrc", name);
  };
  return moniker;
}

}  // namespace korvana::test
