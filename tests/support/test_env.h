#pragma once
// Process-wide settings a test changes and restores: the engine's registry store and
// environment variables.

#include <QSettings>
#include <cstdlib>
#include <optional>
#include <string>

#include "support/temp_home.h"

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

}  // namespace korvana::test
