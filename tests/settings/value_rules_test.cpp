#include <gtest/gtest.h>

#include "settings/value_rules.h"

namespace korvana {
namespace {

struct TIntegerCase {
  const char* Text;
  std::optional<int> Expected;
};

TEST(SettingsValueRules, IntegersAreSigned32BitDecimalsOnly) {
  const TIntegerCase cases[] = {
      {"0", 0},           {"42", 42},          {"-3", -3},          {"+7", 7},
      {"  12", 12},       {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
      {"2147483648", {}}, {"", {}},            {"12a", {}},         {"1.5", {}},
      {"abc", {}},        {"12 ", {}},         {"-", {}},           {"0x10", {}},
  };
  for (const TIntegerCase& c : cases) {
    EXPECT_EQ(ParseSettingsInteger(c.Text), c.Expected) << '"' << c.Text << '"';
  }
}

struct TBoolCase {
  const char* Text;
  std::optional<bool> Element;
  std::optional<bool> Attribute;
};

TEST(SettingsValueRules, BooleansGoByTheFirstCharacter) {
  const TBoolCase cases[] = {
      {"True", true, true},    {"true", true, true},    {"yes", true, true},
      {"Y", true, true},       {"False", false, false}, {"no", false, false},
      {"No", false, false},    {"f", false, false},     {"1", {}, true},
      {"0", {}, false},        {"", {}, {}},            {"maybe", {}, {}},
      {" True", {}, {}},       {"on", {}, {}},
  };
  for (const TBoolCase& c : cases) {
    EXPECT_EQ(ParseSettingsBool(c.Text), c.Element) << '"' << c.Text << '"';
    EXPECT_EQ(ParseSettingsAttributeBool(c.Text), c.Attribute) << '"' << c.Text << '"';
  }
}

}  // namespace
}  // namespace korvana
