/*
 * Routes every message box through one handler held in a function-local static: once
 * SetMessageBoxHandler installs a non-empty handler, both ShowMessage overloads hand it the
 * message instead of opening a QMessageBox.
 */
#include "message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

namespace korvana {
namespace {

TMessageBoxHandler& Handler() {
  static TMessageBoxHandler handler;
  return handler;
}

}  // namespace

void ShowMessage(QWidget* parent, TMessageKind kind, const QString& text) {
  // With a handler installed, the real box is never built.
  if (Handler()) return Handler()(parent, kind, text);
  const QString title = QApplication::applicationDisplayName();
  if (kind == TMessageKind::Warning)
    QMessageBox::warning(parent, title, text);
  else
    QMessageBox::information(parent, title, text);
}

void ShowMessage(QWidget* parent, TMessageKind kind, const QString& text,
                 std::chrono::milliseconds closeAfter) {
  // The handler gets no timeout, so closeAfter only affects the real box.
  if (Handler()) return Handler()(parent, kind, text);
  QMessageBox box(kind == TMessageKind::Warning ? QMessageBox::Warning : QMessageBox::Information,
                  QApplication::applicationDisplayName(), text, QMessageBox::Ok, parent);
  // The box is the timer's context, so the queued accept is dropped if the box is gone before the
  // timeout.
  QTimer::singleShot(closeAfter, &box, &QMessageBox::accept);
  box.exec();
}

void SetMessageBoxHandler(TMessageBoxHandler handler) {
  Handler() = std::move(handler);
}

}  // namespace korvana
