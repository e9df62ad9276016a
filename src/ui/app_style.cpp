#include "app_style.h"

#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace korvana {

void ApplyApplicationStyle(QApplication& app) {
  app.setStyle(QStyleFactory::create("Fusion"));
  // Soft blue panels with white edit fields, close to the classic office look operators know.
  QPalette palette = app.style()->standardPalette();
  palette.setColor(QPalette::Window, QColor(0xD5, 0xE4, 0xF2));
  palette.setColor(QPalette::Button, QColor(0xE3, 0xEE, 0xFA));
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::Highlight, QColor(0x3B, 0x6E, 0xA5));
  app.setPalette(palette);
  // "MS Sans Serif" at 11 pixels: fontconfig maps the family to an installed sans font.
  QFont font("MS Sans Serif");
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  app.setFont(font);
}

}  // namespace korvana
