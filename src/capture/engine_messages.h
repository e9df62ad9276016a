#pragma once
// The engine message: one event kind or task command on its way to the engine's main thread,
// and the wait of a sender on another thread.

#include <QEvent>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "capture/engine_types.h"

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

class TEngineMessageEvent : public QEvent {
 public:
  static QEvent::Type EventType();

  TEngineMessageEvent(TEventMsg kind, qintptr param, std::shared_ptr<const void> payload,
                      std::shared_ptr<TPendingSend> pending)
      : QEvent(EventType()), Kind(kind), Param(param), Payload(std::move(payload)),
        Pending(std::move(pending)) {}

  const TEventMsg Kind;
  const qintptr Param;
  const std::shared_ptr<const void> Payload;
  const std::shared_ptr<TPendingSend> Pending;  // null for a posted message
};

}  // namespace korvana
