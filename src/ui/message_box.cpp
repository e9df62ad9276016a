#include "message_box.h"

#include <QApplication>
#include <QMessageBox>

namespace korvana {
namespace {

TMessageBoxHandler& Handler() {
  static TMessageBoxHandler handler;
  return handler;
}

}  // namespace

void ShowMessage(QWidget* parent, TMessageKind kind, const QString& text) {
  if (Handler()) return Handler()(parent, kind, text);
  const QString title = QApplication::applicationDisplayName();
  if (kind == TMessageKind::Warning) QMessageBox::warning(parent, title, text);
  else QMessageBox::information(parent, title, text);
}

void SetMessageBoxHandler(TMessageBoxHandler handler) { Handler() = std::move(handler); }

}  // namespace korvana
