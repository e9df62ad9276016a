/*
 * Shows new text in a plain-text edit: with an equal line count only the differing lines are
 * rewritten in place, otherwise the whole text is replaced.
 */
#include "ui/grid_text.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace korvana {

bool SetChangedLines(QPlainTextEdit& edit, const QString& text) {
  QTextDocument& document = *edit.document();
  const QStringList lines = text.split('\n');
  // The loop below needs one block per line, so a changed count falls back to setPlainText, which
  // skips identical text.
  if (document.blockCount() != lines.size()) {
    if (edit.toPlainText() == text) return false;
    edit.setPlainText(text);
    return true;
  }
  // Replacing in place would otherwise keep every old line for undo, frame after frame.
  document.setUndoRedoEnabled(false);
  bool changed = false;
  QTextBlock block = document.firstBlock();
  for (const QString& line : lines) {
    if (block.text() != line) {
      QTextCursor cursor(block);
      // Selecting to the block end replaces just that line's text and keeps its separator, so the
      // block count stays equal.
      cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
      cursor.insertText(line);
      changed = true;
    }
    block = block.next();
  }
  return changed;
}

}  // namespace korvana
