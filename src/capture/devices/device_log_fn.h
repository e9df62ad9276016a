#pragma once
// How the device code hands its log lines to the engine, which routes them to OnLog.

#include <QString>
#include <functional>

#include "capture/base/log_types.h"

namespace korvana {

// level: 1 information, 2 warning, 3 error.
using TLogFn = std::function<void(TLogType type, int level, const QString& msg)>;

}  // namespace korvana
