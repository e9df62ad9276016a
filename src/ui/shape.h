#pragma once
// A filled circle, the camera window's motion light.

#include <QColor>
#include <QWidget>

namespace korvana {

class TShape : public QWidget {
  Q_OBJECT
 public:
  TShape(QColor fill, QWidget* parent = nullptr);
  QColor Fill() const { return FFill; }
  void SetFill(QColor fill);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor FFill;
};

}  // namespace korvana
