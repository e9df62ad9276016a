/*
 * Positions each registered child from its design rectangle plus the difference between the
 * panel's current size and its design size, and recomputes this on every resize. FitLabel widens
 * the stored design rectangle, so later resizes keep the wider label.
 */
#include "anchored_panel.h"

#include <QResizeEvent>

namespace korvana {
namespace {

// One axis: start and length follow the anchored edges; with neither edge anchored the
// control keeps its design place.
void Follow(int& start, int& length, int growth, bool nearEdge, bool farEdge) {
  // With a growth of 30, both edges anchored widen the control by 30, the far edge alone moves it
  // by 30, and the near edge alone leaves it unchanged.
  if (nearEdge && farEdge) length += growth;
  else if (farEdge) start += growth;
}

}  // namespace

TAnchoredPanel::TAnchoredPanel(QSize designSize, QWidget* parent)
    : QWidget(parent), FDesignSize(designSize) {
  resize(designSize);
}

void TAnchoredPanel::AddChild(QWidget* widget, QRect designRect, unsigned anchors) {
  widget->setParent(this);
  FChildren.push_back({widget, designRect, anchors});
  widget->setGeometry(Arrange(FChildren.back(), size()));
}

void TAnchoredPanel::FitLabel(QLabel* label) {
  for (TPlacement& placement : FChildren) {
    if (placement.Widget != label) continue;
    const int needed = label->fontMetrics().horizontalAdvance(label->text()) + 2;
    const int growth = needed - placement.DesignRect.width();
    // Only widens: a label already wide enough keeps its design width.
    if (growth <= 0) return;
    if (label->alignment() & Qt::AlignRight) placement.DesignRect.adjust(-growth, 0, 0, 0);
    else placement.DesignRect.adjust(0, 0, growth, 0);
    label->setGeometry(Arrange(placement, size()));
    return;
  }
}

QRect TAnchoredPanel::Arrange(const TPlacement& placement, QSize size) const {
  int x = placement.DesignRect.x(), w = placement.DesignRect.width();
  int y = placement.DesignRect.y(), h = placement.DesignRect.height();
  Follow(x, w, size.width() - FDesignSize.width(), placement.Anchors & akLeft,
         placement.Anchors & akRight);
  Follow(y, h, size.height() - FDesignSize.height(), placement.Anchors & akTop,
         placement.Anchors & akBottom);
  // Shrinking the panel below its design size can make a length negative, so each length is
  // clamped to zero.
  return QRect(x, y, qMax(0, w), qMax(0, h));
}

void TAnchoredPanel::resizeEvent(QResizeEvent* event) {
  for (const TPlacement& placement : FChildren) {
    placement.Widget->setGeometry(Arrange(placement, event->size()));
  }
  QWidget::resizeEvent(event);
}

}  // namespace korvana
