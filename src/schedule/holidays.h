#pragma once
// The holiday calendar: decides whether a day is recorded around the clock, from marked
// week days, fixed and Easter-relative dates, exception dates and the "Run until:" date.

#include <QDate>
#include <QDateTime>
#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "schedule/date_time.h"
#include "settings/xml_document.h"

namespace korvana {

struct THoliday {
  int day = 0;    // day of the month, or the offset in days from Easter Sunday
  int month = 0;  // 1..12; unused by Easter-relative entries
  bool easterrelative = false;
};

using TDays = std::array<bool, 7>;  // Monday first

// Easter Sunday of year at 00:00 (Gauss's rule); throws std::out_of_range outside 1584..3899.
TDateTime EasterSunday(int year);

class THoliDays {
 public:
  using TDateSource = std::function<QDate()>;
  using TClock = std::function<QDateTime()>;

  // runUntil is read at every classification: every day before it is a holiday.
  THoliDays(TXmlNode holinode, TDateSource runUntil,
            TClock now = [] { return QDateTime::currentDateTime(); });

  void AddDay(bool isday, TXmlNode node);
  // The entry's date in the year of osterdate (that year's Easter Sunday); 0.0 past the list,
  // nothing for a fixed entry that is no valid date in that year.
  std::optional<TDateTime> GetAbsdate(bool isday, int index, TDateTime osterdate) const;
  // cdate 0.0 means now.
  bool isHoliday(TDateTime cdate) const;

  std::vector<THoliday> IsHol;     // holiday dates, in file order
  std::vector<THoliday> IsNotHol;  // exception dates, in file order
  TDays HolDays{};                 // week days that are holidays

 private:
  bool LiesOn(bool isday, int index, TDateTime cdate, TDateTime easter) const;

  TDateSource FRunUntil;
  TClock FNow;
};

}  // namespace korvana
