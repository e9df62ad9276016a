#pragma once

#include <QString>

namespace korvana {

// The folder of settings.xml and log.txt: $KORVANA_HOME when set, else the executable's.
QString KorvanaHome();

}  // namespace korvana
