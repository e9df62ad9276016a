#include "capture/capture_grabber.h"

#include <QPainter>

#include "capture/sync_manager.h"

namespace korvana {

TCaptureGrabber::TCaptureGrabber(QWidget* parent) : QWidget(parent) {
  TSyncManager::Instance();  // the first grabber builds the device lists
  resize(320, 240);
  _Engine = std::make_unique<TCaptureEngine>(this);
  _Engine->SetEngineInitialized(true);
}

TCaptureGrabber::~TCaptureGrabber() { _Engine->Shutdown(); }

void TCaptureGrabber::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
}

}  // namespace korvana
