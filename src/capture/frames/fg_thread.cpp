#include "capture/frames/fg_thread.h"

namespace korvana {

// The waiter is woken after the lock is let go, so it does not wake only to wait for the lock.
void TFrameSignals::SetFrameReady() {
  {
    std::lock_guard lock(FMutex);
    FFrameReady = true;
  }
  FChanged.notify_all();
}

void TFrameSignals::SetStopGraph() {
  {
    std::lock_guard lock(FMutex);
    FStopGraph = true;
  }
  FChanged.notify_all();
}

void TFrameSignals::ResetStopGraph() {
  std::lock_guard lock(FMutex);
  FStopGraph = false;
  FFrameReady = false;
}

bool TFrameSignals::StopGraphSet() {
  std::lock_guard lock(FMutex);
  return FStopGraph;
}

TFrameSignals::TWaitResult TFrameSignals::Wait() {
  std::unique_lock lock(FMutex);
  FChanged.wait(lock, [this] { return FStopGraph || FFrameReady; });
  if (FStopGraph) return wr_Stop;
  FFrameReady = false;
  return wr_Frame;
}

TFGThread::TFGThread(TFrameSignals& frameSignals, std::function<void()> notify)
    : FSignals(frameSignals), FNotify(std::move(notify)), FThread([this] { Execute(); }) {}

TFGThread::~TFGThread() {
  if (FThread.joinable()) FThread.join();
}

void TFGThread::Execute() {
  while (FSignals.Wait() == TFrameSignals::wr_Frame) FNotify();
}

}  // namespace korvana
