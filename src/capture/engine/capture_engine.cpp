/*
 * Brings every engine event and task command to this object's thread. NotifyEngineEvent runs the
 * handler at once when notification is not synchronous; otherwise it queues a message, and a send
 * from another thread then waits on a TPendingSend until event() has run it. Enqueue posts one
 * wake-up per queued message, and event() takes one message per wake-up from the front of the
 * deque. A per-kind atomic guard drops an event of a kind whose handler is still running.
 * BeginDestroy and AbortPendingSends release waiting senders, and LogMessage sends its lines
 * through the same path.
 */
#include "capture/engine/capture_engine.h"

#include <QCoreApplication>
#include <QThread>

#include "capture/base/tsan_handover.h"
#include "capture/devices/sync_manager.h"
#include "capture/engine/engine_messages.h"
#include "capture/graph/avi_file_writer.h"
#include "capture/graph/graph_wrapper.h"

namespace korvana {
namespace {

// The longest an nm_SendWithTimeout caller waits for the main thread; after that its send returns
// 0.
constexpr std::chrono::milliseconds kSendTimeout(500);

// Holds a re-entry guard for the duration of one handler, also when it throws.
class TGuardScope {
 public:
  explicit TGuardScope(std::atomic<bool>& guard) : FGuard(guard) { FGuard = true; }
  ~TGuardScope() { FGuard = false; }

 private:
  std::atomic<bool>& FGuard;
};

}  // namespace

TCaptureEngine::TCaptureEngine(QObject* intfCb) : IntfCb(intfCb) {
  CreateFirstTextOverlay();
  connect(&FStorageTimer, &QTimer::timeout, this, &TCaptureEngine::CheckStorage);
  connect(&FNetworkWatch, &QTimer::timeout, this, &TCaptureEngine::WatchNetworkCamera);
  FNetworkRetry.setSingleShot(true);
  connect(&FNetworkRetry, &QTimer::timeout, this, &TCaptureEngine::RetryNetworkCamera);
  // The id the sync manager returns here is what UniqueID reports.
  FUniqueID = TSyncManager::Instance().RegisterGrabber(this);
  // A device change becomes an ordinary engine event, so it is posted to the main thread like the
  // others when notification is synchronous.
  connect(&TSyncManager::Instance(), &TSyncManager::DeviceChanged, this,
          [this] { NotifyEngineEvent(WM_EventDeviceChange, 0, nm_Post); });
}

TCaptureEngine::~TCaptureEngine() {
  // Shutdown runs first, then the disk-sync thread is joined so that no flush outlives the engine.
  Shutdown();
  if (FSyncThread.joinable()) FSyncThread.join();
}

void TCaptureEngine::BeginDestroy() {
  {
    std::lock_guard lock(FPendingMutex);
    // Set under FPendingMutex, the same lock the send path checks before it registers a send, so
    // the abort that follows reaches every send that can still wait.
    FDestroying = true;
  }
  AbortPendingSends();
}

bool TCaptureEngine::OnMainThread() const { return QThread::currentThread() == thread(); }

std::atomic<bool>& TCaptureEngine::GuardOf(TEventMsg kind, qintptr param) {
  // Each task command has its own guard, chosen by its param; a param out of range uses the guard
  // of WM_ProcessTaskCommand itself.
  if (kind == WM_ProcessTaskCommand && param >= 0 && param < kWMTaskCount) {
    return FBeingProcessedTask[size_t(param)];
  }
  return FBeingProcessedEvent[size_t(kind)];
}

qintptr TCaptureEngine::NotifyEngineEvent(TEventMsg kind, qintptr param, TNotifyMode mode,
                                          std::shared_ptr<const void> payload) {
  if (FDestroying) return 0;
  if (GuardOf(kind, param)) return 1;  // a nested event of the same kind is dropped
  const bool synchrone =
      kind == WM_ProcessTaskCommand ? FSyncCommands.load() : FEventNotificationSynchrone.load();
  if (!synchrone) return ProcessEngineMessage(kind, param, payload);
  if (mode == nm_Post) {
    Enqueue({kind, param, std::move(payload), {}});
    return 0;
  }
  // A send made on the main thread would wait for its own queue forever, so it runs in place.
  if (OnMainThread()) return ProcessEngineMessage(kind, param, payload);

  auto pending = std::make_shared<TPendingSend>();
  {
    std::lock_guard lock(FPendingMutex);
    // Checked again under the lock: a send registered after BeginDestroy's abort would never be
    // released.
    if (FDestroying || FSendsBlocked) return 0;
    FPendingSends.push_back(pending);
  }
  Enqueue({kind, param, std::move(payload), pending});
  // Without a timeout the wait has no limit; a timeout or an abort yields no value, which becomes
  // 0.
  const std::optional<qintptr> result =
      pending->Wait(mode == nm_SendWithTimeout ? std::optional(kSendTimeout) : std::nullopt);
  {
    std::lock_guard lock(FPendingMutex);
    // Removed whichever way the wait ended, so AbortPendingSends only sees live waits.
    std::erase(FPendingSends, pending);
  }
  return result.value_or(0);
}

void TCaptureEngine::AbortPendingSends() {
  std::lock_guard lock(FPendingMutex);
  for (const std::shared_ptr<TPendingSend>& pending : FPendingSends) pending->Abort();
}

void TCaptureEngine::Enqueue(TEngineMessage message) {
  {
    std::lock_guard lock(FQueueMutex);
    FQueue.push_back(std::move(message));
  }
  auto* wake = new TEngineWakeEvent;
  // Pairs with TakeOver in event() so the queued message is ordered before the handler reads it.
  HandOver(wake);
  QCoreApplication::postEvent(this, wake);
}

// One wake-up per message, so messages run one at a time and in order.
bool TCaptureEngine::event(QEvent* event) {
  TakeOver(event);
  if (event->type() == TPreviewWakeEvent::EventType()) {
    FPreviewPaintPending = false;
    emit PreviewFrameReady();
    return true;
  }
  if (event->type() != TEngineWakeEvent::EventType()) return QObject::event(event);
  TEngineMessage message;
  {
    std::lock_guard lock(FQueueMutex);
    if (FQueue.empty()) return true;
    message = std::move(FQueue.front());
    FQueue.pop_front();
  }
  // The guard is checked again here because PumpMessages can run a queued message inside a handler
  // of the same kind; that message is skipped with 1 and its sender is still released.
  const qintptr result = FDestroying || GuardOf(message.Kind, message.Param)
                             ? 1
                             : ProcessEngineMessage(message.Kind, message.Param, message.Payload);
  if (message.Pending) message.Pending->Complete(result);
  return true;
}

qintptr TCaptureEngine::ProcessEngineMessage(TEventMsg kind, qintptr param,
                                             const std::shared_ptr<const void>& payload) {
  // The guard is set for the handler's duration, and TGuardScope clears it even when the handler
  // throws.
  TGuardScope guard(GuardOf(kind, param));
  try {
    RunEvent(kind, param, payload);
  } catch (...) {
    // A failing handler loses its event; the engine and the caller go on.
  }
  // The result is always 1, whether the handler finished or threw.
  return 1;
}

void TCaptureEngine::RunEvent(TEventMsg kind, qintptr param,
                              const std::shared_ptr<const void>& payload) {
  switch (kind) {
    case WM_EventLog:
      if (payload) FireLog(*static_cast<const txeventLog*>(payload.get()));
      break;
    case WM_ProcessTaskCommand:
      if (param >= 0 && param < kWMTaskCount) RunTask(TWMTask(param));
      break;
    case WM_EventDeviceChange:
      TSyncManager::Instance().RebuildCaptureDeviceLists();
      ResumeAfterDeviceReturn();
      break;
    case WM_FGGraphRunning:
      HandleFrameReady();
      break;
    case WM_MediaEventExNotify:
      if (payload) ProcessGraphEvent(static_cast<GstMessage*>(const_cast<void*>(payload.get())));
      break;
    case WM_EventOnDiskFull:
      if (Events.OnDiskFull && !FDestroying) Events.OnDiskFull(IntfCb);
      break;
    default:
      break;
  }
}

void TCaptureEngine::FireLog(const txeventLog& line) {
  if (!Events.OnLog || FDestroying) return;
  Events.OnLog(IntfCb, line.LogType, line.Severity, line.Msg);
}

bool TCaptureEngine::LogMessage(bool failed, int level, int code, const QString& msg,
                                TLogType logType) {
  // Before the engine is initialized every call returns true and no line is written.
  if (!FEngineInitialized) return true;
  if (!failed) return false;
  if (level < ll_Info || level > ll_Error || !Events.OnLog || FDestroying) return true;
  // During a quiet retry start only errors are written.
  if (FQuietStart && level < ll_Error) return true;
  auto line = std::make_shared<txeventLog>();
  line->Level = level;
  line->LogType = logType;
  line->Severity = SeverityWord(level);
  // The shared pointer is copied under the lock so that Mask works on one snapshot while another
  // thread may replace FSecrets.
  std::shared_ptr<const TNetworkAddress> secrets;
  {
    std::lock_guard lock(FSecretsMutex);
    secrets = FSecrets;
  }
  line->Msg = FinalLogMessage(secrets ? secrets->Mask(msg) : msg, code);
  try {
    // From a thread other than the main one, nm_Send waits without limit for the line to be
    // delivered.
    NotifyEngineEvent(WM_EventLog, 0, nm_Send, line);
  } catch (...) {
    // The line is lost; the caller continues.
  }
  return true;
}

// Runs queued wake-ups inside the caller, which is why event() checks the guard again.
void TCaptureEngine::PumpMessages() { QCoreApplication::processEvents(); }

}  // namespace korvana
