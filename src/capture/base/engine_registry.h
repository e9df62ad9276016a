#pragma once
// The engine's own store of what it learned about devices ("DevicesA/<id>/A",
// "Devices/<id>/VideoSize", "FMT000" ...): an INI file per executable under
// $XDG_CONFIG_HOME/Korvana/. Tests point it elsewhere with QSettings::setPath.

#include <QSettings>
#include <memory>

namespace korvana {

std::unique_ptr<QSettings> OpenEngineRegistry();

}  // namespace korvana
