#pragma once
// A read-only log memo that shows its newest line on top and keeps at most a set number of
// lines. A text editor re-measures every line when one goes in at the top, so a memo
// receiving a line every few seconds for weeks is a list of lines instead: adding one costs
// the same however full the memo is.

#include <QAbstractListModel>
#include <QListView>
#include <deque>

namespace korvana {

class TMemoLines : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  // Puts line first, a row for each of its text lines; beyond maxLines the last rows go.
  void AddOnTop(const QString& line, int maxLines);
  void Clear();
  const std::deque<QString>& Lines() const { return FLines; }

 private:
  std::deque<QString> FLines;
};

class TMemoView : public QListView {
 public:
  // Shows designText as its one line until the first clear.
  explicit TMemoView(const QString& designText, QWidget* parent = nullptr);

  void AddLineOnTop(const QString& line, int maxLines) { FLines.AddOnTop(line, maxLines); }
  QStringList Lines() const;
  void clear() { FLines.Clear(); }
  bool isReadOnly() const { return editTriggers() == NoEditTriggers; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;  // Ctrl+C copies the selected lines

 private:
  TMemoLines FLines;
};

}  // namespace korvana
