#pragma once
// One log line as a test records it from a TLogFn, comparable and readable in failures.

#include <QString>
#include <ostream>

#include "capture/base/log_types.h"

namespace korvana::test {

struct TLogLine {
  TLogType Type;
  int Level;
  QString Msg;
  bool operator==(const TLogLine&) const = default;
};

inline void PrintTo(const TLogLine& line, std::ostream* out) {
  *out << '{' << line.Type << ", " << line.Level << ", \"" << line.Msg.toStdString() << "\"}";
}

}  // namespace korvana::test
