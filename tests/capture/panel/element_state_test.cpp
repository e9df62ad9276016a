// The saved state of an element: what it holds, how it comes back, and what it refuses.

#include "capture/engine/element_state.h"

#include <gtest/gtest.h>

#include <QList>
#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "panel_test_support.h"

namespace korvana::test {
namespace {

using TLines = std::map<std::string, std::string>;

// Keeps each line that has an '=' after at least one character, splitting at the first '='. A
// repeated name keeps its last value, and lines with no name or no '=' are dropped.
TLines LinesOf(const QByteArray& state) {
  TLines lines;
  for (const QByteArray& line : state.split('\n')) {
    const qsizetype split = line.indexOf('=');
    if (split > 0) lines[line.left(split).toStdString()] = line.mid(split + 1).toStdString();
  }
  return lines;
}

// Several tests make elements from kFixedElementFactory, so each test registers it first.
class ElementStateTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterFixedElement(); }
};

// The state is one name=value line per saved property, sorted by name, each ending in '\n'.
// Defaults are written as well as the changed pattern, unsigned values appear in decimal, and
// saving twice must give the same bytes.
TEST_F(ElementStateTest, SaveWritesSortedNameValueLinesEndingInNewline) {
  const TElementRef source = MakeElement("videotestsrc");
  SetFromText(source.Get(), "pattern", "ball");
  const QByteArray state = SaveElementState(source.Get());

  ASSERT_TRUE(state.endsWith('\n'));
  std::vector<QByteArray> names;
  // Dropping the final newline keeps split from giving an empty last line, which would fail the
  // '=' check.
  for (const QByteArray& line : state.chopped(1).split('\n')) {
    EXPECT_GT(line.indexOf('='), 0) << line.toStdString();
    names.push_back(line.left(line.indexOf('=')));
  }
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  const TLines values = LinesOf(state);
  EXPECT_EQ(values.at("pattern"), "ball");
  EXPECT_EQ(values.at("is-live"), "false");
  EXPECT_EQ(values.at("num-buffers"), "-1");
  EXPECT_EQ(values.at("foreground-color"), "4294967295");
  EXPECT_EQ(SaveElementState(source.Get()), state) << "the same element must save the same text";
}

struct TLeftOutCase {
  const char* Factory;
  const char* Property;
  const char* Why;
};

class SaveLeavesOutTest : public ElementStateTest,
                          public ::testing::WithParamInterface<TLeftOutCase> {};

// The property is first shown to exist, so its absence from the saved lines can only come from the
// save leaving it out.
TEST_P(SaveLeavesOutTest, PropertyThatCannotBeSet) {
  const TElementRef element = MakeElement(GetParam().Factory);
  ASSERT_TRUE(element) << GetParam().Factory;
  ASSERT_TRUE(g_object_class_find_property(G_OBJECT_GET_CLASS(element.Get()), GetParam().Property));
  EXPECT_EQ(LinesOf(SaveElementState(element.Get())).count(GetParam().Property), 0u)
      << GetParam().Why;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SaveLeavesOutTest,
    ::testing::Values(TLeftOutCase{"videotestsrc", "name", "the element's name"},
                      TLeftOutCase{"videotestsrc", "parent", "an object"},
                      TLeftOutCase{"queue", "current-level-buffers", "read-only"},
                      TLeftOutCase{"capsfilter", "caps", "a boxed value"},
                      TLeftOutCase{kFixedElementFactory, "serial", "construct-only"},
                      TLeftOutCase{kFixedElementFactory, "frames-seen", "read-only"}));

struct TRoundTripCase {
  const char* Factory;
  std::vector<std::pair<const char*, const char*>> Changes;
};

class RoundTripTest : public ElementStateTest,
                      public ::testing::WithParamInterface<TRoundTripCase> {};

// Changes each listed property, checks that it now differs from its default, then restores the
// whole state into a new element. Every saved line must count as applied, and the new element must
// save the same text.
TEST_P(RoundTripTest, ChangedValuesComeBackInANewElement) {
  const TElementRef original = MakeElement(GetParam().Factory);
  // Encoders from plugins that may be missing are skipped rather than failed.
  if (!original) GTEST_SKIP() << GetParam().Factory << " is not installed";
  const TLines defaults = LinesOf(SaveElementState(original.Get()));
  for (const auto& [property, text] : GetParam().Changes) {
    SetFromText(original.Get(), property, text);
  }
  const QByteArray state = SaveElementState(original.Get());
  const TLines saved = LinesOf(state);
  for (const auto& change : GetParam().Changes) {
    EXPECT_NE(saved.at(change.first), defaults.at(change.first)) << change.first;
  }

  const TElementRef fresh = MakeElement(GetParam().Factory);
  EXPECT_EQ(RestoreElementState(fresh.Get(), state), int(saved.size()));
  EXPECT_EQ(SaveElementState(fresh.Get()), state);
  for (const auto& change : GetParam().Changes) {
    EXPECT_EQ(TextOf(fresh.Get(), change.first), TextOf(original.Get(), change.first));
  }
}

// The values exercise enum nicks, a 64-bit offset, flags joined with '+', a float, a string with
// quotes, blanks and a newline, and the largest unsigned 64-bit number.
INSTANTIATE_TEST_SUITE_P(
    Encoders, RoundTripTest,
    ::testing::Values(
        TRoundTripCase{"videotestsrc",
                       {{"pattern", "ball"},
                        {"foreground-color", "4278255360"},
                        {"timestamp-offset", "123456789012"}}},
        TRoundTripCase{"avenc_mpeg4",
                       {{"bitrate", "1234567"}, {"cmp", "satd"}, {"b-qfactor", "0.3"}}},
        TRoundTripCase{"x264enc",
                       {{"speed-preset", "veryfast"},
                        {"tune", "zerolatency+fastdecode"},
                        {"option-string", "ref=2:text \"NULL\" with blanks\nand a line break"},
                        {"min-force-key-unit-interval", "18446744073709551615"}}}),
    [](const auto& info) { return std::string(info.param.Factory); });

// A null string, the text NULL and an empty string must each come back as they were; a null must
// not return as a string, nor a string as null.
TEST_F(ElementStateTest, NullAndLiteralNullStringsStayApart) {
  const TElementRef encoder = MakeElement("x264enc");
  if (!encoder) GTEST_SKIP() << "x264enc is not installed";
  const std::vector<const char*> values = {nullptr, "NULL", ""};
  for (const char* value : values) {
    g_object_set(encoder.Get(), "multipass-cache-file", value, nullptr);
    const TElementRef fresh = MakeElement("x264enc");
    RestoreElementState(fresh.Get(), SaveElementState(encoder.Get()));
    gchar* restored = nullptr;
    g_object_get(fresh.Get(), "multipass-cache-file", &restored, nullptr);
    EXPECT_EQ(restored == nullptr, value == nullptr);
    if (value && restored) {
      EXPECT_STREQ(restored, value);
    }
    g_free(restored);
  }
}

// HUE is set to 250 through the colour balance channel interface, and the save must write it as a
// 'colorbalance:HUE' line.
TEST_F(ElementStateTest, ColourBalanceChannelsAreSavedAndRestoredOnTheirOwn) {
  const TElementRef balance = MakeElement("videobalance");
  ASSERT_TRUE(balance);
  GstColorBalanceChannel* hue = FindColorBalanceChannel(balance.Get(), "HUE");
  ASSERT_TRUE(hue);
  gst_color_balance_set_value(GST_COLOR_BALANCE(balance.Get()), hue, 250);
  const TLines saved = LinesOf(SaveElementState(balance.Get()));
  ASSERT_EQ(saved.at("colorbalance:HUE"), "250");

  // Only the channel lines, so that the channel and not the "hue" property carries the value.
  QByteArray channelsOnly;
  for (const auto& [name, value] : saved) {
    if (name.starts_with(kColorBalancePrefix)) channelsOnly += name + "=" + value + "\n";
  }
  const TElementRef fresh = MakeElement("videobalance");
  // Every channel line must apply, and the hue property must then read 0.25, showing that the
  // channel value reached the property.
  EXPECT_EQ(RestoreElementState(fresh.Get(), channelsOnly),
            int(ColorBalanceChannels(fresh.Get()).size()));
  GstColorBalanceChannel* freshHue = FindColorBalanceChannel(fresh.Get(), "HUE");
  EXPECT_EQ(gst_color_balance_get_value(GST_COLOR_BALANCE(fresh.Get()), freshHue), 250);
  EXPECT_EQ(TextOf(fresh.Get(), "hue"), "0.25");
}

struct TRefusedCase {
  const char* Factory;
  std::string Line;
};

class RestoreRefusesTest : public ElementStateTest,
                           public ::testing::WithParamInterface<TRefusedCase> {};

// For each bad input, the restore must report nothing applied, the write log must stay empty, and
// the saved state must be unchanged.
TEST_P(RestoreRefusesTest, LineThatDoesNotFitLeavesTheElementAlone) {
  const TElementRef element = MakeElement(GetParam().Factory);
  ASSERT_TRUE(element);
  const QByteArray before = SaveElementState(element.Get());
  TWriteLog writes(element.Get());
  // The line is built with an explicit length so that embedded NUL bytes stay in it.
  const QByteArray line(GetParam().Line.data(), qsizetype(GetParam().Line.size()));
  EXPECT_EQ(RestoreElementState(element.Get(), line), 0);
  EXPECT_TRUE(writes.Names().empty());
  EXPECT_EQ(SaveElementState(element.Get()), before);
}

using namespace std::string_literals;

// The refused inputs are blank or nameless lines, unknown properties and values, numbers with
// trailing text, negative or oversized numbers, embedded NUL bytes, invalid UTF-8, name, object,
// boxed, read-only and construct-only properties, NaN, infinity and out-of-range floats, and
// channel lines with no name, an unknown channel or a value out of range.
INSTANTIATE_TEST_SUITE_P(
    Garbage, RestoreRefusesTest,
    ::testing::Values(
        TRefusedCase{"videotestsrc", ""}, TRefusedCase{"videotestsrc", "\r\n\n"},
        TRefusedCase{"videotestsrc", "="}, TRefusedCase{"videotestsrc", "=5"},
        TRefusedCase{"videotestsrc", "pattern"}, TRefusedCase{"videotestsrc", "no-such-property=1"},
        TRefusedCase{"videotestsrc", "pattern=no-such-pattern"},
        TRefusedCase{"videotestsrc", "pattern=\"unterminated"},
        TRefusedCase{"videotestsrc", "num-buffers="},
        TRefusedCase{"videotestsrc", "num-buffers=abc"},
        TRefusedCase{"videotestsrc", "num-buffers=5 apples"},
        TRefusedCase{"videotestsrc", "num-buffers=-7"},
        TRefusedCase{"videotestsrc", "num-buffers=99999999999999999999"},
        TRefusedCase{"videotestsrc", "num-buffers=" + std::string(1 << 20, '9')},
        TRefusedCase{"videotestsrc", "num-buffers\0=5"s},
        TRefusedCase{"videotestsrc", "num-buffers=5\0"s},
        TRefusedCase{"videotestsrc", "foreground-color=-1"},
        TRefusedCase{"videotestsrc", "timestamp-offset=-1"},
        TRefusedCase{"videotestsrc", "is-live=perhaps"},
        TRefusedCase{"videotestsrc", "name=intruder"}, TRefusedCase{"videotestsrc", "parent=bin0"},
        TRefusedCase{"videotestsrc", "\xff\xfe=\x01"},
        TRefusedCase{"videotestsrc", "colorbalance:HUE=5"},
        TRefusedCase{"queue", "current-level-buffers=5"},
        TRefusedCase{"capsfilter", "caps=video/x-raw"}, TRefusedCase{"videobalance", "hue=nan"},
        TRefusedCase{"videobalance", "hue=inf"}, TRefusedCase{"videobalance", "hue=5"},
        TRefusedCase{"videobalance", "colorbalance:"},
        TRefusedCase{"videobalance", "colorbalance:=1"},
        TRefusedCase{"videobalance", "colorbalance:HUE=5000"},
        TRefusedCase{"videobalance", "colorbalance:HUE=abc"},
        TRefusedCase{"videobalance", "colorbalance:NO CHANNEL=1"},
        TRefusedCase{kFixedElementFactory, "serial=5"},
        TRefusedCase{kFixedElementFactory, "frames-seen=9"}));

// Each line is judged alone: junk and bad bytes are skipped, CRLF endings and blanks around a line
// are accepted, and is-live=maybe is refused. That leaves 2 applied lines, with is-live still
// false.
TEST_F(ElementStateTest, GoodLinesAmongGarbageAreApplied) {
  const TElementRef source = MakeElement("videotestsrc");
  const QByteArray state = "junk\r\nnum-buffers=5\r\n\xff\n  pattern=ball  \nis-live=maybe\n";
  EXPECT_EQ(RestoreElementState(source.Get(), state), 2);
  EXPECT_EQ(TextOf(source.Get(), "num-buffers"), "5");
  EXPECT_EQ(TextOf(source.Get(), "pattern"), "ball");
  EXPECT_EQ(TextOf(source.Get(), "is-live"), "false");
}

// Of the three lines, only level is written; serial keeps 1 and frames-seen is refused.
TEST_F(ElementStateTest, ConstructOnlyAndReadOnlyPropertiesAreNeverWritten) {
  const TElementRef fixed = MakeElement(kFixedElementFactory);
  ASSERT_TRUE(fixed);
  TWriteLog writes(fixed.Get());
  EXPECT_EQ(RestoreElementState(fixed.Get(), "serial=5\nframes-seen=9\nlevel=7\n"), 1);
  EXPECT_EQ(writes.Names(), std::vector<std::string>{"level"});
  EXPECT_EQ(TextOf(fixed.Get(), "serial"), "1");
  EXPECT_EQ(TextOf(fixed.Get(), "level"), "7");
}

// In PAUSED, bitrate takes 900 while bframes keeps 0, and only one line counts as applied.
TEST_F(ElementStateTest, RunningElementTakesOnlyWhatMayChangeWhileRunning) {
  const TElementRef encoder = MakeElement("x264enc");
  if (!encoder) GTEST_SKIP() << "x264enc is not installed";
  const TStateGuard paused(encoder.Get(), GST_STATE_PAUSED);
  EXPECT_EQ(RestoreElementState(encoder.Get(), "bitrate=900\nbframes=3\n"), 1);
  EXPECT_EQ(TextOf(encoder.Get(), "bitrate"), "900");
  EXPECT_EQ(TextOf(encoder.Get(), "bframes"), "0");
}

// Damaged copies of a real state: whatever a settings file holds, the restore only skips.
TEST_F(ElementStateTest, DamagedStatesNeitherCrashNorApplyMoreThanTheyHold) {
  const TElementRef balance = MakeElement("videobalance");
  const TElementRef source = MakeElement("videotestsrc");
  const QByteArray state = SaveElementState(source.Get()) + SaveElementState(balance.Get());
  // The fixed seed makes every run damage the text the same way.
  std::mt19937 random(20240601);
  for (int round = 0; round < 2000; ++round) {
    QByteArray damaged = state;
    for (int edit = 0; edit < 8; ++edit) {
      // Each round makes 8 random edits, each overwriting, inserting or deleting one byte at a
      // random position.
      const qsizetype at = qsizetype(random() % quint32(damaged.size()));
      switch (random() % 3) {
        case 0:
          damaged[at] = char(random());
          break;
        case 1:
          damaged.insert(at, char(random()));
          break;
        default:
          damaged.remove(at, 1);
      }
    }
    // Neither restore may report more applied lines than the damaged text has lines.
    const int lines = int(damaged.count('\n')) + 1;
    EXPECT_LE(RestoreElementState(source.Get(), damaged), lines);
    EXPECT_LE(RestoreElementState(balance.Get(), damaged), lines);
  }
}

// A null element saves to empty text and restores nothing.
TEST_F(ElementStateTest, NoElementGivesNothing) {
  EXPECT_TRUE(SaveElementState(nullptr).isEmpty());
  EXPECT_EQ(RestoreElementState(nullptr, "pattern=ball\n"), 0);
}

}  // namespace
}  // namespace korvana::test
