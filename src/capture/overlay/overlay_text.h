#pragma once
// The overlay text: parsed once into tokens when it is set, expanded per drawn frame, and the
// date-time format letters of its sys_time and dv_time placeholders. Pure code, no GStreamer.

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace korvana {

// Token kinds; tk_Custom0 + n stands for the placeholder customN (n = 0..9).
enum TOverlayTokenKind : int {
  tk_Literal = 0,
  tk_TimeCode = 1,
  tk_FrameCount = 2,
  tk_Time100ns = 3,
  tk_TimeSec = 4,
  tk_TimeFull = 5,
  tk_SysTime = 6,
  tk_DvTime = 7,
  tk_Custom0 = 8,
  tk_Custom9 = 17,
};

struct TOverlayToken {
  QString Text;  // the literal, or the date-time format of tk_SysTime / tk_DvTime
  int Kind = tk_Literal;
  bool operator==(const TOverlayToken&) const = default;
};
using TTextStack = std::vector<TOverlayToken>;

// Splits a user text into its tokens: literals and placeholders between percent signs.
TTextStack ParseOverlayText(const QString& text);

struct TDvTimeCode {
  unsigned Hours = 0, Minutes = 0, Seconds = 0, Frames = 0;
};

// What one frame gives the placeholders: its number and time with the time already split
// into the fields time_sec and time_full show (the frame information holds them).
struct TOverlayFrame {
  int64_t FrameNumber = 0;
  int64_t FrameTime = 0;  // 100 ns units
  int64_t TotalSeconds = 0;
  int Hours = 0, Minutes = 0, Seconds = 0, Hundredths = 0;
  std::optional<TDvTimeCode> TimeCode;   // only DV cameras have one
  std::optional<QDateTime> DvDateTime;   // likewise
};

// The local date and time at the moment of drawing; replaceable for tests.
using TOverlayClock = std::function<QDateTime()>;

// The text to draw for one frame. customVars holds custom0..custom9 (missing entries are
// empty); the clock is read once per sys_time token.
QString ExpandOverlayText(const TTextStack& stack, const QStringList& customVars,
                          const TOverlayFrame& frame, const TOverlayClock& clock,
                          const QLocale& locale = QLocale::system());

// Formats with the classic date-time letters: d dd ddd dddd, m mm mmm mmmm (minutes right
// after an hour), yy yyyy, h hh, n nn, s ss, z zzz, am/pm, a/p, "/" and ":" as the locale's
// separators, quoted text as is, anything else copied.
QString FormatOverlayDateTime(const QString& format, const QDateTime& value,
                              const QLocale& locale = QLocale::system());

}  // namespace korvana
