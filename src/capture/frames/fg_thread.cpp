#include "capture/frames/fg_thread.h"

#include <chrono>

namespace korvana {

void TFrameSignals::SetFrameReady() {
  std::lock_guard lock(FMutex);
  FFrameReady = true;
  FChanged.notify_all();
}

void TFrameSignals::SetStopGraph() {
  std::lock_guard lock(FMutex);
  FStopGraph = true;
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

TFrameSignals::TWaitResult TFrameSignals::Wait(int timeoutMs) {
  std::unique_lock lock(FMutex);
  FChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                    [this] { return FStopGraph || FFrameReady; });
  if (FStopGraph) return wr_Stop;
  if (!FFrameReady) return wr_Timeout;
  FFrameReady = false;
  return wr_Frame;
}

TFGThread::TFGThread(TFrameSignals& frameSignals, int sleepDurationMs, std::function<void()> notify)
    : FSignals(frameSignals), FSleepDuration(sleepDurationMs), FNotify(std::move(notify)),
      FThread([this] { Execute(); }) {}

TFGThread::~TFGThread() {
  if (FThread.joinable()) FThread.join();
}

void TFGThread::Execute() {
  for (;;) {
    const TFrameSignals::TWaitResult result = FSignals.Wait(FSleepDuration);
    if (result == TFrameSignals::wr_Stop) return;
    if (result == TFrameSignals::wr_Frame) FNotify();
  }
}

}  // namespace korvana
