/*
 * Turns a user's overlay text into a list of tokens once, then expands that list into the text of
 * each frame. ParseOverlayText flips between literal and placeholder at each percent sign, and
 * PlaceholderToken maps a placeholder name to a kind, keeping the date-time format of sys_time and
 * dv_time. ExpandOverlayText runs every token through a TExpander, which reads the frame's fields,
 * the custom variables, the clock and the locale, and passes date-time tokens to
 * FormatOverlayDateTime. The expander only holds references, so it lives for a single call.
 */
#include "capture/overlay/overlay_text.h"

namespace korvana {
namespace {

// Forty percent signs make twenty placeholders; a longer text is cut there so a pasted log
// line cannot make every frame expand hundreds of tokens.
constexpr int kMaxPercentSigns = 40;

// The bracketed format of "sys_time[...]" or "dv_time[...]": the prefix and the last character
// (meant to be the closing bracket) are dropped.
QString BracketedFormat(const QString& name, qsizetype prefixLength) {
  // "sys_time[hh:nn]" has size 15, so the length is 15 - 9 - 1 = 5, which gives "hh:nn"; a bare
  // "sys_time[" gives -1 and so an empty format.
  const qsizetype length = name.size() - prefixLength - 1;
  return length > 0 ? name.mid(prefixLength, length) : QString();
}

TOverlayToken PlaceholderToken(const QString& name) {
  static const struct {
    const char* Name;
    TOverlayTokenKind Kind;
  } kNamed[] = {
      {"time_code", tk_TimeCode}, {"frame_count", tk_FrameCount}, {"time_100ns", tk_Time100ns},
      {"time_sec", tk_TimeSec},   {"time_full", tk_TimeFull},
  };
  for (const auto& named : kNamed) {
    if (name == QLatin1String(named.Name)) return {QString(), named.Kind};
  }
  // Exact names are checked first, so only unmatched names reach these prefix tests.
  if (name.startsWith(QLatin1String("sys_time["))) return {BracketedFormat(name, 9), tk_SysTime};
  if (name.startsWith(QLatin1String("dv_time["))) return {BracketedFormat(name, 8), tk_DvTime};
  // Only "custom" plus exactly one digit matches; "custom10" has size 8 and becomes a literal.
  if (name.size() == 7 && name.startsWith(QLatin1String("custom"))) {
    const char16_t digit = name[6].unicode();
    if (digit >= u'0' && digit <= u'9') return {QString(), tk_Custom0 + (digit - u'0')};
  }
  // Unknown names stay visible as typed, so a misspelt placeholder is easy to spot.
  return {name.isEmpty() ? QStringLiteral("%") : '%' + name + '%', tk_Literal};
}

QString TwoDigits(int64_t value) {
  return QStringLiteral("%1").arg(value, 2, 10, QChar('0'));
}

QString TimeCodeText(const std::optional<TDvTimeCode>& code) {
  if (!code) return {};
  // Each field is padded to two digits, so 1, 2, 3, 4 gives "01:02:03:04"; a frame without a time
  // code gives an empty string.
  return QString::asprintf("%.2u:%.2u:%.2u:%.2u", code->Hours, code->Minutes, code->Seconds,
                           code->Frames);
}

// Expands the tokens of one frame.
class TExpander {
 public:
  TExpander(const QStringList& customVars, const TOverlayFrame& frame, const TOverlayClock& clock,
            const QLocale& locale)
      : customVars_(customVars), frame_(frame), clock_(clock), locale_(locale) {}

  QString Token(const TOverlayToken& token) const {
    switch (token.Kind) {
      case tk_Literal:
        return token.Text;
      case tk_TimeCode:
        return TimeCodeText(frame_.TimeCode);
      case tk_FrameCount:
        return QString::number(frame_.FrameNumber);
      case tk_Time100ns:
        return QString::number(frame_.FrameTime);
      case tk_TimeSec:
        // With TotalSeconds 75 and Hundredths 5 this gives "75.05".
        return QString::number(frame_.TotalSeconds) + '.' + TwoDigits(frame_.Hundredths);
      case tk_TimeFull:
        return TwoDigits(frame_.Hours) + ':' + TwoDigits(frame_.Minutes) + ':' +
               TwoDigits(frame_.Seconds) + ' ' + TwoDigits(frame_.Hundredths);
      case tk_SysTime:
        return FormatOverlayDateTime(token.Text, Now(), locale_);
      case tk_DvTime:
        if (!frame_.DvDateTime) return {};
        return FormatOverlayDateTime(token.Text, *frame_.DvDateTime, locale_);
      default:
        // Any kind not handled above is treated as custom; an index past the end of customVars
        // gives an empty string.
        return Custom(token.Kind - tk_Custom0);
    }
  }

 private:
  // An empty clock falls back to the system time, and each call reads the time anew.
  QDateTime Now() const { return clock_ ? clock_() : QDateTime::currentDateTime(); }

  QString Custom(int index) const {
    return index >= 0 && index < customVars_.size() ? customVars_[index] : QString();
  }

  const QStringList& customVars_;
  const TOverlayFrame& frame_;
  const TOverlayClock& clock_;
  const QLocale& locale_;
};

}  // namespace

TTextStack ParseOverlayText(const QString& text) {
  // The first token is an empty literal that takes the text before the first percent sign; each
  // percent sign closes the current token and opens the next one.
  TTextStack stack(1);
  QString collected;
  bool inPlaceholder = false;
  int percentSigns = 0;
  for (const QChar c : text) {
    if (c != '%') {
      collected += c;
      continue;
    }
    if (inPlaceholder) {
      // "%%" gives an empty name, which PlaceholderToken turns into a single literal "%".
      stack.back() = PlaceholderToken(collected);
    } else {
      stack.back().Text = collected;
    }
    stack.emplace_back();
    collected.clear();
    inPlaceholder = !inPlaceholder;
    // At the fortieth sign the parser returns at once: the token just opened stays empty and the
    // rest of the text is dropped.
    if (++percentSigns == kMaxPercentSigns) return stack;
  }
  // An unterminated placeholder is dropped with its name.
  if (!inPlaceholder) stack.back().Text = collected;
  return stack;
}

QString ExpandOverlayText(const TTextStack& stack, const QStringList& customVars,
                          const TOverlayFrame& frame, const TOverlayClock& clock,
                          const QLocale& locale) {
  TExpander expander(customVars, frame, clock, locale);
  QString result;
  for (const TOverlayToken& token : stack) result += expander.Token(token);
  return result;
}

}  // namespace korvana
