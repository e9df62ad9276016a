#pragma once
// The engine message: one event kind or task command on its way to the engine's main thread,
// and the wait of a sender on another thread.

#include <QEvent>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "capture/base/engine_types.h"

namespace korvana {

// A sender's wait for the main thread; ends when handled or aborted.
class TPendingSend {
 public:
  void Complete(qintptr result);
  void Abort();
  // The handler's result, or nothing when aborted or timed out.
  std::optional<qintptr> Wait(std::optional<std::chrono::milliseconds> timeout);

 private:
  std::mutex FMutex;  // guards the fields below
  std::condition_variable FChanged;
  bool FDone = false;
  bool FAborted = false;
  qintptr FResult = 0;
};

// One message waiting for the main thread.
struct TEngineMessage {
  TEventMsg Kind;
  qintptr Param;
  std::shared_ptr<const void> Payload;
  std::shared_ptr<TPendingSend> Pending;  // null for a posted message
};

// Wakes the engine on the main thread to take the next message from its queue. The message
// itself goes through the engine's own locked queue, so the hand-over between threads is
// one that every tool (and reader) can follow.
class TEngineWakeEvent : public QEvent {
 public:
  static QEvent::Type EventType();
  TEngineWakeEvent() : QEvent(EventType()) {}
};

// A new preview frame waits for the panel's paint.
class TPreviewWakeEvent : public QEvent {
 public:
  static QEvent::Type EventType();
  TPreviewWakeEvent() : QEvent(EventType()) {}
};

}  // namespace korvana
