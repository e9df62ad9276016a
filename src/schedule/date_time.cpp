#include "date_time.h"

#include <cmath>

namespace korvana {
namespace {

const qint64 kEpochJulianDay = QDate(1899, 12, 30).toJulianDay();
constexpr double kMsPerDay = 86400000.0;

}  // namespace

TDateTime ToDateTime(QDate date) { return double(date.toJulianDay() - kEpochJulianDay); }

TDateTime ToDateTime(const QDateTime& local) {
  const double days = ToDateTime(local.date());
  const double time = local.time().msecsSinceStartOfDay() / kMsPerDay;
  // Before the epoch the fraction still counts forward from midnight but is subtracted,
  // so that truncation toward zero gives the day.
  return days < 0 ? days - time : days + time;
}

int WholeDays(TDateTime value) { return int(std::trunc(value)); }

QDate DateOf(TDateTime value) { return QDate::fromJulianDay(kEpochJulianDay + WholeDays(value)); }

double TimeOf(TDateTime value) { return std::fabs(value - std::trunc(value)); }

std::optional<TDateTime> EncodeDate(int year, int month, int day) {
  const QDate date(year, month, day);
  if (!date.isValid()) return std::nullopt;
  return ToDateTime(date);
}

}  // namespace korvana
