#pragma once
// Settings keep a window's outer size; Qt sizes a window by its client area. One fixed
// allowance for the frame keeps a saved size stable from one start to the next.

#include <QPoint>
#include <QSize>
#include <QWidget>

namespace korvana {

inline constexpr QSize kFrameAllowance(8, 29);

inline QSize OuterSize(const QWidget* window) {
  return window->size() + kFrameAllowance;
}
inline void SetOuterSize(QWidget* window, QSize outer) {
  window->resize(outer - kFrameAllowance);
}

// How much of a window stays on the screens at least, in each direction.
inline constexpr int kMinVisible = 100;

struct TWindowPlace {
  QPoint Pos;
  QSize Outer;
};

// A place read from the settings, made to fit the screens' area: the outer size no larger
// than the area, the top-left corner inside it with at least kMinVisible pixels of the window
// showing. A slip such as a width of 2147483647 or a position of -5000 would otherwise take
// gigabytes of memory or put the window where nobody can reach it.
TWindowPlace FitToScreens(QPoint pos, QSize outer);

}  // namespace korvana
