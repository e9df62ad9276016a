#pragma once
// Text that changes a few lines at a time, many times a second (the motion grid): only the
// lines that differ are replaced, so only they are laid out and shaped again.

#include <QPlainTextEdit>
#include <QString>

namespace korvana {

// Shows text (lines separated by '\n') in edit; returns whether anything changed.
bool SetChangedLines(QPlainTextEdit& edit, const QString& text);

}  // namespace korvana
