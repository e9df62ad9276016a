#pragma once
// The frame grabber thread: turns each frame the streaming thread delivers into one
// notification on the main thread, and ends when the graph is stopped.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace korvana {

// The frame-ready event (auto-reset) and the graph-stop event (manual reset), one lock for both
// so that the thread can wait for either.
class TFrameSignals {
 public:
  enum TWaitResult { wr_Frame, wr_Stop };

  void SetFrameReady();
  void SetStopGraph();
  void ResetStopGraph();
  bool StopGraphSet();
  // Waits for a frame (consuming it) or the stop; the stop wins.
  TWaitResult Wait();

 private:
  std::mutex FMutex;  // guards both flags
  std::condition_variable FChanged;
  bool FFrameReady = false;
  bool FStopGraph = false;
};

class TFGThread {
 public:
  // notify runs for every frame seen and returns once the main thread has handled it. The
  // thread sleeps until a frame or the stop comes: waking on a timer would find nothing to do.
  TFGThread(TFrameSignals& frameSignals, std::function<void()> notify);
  ~TFGThread();  // waits for the thread; the graph-stop event must be set first
  TFGThread(const TFGThread&) = delete;
  TFGThread& operator=(const TFGThread&) = delete;

 private:
  void Execute();

  TFrameSignals& FSignals;
  std::function<void()> FNotify;
  std::thread FThread;
};

}  // namespace korvana
