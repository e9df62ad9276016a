#pragma once
// The engine log: the text of every log kind, the severity words and the carrier of one line.

#include <QString>

#include "capture/base/log_types.h"

namespace korvana {

// Log levels of a call: 0 trace only, 1 information, 2 warning, 3 error.
enum TLogLevel : int { ll_Trace = 0, ll_Info = 1, ll_Warning = 2, ll_Error = 3 };

QString GetLogString(TLogType logType);
QString LogTypeName(TLogType logType);
QString SeverityWord(int level);
// Msg, with " (#code)" appended when code is not 0.
QString FinalLogMessage(const QString& msg, int code);

// One log line on its way to OnLog.
struct txeventLog {
  int Level = 0;
  TLogType LogType = e_failed;
  QString Severity;
  QString Msg;
};

}  // namespace korvana
