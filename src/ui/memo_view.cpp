#include "ui/memo_view.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <algorithm>

namespace korvana {

int TMemoLines::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(FLines.size());
}

QVariant TMemoLines::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || size_t(index.row()) >= FLines.size()) {
    return {};
  }
  return FLines[size_t(index.row())];
}

void TMemoLines::AddOnTop(const QString& line, int maxLines) {
  // A text of several lines becomes as many rows, in its own order, as a memo shows it; a row
  // of several lines would set the height of every row.
  QStringList rows = line.split('\n');
  for (QString& row : rows) {
    if (row.endsWith('\r')) row.chop(1);
  }
  beginInsertRows({}, 0, int(rows.size()) - 1);
  FLines.insert(FLines.begin(), rows.begin(), rows.end());
  endInsertRows();
  const int excess = int(FLines.size()) - std::max(maxLines, 1);
  if (excess <= 0) return;
  beginRemoveRows({}, int(FLines.size()) - excess, int(FLines.size()) - 1);
  FLines.resize(FLines.size() - size_t(excess));
  endRemoveRows();
}

void TMemoLines::Clear() {
  beginResetModel();
  FLines.clear();
  endResetModel();
}

TMemoView::TMemoView(const QString& designText, QWidget* parent) : QListView(parent) {
  setModel(&FLines);
  FLines.AddOnTop(designText, 1);
  setEditTriggers(NoEditTriggers);
  setSelectionMode(ExtendedSelection);
  setUniformItemSizes(true);  // lays out 10,000 lines without measuring each
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

QStringList TMemoView::Lines() const {
  return {FLines.Lines().begin(), FLines.Lines().end()};
}

void TMemoView::keyPressEvent(QKeyEvent* event) {
  if (!event->matches(QKeySequence::Copy)) return QListView::keyPressEvent(event);
  QModelIndexList rows = selectionModel()->selectedRows();
  std::sort(rows.begin(), rows.end());
  QStringList text;
  for (const QModelIndex& row : rows) text << row.data().toString();
  QGuiApplication::clipboard()->setText(text.join('\n'));
}

}  // namespace korvana
