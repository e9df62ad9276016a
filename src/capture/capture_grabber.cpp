#include "capture/capture_grabber.h"

#include <QPainter>

#include "capture/property_dialog.h"
#include "capture/sync_manager.h"

namespace korvana {

TCaptureGrabber::TCaptureGrabber(QWidget* parent) : QWidget(parent) {
  TSyncManager::Instance();  // the first grabber builds the device lists
  resize(320, 240);
  _Engine = std::make_unique<TCaptureEngine>(this);
  connect(_Engine.get(), &TCaptureEngine::PreviewFrameReady, this, qOverload<>(&QWidget::update));
  _Engine->SetPropertyPagesHandler([this](GstElement* element) {
    return ShowElementDialog(element, window());
  });
  _Engine->SetEngineInitialized(true);
}

TCaptureGrabber::~TCaptureGrabber() { _Engine->Shutdown(); }

// The newest frame stretched over the whole panel; black while no video runs or the display
// waits for a synchronized start.
void TCaptureGrabber::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const bool showing = _Engine->CurrentState() != cs_Down && _Engine->DisplayShown();
  const QImage frame = showing ? _Engine->LatestPreviewFrame() : QImage();
  if (frame.isNull()) painter.fillRect(rect(), Qt::black);
  else painter.drawImage(rect(), frame);
}

}  // namespace korvana
