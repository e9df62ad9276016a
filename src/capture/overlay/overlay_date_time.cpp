#include <algorithm>
#include <optional>

#include "capture/overlay/overlay_text.h"

namespace korvana {
namespace {

bool IsAsciiLetter(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

char16_t UpperAscii(QChar c) {
  const char16_t u = c.unicode();
  return u >= u'a' && u <= u'z' ? char16_t(u - (u'a' - u'A')) : u;
}

bool IsQuote(QChar c) {
  return c == '\'' || c == '"';
}

// The locale's separator: the first character of its short date or time format that is no
// letter, space or quote (the C locale's "d MMM yyyy" has none and keeps "/").
QString SeparatorOf(const QString& localeFormat, QChar fallback) {
  for (const QChar c : localeFormat) {
    if (!c.isLetter() && !c.isSpace() && !IsQuote(c)) return QString(c);
  }
  return QString(fallback);
}

bool MarkerAt(const QString& format, qsizetype at, QLatin1String marker) {
  return QStringView(format).mid(at, marker.size()).compare(marker, Qt::CaseInsensitive) == 0;
}

// Any am/pm or a/p marker outside quotes turns every hour of the format into a 12-hour one.
bool HasTwelveHourMarker(const QString& format) {
  QChar quote;
  for (qsizetype i = 0; i < format.size(); ++i) {
    const QChar c = format[i];
    if (!quote.isNull()) {
      if (c == quote) quote = QChar();
    } else if (IsQuote(c)) {
      quote = c;
    } else if (MarkerAt(format, i, QLatin1String("am/pm")) ||
               MarkerAt(format, i, QLatin1String("a/p"))) {
      return true;
    }
  }
  return false;
}

QString Padded(int value, int digits) {
  return QStringLiteral("%1").arg(value, digits, 10, QChar('0'));
}

class TDateTimeFormatter {
 public:
  TDateTimeFormatter(const QString& format, const QDateTime& value, const QLocale& locale)
      : format_(format),
        date_(value.date()),
        time_(value.time()),
        locale_(locale),
        twelveHour_(HasTwelveHourMarker(format)) {}

  QString Run() {
    while (at_ < format_.size()) Step();
    return out_;
  }

 private:
  void Step() {
    const QChar c = format_[at_];
    if (IsQuote(c)) return CopyQuoted(c);
    if (c == '/') return Emit(1, DateSeparator());
    if (c == ':') return Emit(1, TimeSeparator());
    if (!IsAsciiLetter(c)) return Emit(1, QString(c));

    char16_t letter = UpperAscii(c);
    // "m" right after an hour means minutes, as in "hh:mm".
    if (letter == u'M' && lastLetter_ == u'H') letter = u'N';
    lastLetter_ = letter;
    if (letter == u'A') return AmPm();
    const int count = RunLength();
    Emit(count, Letters(letter, count));
  }

  void Emit(qsizetype consumed, const QString& text) {
    out_ += text;
    at_ += consumed;
  }

  int RunLength() const {
    const char16_t letter = UpperAscii(format_[at_]);
    qsizetype end = at_ + 1;
    while (end < format_.size() && UpperAscii(format_[end]) == letter) ++end;
    return int(end - at_);
  }

  // The text inside quotes is copied without them; an unclosed quote runs to the end.
  void CopyQuoted(QChar quote) {
    const qsizetype start = at_ + 1;
    qsizetype end = format_.indexOf(quote, start);
    if (end < 0) end = format_.size();
    out_ += QStringView(format_).mid(start, end - start);
    at_ = end + 1;
  }

  // The marker keeps the letter case it is written in: "AM/PM" gives "PM", "a/p" gives "p".
  void AmPm() {
    const bool pm = time_.hour() >= 12;
    if (MarkerAt(format_, at_, QLatin1String("am/pm"))) {
      return Emit(5, format_.mid(pm ? at_ + 3 : at_, 2));
    }
    if (MarkerAt(format_, at_, QLatin1String("a/p"))) {
      return Emit(3, format_.mid(pm ? at_ + 2 : at_, 1));
    }
    Emit(1, QString(format_[at_]));
  }

  QString Letters(char16_t letter, int count) const {
    switch (letter) {
      case u'D':
        return Day(count);
      case u'M':
        return Month(count);
      case u'Y':
        return count <= 2 ? Padded(date_.year() % 100, 2) : Padded(date_.year(), 4);
      case u'H':
        return Padded(Hour(), std::min(count, 2));
      case u'N':
        return Padded(time_.minute(), std::min(count, 2));
      case u'S':
        return Padded(time_.second(), std::min(count, 2));
      case u'Z':
        return Padded(time_.msec(), count == 1 ? 1 : 3);
      default:
        return format_.mid(at_, count);
    }
  }

  QString Day(int count) const {
    if (count <= 2) return Padded(date_.day(), count);
    return locale_.dayName(date_.dayOfWeek(),
                           count == 3 ? QLocale::ShortFormat : QLocale::LongFormat);
  }

  QString Month(int count) const {
    if (count <= 2) return Padded(date_.month(), count);
    return locale_.monthName(date_.month(),
                             count == 3 ? QLocale::ShortFormat : QLocale::LongFormat);
  }

  // Looked up once per format, at the first separator that needs it.
  const QString& DateSeparator() {
    if (!dateSeparator_)
      dateSeparator_ = SeparatorOf(locale_.dateFormat(QLocale::ShortFormat), '/');
    return *dateSeparator_;
  }
  const QString& TimeSeparator() {
    if (!timeSeparator_)
      timeSeparator_ = SeparatorOf(locale_.timeFormat(QLocale::ShortFormat), ':');
    return *timeSeparator_;
  }

  int Hour() const {
    const int hour = time_.hour();
    if (!twelveHour_) return hour;
    if (hour == 0) return 12;
    return hour > 12 ? hour - 12 : hour;
  }

  const QString& format_;
  const QDate date_;
  const QTime time_;
  const QLocale& locale_;
  const bool twelveHour_;
  qsizetype at_ = 0;
  char16_t lastLetter_ = u' ';
  std::optional<QString> dateSeparator_, timeSeparator_;
  QString out_;
};

}  // namespace

QString FormatOverlayDateTime(const QString& format, const QDateTime& value,
                              const QLocale& locale) {
  return TDateTimeFormatter(format, value, locale).Run();
}

}  // namespace korvana
