#pragma once
// The conversion rules of settings values, as pure functions over the stored text.

#include <QString>
#include <optional>

namespace korvana {

// A signed 32-bit decimal integer (leading blanks and a sign allowed); nothing else.
std::optional<int> ParseSettingsInteger(const QString& text);
// Element values: first character T or Y is true, F or N false (either case).
std::optional<bool> ParseSettingsBool(const QString& text);
// Attribute values: first character 1, T or Y is true, 0, F or N false.
std::optional<bool> ParseSettingsAttributeBool(const QString& text);

inline QString SettingsBoolText(bool value) { return value ? "True" : "False"; }

}  // namespace korvana
