/*
 * Paints a black-outlined, antialiased ellipse filling the widget in a fill colour that SetFill
 * changes.
 */
#include "ui/shape.h"

#include <QPainter>

namespace korvana {

TShape::TShape(QColor fill, QWidget* parent) : QWidget(parent), FFill(fill) {}

void TShape::SetFill(QColor fill) {
  // An unchanged colour schedules no repaint.
  if (fill == FFill) return;
  FFill = fill;
  update();
}

void TShape::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::black);
  painter.setBrush(FFill);
  // Shrinking by one pixel keeps the right and bottom outline inside the widget.
  painter.drawEllipse(rect().adjusted(0, 0, -1, -1));
}

}  // namespace korvana
