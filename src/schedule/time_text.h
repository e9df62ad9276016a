#pragma once
// Times of day as the settings write them ("16:00", "9:00:30", "4:15 PM"), read the way the
// system's time format writes them.

#include <QLocale>
#include <QString>
#include <optional>

namespace korvana {

// The time of day as a fraction of a day, or nothing when text is no valid time.
std::optional<double> ParseTimeText(const QString& text, const QLocale& locale = QLocale::system());

}  // namespace korvana
