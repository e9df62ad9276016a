/*
 * Turns stored settings text into optional numbers and booleans; nullopt means no rule accepts the
 * text, and callers then fall back to their defaults.
 */
#include "value_rules.h"

namespace korvana {

std::optional<int> ParseSettingsInteger(const QString& text) {
  int pos = 0;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  const QString digits = text.mid(pos);
  if (digits.isEmpty()) return std::nullopt;
  const QChar first = digits[0];
  if (!(first.isDigit() || first == '-' || first == '+')) return std::nullopt;
  // After the first character only digits pass, so "12 " is refused; toInt then refuses a lone
  // sign and values outside int range.
  for (int i = 1; i < digits.size(); ++i) {
    if (digits[i] < '0' || digits[i] > '9') return std::nullopt;
  }
  bool ok = false;
  const int value = digits.toInt(&ok, 10);
  if (!ok) return std::nullopt;
  return value;
}

std::optional<bool> ParseSettingsBool(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  switch (text[0].toUpper().unicode()) {
    case 'T':
    case 'Y':
      return true;
    case 'F':
    case 'N':
      return false;
    default:
      return std::nullopt;
  }
}

std::optional<bool> ParseSettingsAttributeBool(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  switch (text[0].toUpper().unicode()) {
    case '1':
    case 'T':
    case 'Y':
      return true;
    case '0':
    case 'F':
    case 'N':
      return false;
    default:
      return std::nullopt;
  }
}

}  // namespace korvana
