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

#include "capture/device_enumeration.h"
#include "support/temp_home.h"

// Readable QString values in failure messages (found by argument lookup: Qt's types are global).
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* out) {
  *out << '{';
  for (const QString& text : list) *out << " \"" << text.toStdString() << '"';
  *out << " }";
}

namespace korvana::test {

// Points the engine's registry store (QSettings, INI, user scope) at a fresh folder.
class TRegistryHome {
 public:
  TRegistryHome() { QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, FHome.Path()); }

 private:
  TTempHome FHome;
};

// Sets (or with nullptr removes) an environment variable and restores it afterwards.
class TScopedEnv {
 public:
  TScopedEnv(const char* name, const char* value) : FName(name) {
    if (const char* old = std::getenv(name)) FOld = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~TScopedEnv() {
    if (FOld) {
      setenv(FName.c_str(), FOld->c_str(), 1);
    } else {
      unsetenv(FName.c_str());
    }
  }
  TScopedEnv(const TScopedEnv&) = delete;
  TScopedEnv& operator=(const TScopedEnv&) = delete;

 private:
  std::string FName;
  std::optional<std::string> FOld;
};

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
