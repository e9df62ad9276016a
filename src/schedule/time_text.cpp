/*
 * Parses a time of day. An AM/PM marker is split off, the rest is split at the locale's separator
 * into hours, minutes and seconds, the seconds may carry milliseconds, and the checked result
 * becomes a fraction of a day.
 */
#include "time_text.h"

#include <QStringList>

namespace korvana {
namespace {

// The separator the locale puts between hours and minutes (':' in most locales).
QChar TimeSeparator(const QLocale& locale) {
  for (const QChar c : locale.timeFormat(QLocale::ShortFormat)) {
    // Takes the first character of the short format that is no letter, space or quote: "HH:mm"
    // gives ':'.
    if (!c.isLetter() && c != ' ' && c != '\'') return c;
  }
  return ':';
}

std::optional<int> Number(const QString& text) {
  // Only one to three digits pass, so signs and empty fields fail.
  if (text.isEmpty() || text.size() > 3) return std::nullopt;
  for (const QChar c : text) {
    if (!c.isDigit()) return std::nullopt;
  }
  return text.toInt();
}

// Splits a trailing AM/PM marker off; returns +12, 0 (AM) or -1 (none).
int TakeDayHalf(QString& text, const QLocale& locale) {
  const QString pm = locale.pmText().isEmpty() ? QStringLiteral("PM") : locale.pmText();
  const QString am = locale.amText().isEmpty() ? QStringLiteral("AM") : locale.amText();
  // PM is tried before AM; "4:15pm" and "4:15 PM" both leave "4:15".
  for (const auto& [marker, shift] : {std::pair{pm, 12}, std::pair{am, 0}}) {
    if (text.endsWith(marker, Qt::CaseInsensitive)) {
      text.chop(marker.size());
      text = text.trimmed();
      return shift;
    }
  }
  return -1;
}

}  // namespace

std::optional<double> ParseTimeText(const QString& input, const QLocale& locale) {
  QString text = input.trimmed();
  const int dayHalf = TakeDayHalf(text, locale);
  QStringList parts = text.split(TimeSeparator(locale));
  if (parts.isEmpty() || parts.size() > 3) return std::nullopt;

  int ms = 0;
  QStringList lastAndMs = parts.last().split('.');
  // Milliseconds are read only after seconds: "9:00:30.250" gives 250 ms.
  if (lastAndMs.size() == 2 && parts.size() == 3) {
    const std::optional<int> fraction = Number(lastAndMs[1]);
    if (!fraction) return std::nullopt;
    ms = *fraction;
    parts.last() = lastAndMs[0];
  }
  int values[3] = {0, 0, 0};
  for (int i = 0; i < parts.size(); ++i) {
    const std::optional<int> value = Number(parts[i]);
    if (!value) return std::nullopt;
    values[i] = *value;
  }
  int hour = values[0];
  if (dayHalf >= 0) {
    if (hour < 1 || hour > 12) return std::nullopt;
    // 12 AM becomes 0, 12 PM becomes 12, and 4 PM becomes 16.
    hour = hour % 12 + dayHalf;
  }
  if (hour > 23 || values[1] > 59 || values[2] > 59 || ms > 999) return std::nullopt;
  // 16:00 gives 57,600,000 / 86,400,000 ≈ 0.667.
  return (((hour * 60.0 + values[1]) * 60.0 + values[2]) * 1000.0 + ms) / 86400000.0;
}

}  // namespace korvana
