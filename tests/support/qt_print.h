#pragma once

#include <QString>
#include <QStringList>
#include <ostream>

// Readable QString values in failure messages (found by argument lookup: Qt's types are global).
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* out) {
  *out << '{';
  for (const QString& text : list) *out << " \"" << text.toStdString() << '"';
  *out << " }";
}

