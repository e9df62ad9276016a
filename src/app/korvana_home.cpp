/*
 * Picks the settings and log folder: $KORVANA_HOME when it is non-empty, else the executable's
 * folder.
 */
#include "korvana_home.h"

#include <QCoreApplication>

namespace korvana {

QString KorvanaHome() {
  const QString home = qEnvironmentVariable("KORVANA_HOME");
  return home.isEmpty() ? QCoreApplication::applicationDirPath() : home;
}

}  // namespace korvana
