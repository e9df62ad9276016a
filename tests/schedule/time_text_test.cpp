#include <gtest/gtest.h>

#include "schedule/time_text.h"

namespace korvana {
namespace {

TEST(TimeText, ParsesTheWaysTimesAreWritten) {
  const QLocale c(QLocale::C);
  const struct {
    const char* Text;
    std::optional<int> Seconds;
  } cases[] = {
      {"16:00", 16 * 3600},   {"9:00", 9 * 3600},         {" 08:30 ", 8 * 3600 + 1800},
      {"23:59:59", 86399},    {"0:00", 0},                {"7", 7 * 3600},
      {"4:15 PM", 16 * 3600 + 900}, {"12:00 am", 0},      {"25:00", {}},
      {"12:60", {}},          {"", {}},                   {"noon", {}},
      {"1:2:3:4", {}},        {"13:00 PM", {}},
  };
  for (const auto& c2 : cases) {
    const std::optional<double> parsed = ParseTimeText(c2.Text, c);
    ASSERT_EQ(parsed.has_value(), c2.Seconds.has_value()) << c2.Text;
    if (parsed) {
      EXPECT_NEAR(*parsed * 86400.0, *c2.Seconds, 1e-6) << c2.Text;
    }
  }
}

}  // namespace
}  // namespace korvana
