#pragma once
// The engine's busy flags: set while a build, stop, teardown, frame callback, frame
// notification, motion analysis runs, and while the graph is active. Any thread may test them.

#include <array>
#include <atomic>

namespace korvana {

enum TPerformingFlag {
  pf_BuildGraph = 0, pf_StopGraph = 1, pf_Unused = 2, pf_ClearGraph = 3, pf_FrameCallback = 4,
  pf_FrameNotification = 5, pf_MotionAnalysis = 6, pf_GraphActive = 7
};

class TPerforming {
 public:
  bool IsBusy(TPerformingFlag flag) const { return FStates[flag].load(); }
  void SetBusy(TPerformingFlag flag) { FStates[flag] = true; }
  void SetIdle(TPerformingFlag flag) { FStates[flag] = false; }
  // Takes the flag when it is idle; atomic, so two threads never both take it.
  bool TryTake(TPerformingFlag flag) { return !FStates[flag].exchange(true); }

 private:
  std::array<std::atomic<bool>, 8> FStates{};
};

}  // namespace korvana
