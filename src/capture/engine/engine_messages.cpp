#include "capture/engine/engine_messages.h"

namespace korvana {

QEvent::Type TEngineWakeEvent::EventType() {
  static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
  return type;
}

QEvent::Type TPreviewWakeEvent::EventType() {
  static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
  return type;
}

// Callers hold the send while they complete it, so waking the waiter after the lock is let go
// (it need not wait for the lock then) cannot outlive it.
void TPendingSend::Complete(qintptr result) {
  {
    std::lock_guard lock(FMutex);
    FDone = true;
    FResult = result;
  }
  FChanged.notify_all();
}

void TPendingSend::Abort() {
  {
    std::lock_guard lock(FMutex);
    FAborted = true;
  }
  FChanged.notify_all();
}

std::optional<qintptr> TPendingSend::Wait(std::optional<std::chrono::milliseconds> timeout) {
  std::unique_lock lock(FMutex);
  const auto finished = [this] { return FDone || FAborted; };
  if (timeout) FChanged.wait_for(lock, *timeout, finished);
  else FChanged.wait(lock, finished);
  if (!FDone) return std::nullopt;
  return FResult;
}

}  // namespace korvana
