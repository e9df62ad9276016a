/*
 * Clamps a saved window place to the desktop's virtual area, shrinking the size first, then the
 * position.
 */
#include "ui/window_frame.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace korvana {

TWindowPlace FitToScreens(QPoint pos, QSize outer) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return {pos, outer};
  const QRect area = screen->virtualGeometry();  // every screen of the desktop
  const QSize size = outer.boundedTo(area.size());
  const int visibleX = std::min(kMinVisible, size.width());
  const int visibleY = std::min(kMinVisible, size.height());
  // Example: area 0,0 1920x1080, outer 300x200, pos (-5000, 2000) gives x 0 and y 980, so 100
  // pixels remain visible.
  const int x = std::clamp(pos.x(), area.left(), area.left() + area.width() - visibleX);
  const int y = std::clamp(pos.y(), area.top(), area.top() + area.height() - visibleY);
  return {{x, y}, size};
}

}  // namespace korvana
