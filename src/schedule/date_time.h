#pragma once
// Date-time values as the settings and the calendar count them: days since 30 December 1899
// as a double, the fraction being the time of day; all times are local.

#include <QDate>
#include <QDateTime>
#include <optional>

namespace korvana {

using TDateTime = double;

TDateTime ToDateTime(const QDateTime& local);
TDateTime ToDateTime(QDate date);
// The calendar day of a value; the whole-day part is the truncation toward zero.
QDate DateOf(TDateTime value);
int WholeDays(TDateTime value);
// The time of day of a value as a fraction of a day in [0, 1).
double TimeOf(TDateTime value);
// Midnight of day.month.year, or nothing when that is no valid date.
std::optional<TDateTime> EncodeDate(int year, int month, int day);

}  // namespace korvana
