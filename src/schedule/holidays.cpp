/*
 * Decides whether a day is a holiday. The constructor fills the week-day flags and the holiday and
 * exception lists from the settings node. isHoliday then checks the run-until date, the week day,
 * the holiday dates and the exception dates, placing each entry in the day's year relative to that
 * year's EasterSunday.
 */
#include "holidays.h"

#include <cmath>
#include <stdexcept>

namespace korvana {
namespace {

const char* const kWeekDayNames[7] = {"monday", "tuesday",  "wednesday", "thursday",
                                      "friday", "saturday", "sunday"};

constexpr double kFixedEntryHour = 8.0 / 24.0;
constexpr int kFirstEasterYear = 1584;
constexpr int kLastEasterYear = 3899;

}  // namespace

TDateTime EasterSunday(int year) {
  if (year < kFirstEasterYear || year > kLastEasterYear) {
    throw std::out_of_range(
        QString("function EasterSunday: parameter Year must be between %1 and %2 but is %3")
            .arg(kFirstEasterYear)
            .arg(kLastEasterYear)
            .arg(year)
            .toStdString());
  }
  // Gauss's quantities. For 2024, a=10, b=0, c=1, k=20 and p=5 give n=19, m=24, d=4 and e=5, so
  // day=31 and Easter falls on March 31. For 2025, day=51 gives April 20.
  const int a = year % 19, b = year % 4, c = year % 7, k = year / 100, p = year / 400;
  const int n = 4 + k - p;
  const int m = 15 + k - p - (8 * k + 13) / 25;
  const int d = (19 * a + m) % 30;
  const int e = (2 * b + 4 * c + 6 * d + n) % 7;
  const int day = (d == 28 && e == 6 && a > 10) ? 49 : 22 + d + e;
  if (day <= 31) return *EncodeDate(year, 3, day);
  int april = day - 31;
  if (april == 26)
    april = 19;
  else if (april == 25 && d == 28 && a > 10)
    april = 18;
  return *EncodeDate(year, 4, april);
}

THoliDays::THoliDays(TXmlNode holinode, TDateSource runUntil, TClock now)
    : FRunUntil(std::move(runUntil)), FNow(std::move(now)) {
  // Without a node no week day is marked and both lists stay empty.
  if (!holinode) return;
  if (const TXmlNode week = holinode.NodeByName("week")) {
    for (int i = 0; i < 7; ++i) HolDays[i] = week.ReadBool(kWeekDayNames[i], false);
  }
  if (const TXmlNode hol = holinode.NodeByName("isholiday")) {
    for (int i = 0; i < hol.NodeCount(); ++i) AddDay(true, hol.Nodes(i));
  }
  if (const TXmlNode notHol = holinode.NodeByName("isnotholiday")) {
    for (int i = 0; i < notHol.NodeCount(); ++i) AddDay(false, notHol.Nodes(i));
  }
}

void THoliDays::AddDay(bool isday, TXmlNode node) {
  if (!node) return;
  THoliday entry;
  entry.day = node.ReadInteger("day", 0);
  entry.month = node.ReadInteger("month", 0);
  entry.easterrelative = node.ReadAttributeBool("relative", false);
  (isday ? IsHol : IsNotHol).push_back(entry);
}

std::optional<TDateTime> THoliDays::GetAbsdate(bool isday, int index, TDateTime osterdate) const {
  const std::vector<THoliday>& list = isday ? IsHol : IsNotHol;
  if (index < 0 || size_t(index) >= list.size()) return 0.0;
  const THoliday& entry = list[size_t(index)];
  // An Easter-relative day is an offset added to Easter Sunday: with Easter 2024 on March 31, day
  // 1 gives April 1 and day -2 gives March 29.
  if (entry.easterrelative) return osterdate + entry.day;
  // Fixed entries take the year of osterdate and 8:00 of that day. A date such as 29.2 in a common
  // year yields nothing.
  const std::optional<TDateTime> date =
      EncodeDate(DateOf(osterdate).year(), entry.month, entry.day);
  if (!date) return std::nullopt;
  return *date + kFixedEntryHour;
}

// An entry that is no valid date in this year never matches, so one bad entry in the
// settings cannot stop the classification of every day of that year. The days are compared
// without a conversion to int: an Easter offset may put the date beyond its range.
bool THoliDays::LiesOn(bool isday, int index, TDateTime cdate, TDateTime easter) const {
  const std::optional<TDateTime> date = GetAbsdate(isday, index, easter);
  return date && std::trunc(*date) == std::trunc(cdate);
}

bool THoliDays::isHoliday(TDateTime cdate) const {
  if (cdate == 0.0) cdate = ToDateTime(FNow());
  // Days before the run-until date return here, before EasterSunday can throw for their year.
  if (WholeDays(cdate) < WholeDays(ToDateTime(FRunUntil()))) return true;
  const QDate day = DateOf(cdate);
  const TDateTime easter = EasterSunday(day.year());
  // dayOfWeek is 1 for Monday, so minus one indexes HolDays. Holiday dates are tried only while
  // nothing has matched, and exceptions only while the day is a holiday, so an exception wins over
  // both: a marked Sunday listed as an exception is no holiday.
  bool result = HolDays[size_t(day.dayOfWeek() - 1)];
  for (int i = 0; !result && size_t(i) < IsHol.size(); ++i) result = LiesOn(true, i, cdate, easter);
  for (int i = 0; result && size_t(i) < IsNotHol.size(); ++i) {
    result = !LiesOn(false, i, cdate, easter);
  }
  return result;
}

}  // namespace korvana
