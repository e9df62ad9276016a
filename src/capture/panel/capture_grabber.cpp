#include "capture/panel/capture_grabber.h"

#include <QPainter>

#include "capture/panel/property_dialog.h"
#include "capture/devices/sync_manager.h"

namespace korvana {

TCaptureGrabber::TCaptureGrabber(QWidget* parent) : QWidget(parent) {
  TSyncManager::Instance();  // the first grabber builds the device lists
  resize(320, 240);
  // Every paint covers the whole panel (the frame or black): no background under it first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  _Engine = std::make_unique<TCaptureEngine>(this);
  connect(_Engine.get(), &TCaptureEngine::PreviewFrameReady, this, qOverload<>(&QWidget::update));
  _Engine->SetPropertyPagesHandler(
      [this](GstElement* element) { return ShowElementDialog(element, window()); });
  _Engine->SetEngineInitialized(true);
}

TCaptureGrabber::~TCaptureGrabber() {
  _Engine->Shutdown();
}

void TCaptureGrabber::showEvent(QShowEvent*) {
  _Engine->SetPreviewShown(true);
}

void TCaptureGrabber::hideEvent(QHideEvent*) {
  _Engine->SetPreviewShown(false);
}

// The newest frame stretched over the whole panel; black while no video runs or the display
// waits for a synchronized start.
void TCaptureGrabber::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const bool showing = _Engine->CurrentState() != cs_Down && _Engine->DisplayShown();
  const TPreviewPicture picture = showing ? _Engine->LatestPreviewPicture() : TPreviewPicture();
  if (picture.Frame.isNull()) {
    painter.fillRect(rect(), Qt::black);
    return;
  }
  painter.drawImage(rect(), picture.Frame);
  // The overlay is painted over the frame rather than blended into a copy of it.
  painter.scale(double(width()) / picture.Frame.width(), double(height()) / picture.Frame.height());
  PaintOverlay(painter, picture.Overlay);
}

}  // namespace korvana
