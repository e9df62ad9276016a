#pragma once
// The capture component: a panel that shows the live video of its engine, which does the work.

#include <QWidget>
#include <memory>

#include "capture/engine/capture_engine.h"

namespace korvana {

class TCaptureGrabber : public QWidget {
  Q_OBJECT
 public:
  explicit TCaptureGrabber(QWidget* parent = nullptr);
  ~TCaptureGrabber() override;

  TCaptureEngine& Engine() { return *_Engine; }
  const TCaptureEngine& Engine() const { return *_Engine; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Also sent by the window system when the window is minimized and restored.
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  std::unique_ptr<TCaptureEngine> _Engine;
};

}  // namespace korvana
