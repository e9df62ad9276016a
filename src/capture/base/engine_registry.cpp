/*
 * Opens the user-scope INI settings of organization Korvana. The file is named after the
 * executable's base name, or "korvana" when that name comes out empty.
 */
#include "capture/base/engine_registry.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace korvana {

std::unique_ptr<QSettings> OpenEngineRegistry() {
  const QString application = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
  return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "Korvana",
                                     application.isEmpty() ? "korvana" : application);
}

}  // namespace korvana
