#include "schedule/holidays.h"

#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>

namespace korvana {
namespace {

TDateTime At(int y, int m, int d, int hour = 12, int minute = 0, int second = 0) {
  return ToDateTime(QDateTime(QDate(y, m, d), QTime(hour, minute, second)));
}

TEST(EasterSunday, MatchesTheGregorianDates) {
  const struct {
    int Year;
    QDate Easter;
  } cases[] = {
      {2024, {2024, 3, 31}}, {2025, {2025, 4, 20}}, {2026, {2026, 4, 5}},  {1981, {1981, 4, 19}},
      {1954, {1954, 4, 18}}, {2019, {2019, 4, 21}}, {2000, {2000, 4, 23}}, {2008, {2008, 3, 23}},
      {2285, {2285, 3, 22}}, {2038, {2038, 4, 25}}, {1584, {1584, 4, 1}},  {3899, {3899, 4, 9}},
  };
  for (const auto& c : cases) {
    const TDateTime easter = EasterSunday(c.Year);
    EXPECT_EQ(DateOf(easter), c.Easter) << c.Year;
    EXPECT_DOUBLE_EQ(TimeOf(easter), 0.0);
  }
}

// The anonymous Gregorian algorithm, an independent computation of the same dates.
QDate ReferenceEaster(int y) {
  const int a = y % 19, b = y / 100, c = y % 100, d = b / 4, e = b % 4, f = (b + 8) / 25;
  const int g = (b - f + 1) / 3, h = (19 * a + b - d - g + 15) % 30, i = c / 4, k = c % 4;
  const int l = (32 + 2 * e + 2 * i - h - k) % 7, m = (a + 11 * h + 22 * l) / 451;
  const int n = h + l - 7 * m + 114;
  return QDate(y, n / 31, n % 31 + 1);
}

TEST(EasterSunday, AgreesWithAnIndependentAlgorithmForEveryAcceptedYear) {
  for (int year = 1584; year <= 3899; ++year) {
    ASSERT_EQ(DateOf(EasterSunday(year)), ReferenceEaster(year)) << year;
  }
}

TEST(EasterSunday, RejectsYearsOutsideItsRangeNamingTheRange) {
  for (int year : {1583, 3900, 0, -1, 1, 9999, INT_MIN, INT_MAX}) {
    try {
      EasterSunday(year);
      ADD_FAILURE() << year;
    } catch (const std::out_of_range& e) {
      EXPECT_EQ(std::string(e.what()),
                "function EasterSunday: parameter Year must be between 1584 and 3899 but is " +
                    std::to_string(year));
    }
  }
}

// A calendar read from settings text, with a "Run until:" date the test can move.
class HolidayCalendar : public ::testing::Test {
 protected:
  void Build(const QByteArray& calendarXml) {
    ASSERT_TRUE(FDoc.LoadFromBytes(QByteArray("<settings>") + calendarXml + "</settings>"));
    FCalendar = std::make_unique<THoliDays>(
        FDoc.Root().NodeFindOrCreate("calendar"), [this] { return FRunUntil; },
        [this] { return FNow; });
  }
  bool IsHoliday(TDateTime at) const { return FCalendar->isHoliday(at); }

  TXmlDocument FDoc{"settings"};
  QDate FRunUntil{2000, 1, 1};
  QDateTime FNow{QDate(2026, 12, 16), QTime(10, 0)};
  std::unique_ptr<THoliDays> FCalendar;
};

TEST_F(HolidayCalendar, WithoutSettingsNoDayIsAHoliday) {
  Build("");
  FRunUntil = QDate(2026, 12, 15);  // yesterday, as after a start
  for (int d = 0; d < 14; ++d) EXPECT_FALSE(IsHoliday(At(2026, 12, 16 + d))) << d;
  EXPECT_FALSE(IsHoliday(0.0));
}

TEST_F(HolidayCalendar, EveryDayBeforeRunUntilIsAHoliday) {
  Build("");
  FRunUntil = QDate(2026, 12, 26);  // read live at every classification
  EXPECT_TRUE(IsHoliday(0.0));
  EXPECT_TRUE(IsHoliday(At(2026, 12, 25, 23, 59, 59)));
  EXPECT_FALSE(IsHoliday(At(2026, 12, 26, 0, 0, 0)));
}

TEST_F(HolidayCalendar, WeekDaysDatesAndExceptionsCombine) {
  Build(R"(<calendar>
      <week><saturday>True</saturday><SUNDAY>yes</SUNDAY><monday>1</monday></week>
      <isholiday>
        <xmas><day>25</day><month>12</month></xmas>
        <goodfriday relative="1"><day>-2</day></goodfriday>
        <eastermonday relative="T"><day>1</day></eastermonday>
        <newyear><day>1</day><month>1</month></newyear>
      </isholiday>
      <isnotholiday>
        <open><day>19</day><month>12</month></open>
        <both><day>1</day><month>1</month></both>
      </isnotholiday>
    </calendar>)");
  EXPECT_TRUE(IsHoliday(At(2026, 12, 20)));   // Sunday
  EXPECT_FALSE(IsHoliday(At(2026, 12, 19)));  // Saturday, but an exception
  EXPECT_FALSE(IsHoliday(At(2026, 12, 21)));  // Monday: "1" is no Boolean element value
  EXPECT_TRUE(IsHoliday(At(2026, 12, 25)));   // Friday, fixed date
  EXPECT_TRUE(IsHoliday(At(2026, 4, 3)));     // Good Friday
  EXPECT_TRUE(IsHoliday(At(2026, 4, 6)));     // Easter Monday
  EXPECT_FALSE(IsHoliday(At(2026, 4, 7)));
  EXPECT_FALSE(IsHoliday(At(2027, 1, 1)));  // holiday and exception at once
}

TEST_F(HolidayCalendar, EachSideOfMidnightGetsItsOwnDay) {
  Build("<calendar><isholiday><e><day>24</day><month>12</month></e></isholiday></calendar>");
  EXPECT_FALSE(IsHoliday(At(2026, 12, 23, 23, 59, 59)));
  EXPECT_TRUE(IsHoliday(At(2026, 12, 24, 0, 0, 0)));
  EXPECT_TRUE(IsHoliday(At(2026, 12, 24, 23, 59, 59)));
  EXPECT_FALSE(IsHoliday(At(2026, 12, 25, 0, 0, 0)));
}

TEST_F(HolidayCalendar, EntriesThatAreNoDateInTheYearNeverMatch) {
  Build(R"(<calendar><week><wednesday>true</wednesday></week><isholiday>
      <leap><day>29</day><month>2</month></leap><empty/><april><day>31</day><month>4</month></april>
      <xmas><day>25</day><month>12</month></xmas></isholiday>
      <isnotholiday><bad><day>30</day><month>2</month></bad></isnotholiday></calendar>)");
  EXPECT_TRUE(IsHoliday(At(2028, 2, 29)));   // valid in a leap year
  EXPECT_FALSE(IsHoliday(At(2027, 3, 1)));   // not shifted into March in a common year
  EXPECT_TRUE(IsHoliday(At(2027, 12, 25)));  // later entries still count
  EXPECT_TRUE(IsHoliday(At(2027, 3, 3)));    // Wednesday; the bad exception never matches
  EXPECT_FALSE(IsHoliday(At(2027, 5, 1)));
}

// Easter-relative offsets that put the date years away never match a day, as holiday or as
// exception, and are no trouble to compute.
TEST_F(HolidayCalendar, RelativeDaysFarOutsideTheYearNeverMatch) {
  const char* const offsets[] = {"2147483647", "-2147483648", "1000000", "-1000000", "366", "-366"};
  const TDateTime days[] = {At(2026, 4, 5), At(2026, 1, 1, 0), At(2026, 12, 31, 23, 59, 59),
                            At(2027, 4, 6), At(1584, 4, 1),    At(3899, 12, 31)};
  FRunUntil = QDate(1584, 1, 1);
  for (const char* offset : offsets) {
    SCOPED_TRACE(offset);
    const QByteArray entry = QByteArray("<e relative=\"1\"><day>") + offset + "</day></e>";
    Build("<calendar><isholiday>" + entry + "</isholiday></calendar>");
    for (TDateTime day : days) EXPECT_FALSE(IsHoliday(day)) << DateOf(day).toString().toStdString();

    Build("<calendar><week><sunday>true</sunday></week><isnotholiday>" + entry +
          "</isnotholiday></calendar>");
    EXPECT_TRUE(IsHoliday(At(2026, 4, 5)));  // Easter Sunday stays a holiday
  }
}

TEST_F(HolidayCalendar, AbsoluteDatesOfEntries) {
  Build(R"(<calendar><isholiday><a relative="yes"><day>50</day></a>
      <b><day>3</day><month>10</month></b><c><day>31</day><month>4</month></c></isholiday></calendar>)");
  const TDateTime easter = EasterSunday(2026);
  EXPECT_EQ(DateOf(*FCalendar->GetAbsdate(true, 0, easter)), QDate(2026, 5, 25));
  EXPECT_DOUBLE_EQ(*FCalendar->GetAbsdate(true, 1, easter), At(2026, 10, 3, 8));
  EXPECT_FALSE(FCalendar->GetAbsdate(true, 2, easter).has_value());
  EXPECT_EQ(FCalendar->GetAbsdate(true, 3, easter), 0.0);  // past the list
  EXPECT_EQ(FCalendar->GetAbsdate(false, 0, easter), 0.0);
}

TEST_F(HolidayCalendar, YearsOutsideTheEasterRangeFailTheClassification) {
  Build("");
  EXPECT_THROW(IsHoliday(At(4000, 6, 1)), std::out_of_range);
}

}  // namespace
}  // namespace korvana
