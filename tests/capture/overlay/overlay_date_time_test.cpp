/*
 * Checks FormatOverlayDateTime, which fills a letter-coded pattern from a date and time, against a
 * table run with the C locale and a few patterns run with a German locale. The table covers each
 * field letter in either case, m meaning minutes after an hour letter, the am/pm, a/p and
 * millisecond forms, quoted literals and characters that pass through unchanged.
 */
#include <gtest/gtest.h>

#include "capture/overlay/overlay_text.h"
#include "support/qt_print.h"

namespace korvana {
namespace {

// A Monday afternoon with two-digit fields, and a Thursday just after midnight with one-digit
// fields.
const QDateTime kAfternoon(QDate(2026, 12, 14), QTime(13, 5, 9, 42));
const QDateTime kMidnight(QDate(2026, 3, 5), QTime(0, 4, 7, 9));

struct TFormatCase {
  const char* Format;
  const QDateTime* Value;
  const char* Expected;
};
void PrintTo(const TFormatCase& c, std::ostream* os) {
  *os << '"' << c.Format << '"';
}

class FormatOverlayDateTimeTest : public ::testing::TestWithParam<TFormatCase> {};

TEST_P(FormatOverlayDateTimeTest, WithTheCLocale) {
  const TFormatCase& c = GetParam();
  EXPECT_EQ(FormatOverlayDateTime(QString::fromUtf8(c.Format), *c.Value, QLocale::c()),
            QString::fromUtf8(c.Expected));
}

// Traced against the two moments: hour 13 with am/pm gives 1 and hour 0 gives 12; milliseconds 42
// give 42 or 042 and 9 gives 9 or 009, so only a single z drops the padding; a quote left open
// makes the rest of the pattern literal.
INSTANTIATE_TEST_SUITE_P(
    Letters, FormatOverlayDateTimeTest,
    ::testing::Values(
        TFormatCase{"dd/mm/yy hh:nn:ss", &kAfternoon, "14/12/26 13:05:09"},
        TFormatCase{"DD/MM/YY HH:NN:SS", &kAfternoon, "14/12/26 13:05:09"},
        TFormatCase{"d/m/y h:n:s", &kMidnight, "5/3/26 0:4:7"},
        TFormatCase{"dd/mm/yyyy hh:nn:ss", &kMidnight, "05/03/2026 00:04:07"},
        TFormatCase{"yy yyy yyyy", &kAfternoon, "26 2026 2026"},
        TFormatCase{"ddd dddd mmm mmmm", &kAfternoon, "Mon Monday Dec December"},
        TFormatCase{"dddd d mmmm", &kMidnight, "Thursday 5 March"},
        // m right after an hour, even across separators, means minutes; elsewhere the month.
        TFormatCase{"hh:mm", &kAfternoon, "13:05"}, TFormatCase{"h m", &kMidnight, "0 4"},
        TFormatCase{"mm hh", &kAfternoon, "12 13"},
        TFormatCase{"hh:mm:ss dd/mm", &kAfternoon, "13:05:09 14/12"},
        TFormatCase{"h:nn am/pm", &kAfternoon, "1:05 pm"},
        TFormatCase{"hh:nn AM/PM", &kMidnight, "12:04 AM"},
        TFormatCase{"Am/pM h", &kAfternoon, "pM 1"}, TFormatCase{"h a/p", &kAfternoon, "1 p"},
        TFormatCase{"hh A/P", &kMidnight, "12 A"},
        TFormatCase{"hh 'am/pm'", &kAfternoon, "13 am/pm"},
        TFormatCase{"z zz zzz zzzz", &kAfternoon, "42 042 042 042"},
        TFormatCase{"ss.z ss.zzz", &kMidnight, "07.9 07.009"},
        TFormatCase{"'dd' \"hh:nn\" dd", &kAfternoon, "dd hh:nn 14"},
        TFormatCase{"dd 'open", &kAfternoon, "14 open"},
        TFormatCase{"[dd]-x_q #", &kAfternoon, "[14]-x_q #"}, TFormatCase{"", &kAfternoon, ""}));

TEST(FormatOverlayDateTime, SeparatorsAndNamesComeFromTheLocale) {
  const QLocale german(QLocale::German, QLocale::Germany);
  // The date separator follows the locale and becomes '.', while the time keeps ':'.
  EXPECT_EQ(FormatOverlayDateTime("dd/mm/yy hh:nn:ss", kAfternoon, german), "14.12.26 13:05:09");
  EXPECT_EQ(FormatOverlayDateTime("dddd, d. mmmm", kAfternoon, german), "Montag, 14. Dezember");
  // Quoted separators stay literal and are not replaced by the locale's.
  EXPECT_EQ(FormatOverlayDateTime("'/:'", kAfternoon, german), "/:");
}

}  // namespace
}  // namespace korvana
