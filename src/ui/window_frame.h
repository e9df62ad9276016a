#pragma once
// Settings keep a window's outer size; Qt sizes a window by its client area. One fixed
// allowance for the frame keeps a saved size stable from one start to the next.

#include <QSize>
#include <QWidget>

namespace korvana {

inline constexpr QSize kFrameAllowance(8, 29);

inline QSize OuterSize(const QWidget* window) { return window->size() + kFrameAllowance; }
inline void SetOuterSize(QWidget* window, QSize outer) { window->resize(outer - kFrameAllowance); }

}  // namespace korvana
