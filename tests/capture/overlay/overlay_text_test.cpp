/*
 * Checks the two steps that turn an overlay string into text. ParseOverlayText splits it into a
 * TTextStack of literal and placeholder tokens, and ExpandOverlayText replaces each placeholder
 * with frame data, custom variables or clock readings. In every parse case the stack begins and
 * ends with a literal, %% becomes a literal '%', and an unknown, misspelt or wrongly cased name
 * stays as a literal token of its own. A trailing name with no closing % is dropped.
 */
#include "capture/overlay/overlay_text.h"

#include <gtest/gtest.h>

#include "capture/overlay/text_overlay.h"
#include "support/qt_print.h"

namespace korvana {

// Readable tokens in failure messages.
void PrintTo(const TOverlayToken& token, std::ostream* os) {
  *os << "{\"" << token.Text.toStdString() << "\", " << token.Kind << "}";
}

namespace {

// Tok's format is the text inside the brackets of sys_time or dv_time; other placeholders take an
// empty one.
TOverlayToken Lit(const char* text) {
  return {QString::fromUtf8(text), tk_Literal};
}
TOverlayToken Tok(int kind, const char* format = "") {
  return {QString::fromUtf8(format), kind};
}

struct TParseCase {
  const char* Text;
  TTextStack Expected;
};
void PrintTo(const TParseCase& c, std::ostream* os) {
  *os << '"' << c.Text << '"';
}

class ParseOverlayTextTest : public ::testing::TestWithParam<TParseCase> {};

TEST_P(ParseOverlayTextTest, GivesTheTokens) {
  EXPECT_EQ(ParseOverlayText(QString::fromUtf8(GetParam().Text)), GetParam().Expected);
}

// Both %sys_time[]% and an unclosed %sys_time[ yield a sys_time token with an empty format.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseOverlayTextTest,
    ::testing::Values(TParseCase{"", {Lit("")}}, TParseCase{"Plain text", {Lit("Plain text")}},
                      TParseCase{"Testcam %sys_time[dd/mm/yy hh:nn:ss]%",
                                 {Lit("Testcam "), Tok(tk_SysTime, "dd/mm/yy hh:nn:ss"), Lit("")}},
                      TParseCase{"%dv_time[yyyy]%x", {Lit(""), Tok(tk_DvTime, "yyyy"), Lit("x")}},
                      TParseCase{"%sys_time[]%%sys_time[%",
                                 {Lit(""), Tok(tk_SysTime), Lit(""), Tok(tk_SysTime), Lit("")}},
                      TParseCase{"100%%", {Lit("100"), Lit("%"), Lit("")}},
                      TParseCase{"a%foo%b", {Lit("a"), Lit("%foo%"), Lit("b")}},
                      TParseCase{"%Frame_Count%", {Lit(""), Lit("%Frame_Count%"), Lit("")}},
                      TParseCase{"%sys_timeX%", {Lit(""), Lit("%sys_timeX%"), Lit("")}},
                      TParseCase{"Cam %time_sec", {Lit("Cam "), Lit("")}},
                      TParseCase{"%time_code%%frame_count%%time_100ns%%time_sec%%time_full%",
                                 {Lit(""), Tok(tk_TimeCode), Lit(""), Tok(tk_FrameCount), Lit(""),
                                  Tok(tk_Time100ns), Lit(""), Tok(tk_TimeSec), Lit(""),
                                  Tok(tk_TimeFull), Lit("")}},
                      TParseCase{"%custom0% %custom9%%custom10%%customx%%Custom1%",
                                 {Lit(""), Tok(tk_Custom0), Lit(" "), Tok(tk_Custom9), Lit(""),
                                  Lit("%custom10%"), Lit(""), Lit("%customx%"), Lit(""),
                                  Lit("%Custom1%"), Lit("")}}));

// Of twenty-five repeats, only the first twenty placeholders are parsed. The stack then closes
// with an empty literal, and the remaining text, tail included, is dropped.
TEST(ParseOverlayText, StopsAfterTwentyPlaceholders) {
  const QString one = "a%frame_count%";
  TTextStack expected;
  for (int i = 0; i < 20; ++i) {
    expected.push_back(Lit("a"));
    expected.push_back(Tok(tk_FrameCount));
  }
  expected.push_back(Lit(""));
  EXPECT_EQ(ParseOverlayText(one.repeated(25) + "tail"), expected);
}

// Parses and expands in one call, using the C locale and the fixture's clock, which a test may
// replace.
class ExpandOverlayTextTest : public ::testing::Test {
 protected:
  QString Expand(const char* text, const TOverlayFrame& frame = {}) {
    return ExpandOverlayText(ParseOverlayText(QString::fromUtf8(text)), customVars, frame, clock,
                             QLocale::c());
  }

  QStringList customVars;
  TOverlayClock clock = [] { return QDateTime(QDate(2026, 12, 14), QTime(13, 5, 9)); };
};

TEST_F(ExpandOverlayTextTest, FrameTimeFields) {
  struct TCase {
    int64_t Time;
    const char* Expected;
  };
  // FrameTime is in 100 ns units. 1250700000 is 125.07 s, shown as seconds with two decimals, as
  // h:m:s with hundredths after a space, and raw. 900000000000 is 25 hours, so hours do not wrap
  // at 24. Times under a hundredth or negative show zeros, while the raw field keeps the value.
  const TCase cases[] = {
      {1250700000, "125.07|00:02:05 07|1250700000"},
      {36619900000, "3661.99|01:01:01 99|36619900000"},
      {900000000000, "90000.00|25:00:00 00|900000000000"},
      {99999, "0.00|00:00:00 00|99999"},
      {-1, "0.00|00:00:00 00|-1"},
      {-1250700000, "0.00|00:00:00 00|-1250700000"},
  };
  for (const TCase& c : cases) {
    TFrameInfo info;
    info.FrameTime = c.Time;
    SplitFrameTime(info);
    EXPECT_EQ(Expand("%time_sec%|%time_full%|%time_100ns%", OverlayFrameOf(info)), c.Expected)
        << c.Time;
  }
}

TEST_F(ExpandOverlayTextTest, LiteralsAndFrameCount) {
  TOverlayFrame frame;
  // A frame number beyond 32 bits prints in full, and %foo% and %% expand as plain text.
  frame.FrameNumber = 123456789012;
  EXPECT_EQ(Expand("Frame %frame_count% of %foo% at 100%%", frame),
            "Frame 123456789012 of %foo% at 100%");
}

TEST_F(ExpandOverlayTextTest, CustomVariablesByIndexAndEmptyWhenMissing) {
  // An empty string and a missing index both give nothing.
  customVars = {"zero", "one", "", "three"};
  EXPECT_EQ(Expand("[%custom0%|%custom1%|%custom2%|%custom3%|%custom4%|%custom9%]"),
            "[zero|one||three||]");
  customVars = QStringList(10, "v");
  customVars[9] = "nine";
  EXPECT_EQ(Expand("%custom9%%custom8%"), "ninev");
}

TEST_F(ExpandOverlayTextTest, DvFieldsOnlyWithDvData) {
  // With no time code and no DV date, both DV fields expand to nothing. Time-code hours are not
  // cut to two digits, as 123 shows.
  const char* text = "<%time_code%|%dv_time[yyyy-mm-dd hh:nn]%>";
  EXPECT_EQ(Expand(text), "<|>");
  TOverlayFrame dv;
  dv.TimeCode = TDvTimeCode{1, 2, 3, 4};
  dv.DvDateTime = QDateTime(QDate(2025, 7, 8), QTime(22, 30));
  EXPECT_EQ(Expand(text, dv), "<01:02:03:04|2025-07-08 22:30>");
  dv.TimeCode = TDvTimeCode{123, 59, 0, 24};
  EXPECT_EQ(Expand("%time_code%", dv), "123:59:00:24");
}

// Each %sys_time% token reads the clock once, so two tokens see seconds 1 and 2. Text without one
// never calls the clock.
TEST_F(ExpandOverlayTextTest, SysTimeReadsTheClockOncePerToken) {
  int calls = 0;
  clock = [&calls] {
    ++calls;
    return QDateTime(QDate(2026, 12, 14), QTime(13, 5, calls));
  };
  EXPECT_EQ(Expand("%sys_time[dd/mm/yy hh:nn:ss]% %sys_time[ss]%"), "14/12/26 13:05:01 02");
  EXPECT_EQ(calls, 2);
  calls = 0;
  Expand("no clock %time_sec% %time_full%");
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace korvana
