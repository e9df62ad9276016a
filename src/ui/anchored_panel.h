#pragma once
// A panel whose children keep fixed pixel positions from a design size and follow the
// panel's edges they are anchored to when the panel is resized.

#include <QLabel>
#include <QRect>
#include <QWidget>
#include <vector>

namespace korvana {

enum TAnchor : unsigned { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
inline constexpr unsigned akTopLeft = akLeft | akTop;
inline constexpr unsigned akAll = akLeft | akTop | akRight | akBottom;

class TAnchoredPanel : public QWidget {
  Q_OBJECT
 public:
  TAnchoredPanel(QSize designSize, QWidget* parent);

  // Makes widget a child at its design rectangle, anchored as given.
  template <class TWidget>
  TWidget* Place(TWidget* widget, QRect designRect, unsigned anchors) {
    AddChild(widget, designRect, anchors);
    return widget;
  }
  // Widens a label that is too narrow for its text in this font, away from its aligned edge,
  // as an auto-sized label does.
  void FitLabel(QLabel* label);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct TPlacement {
    QWidget* Widget;
    QRect DesignRect;
    unsigned Anchors;
  };
  void AddChild(QWidget* widget, QRect designRect, unsigned anchors);
  QRect Arrange(const TPlacement& placement, QSize size) const;

  QSize FDesignSize;
  std::vector<TPlacement> FChildren;
};

}  // namespace korvana
