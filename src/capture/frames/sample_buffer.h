#pragma once
// The ring of recent frame samples: the streaming thread fills a free sample, the main
// thread reads the newest and the one before, and neither waits for the other.

#include <QImage>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "capture/engine_types.h"

namespace korvana {

struct TFrameInfo {
  int64_t FrameTime = 0;  // 100 ns units since the frame time base
  int64_t FrameTime_TotalMin = 0, FrameTime_TotalSec = 0, FrameTime_TotalHs = 0;
  int64_t FrameNumber = 0;
  int DroppedFrameCount = 0;
  int FrameTime_Hour = 0, FrameTime_Min = 0, FrameTime_Sec = 0, FrameTime_Hs = 0;
  TCurrentState CurrentState = cs_Down;
  TGraphState GraphState = gs_Stopped;
};

// Fills the hour/minute/second/hundredth fields from FrameTime.
void SplitFrameTime(TFrameInfo& info);

struct TCurrentFrameInfo {
  bool Available = false;
  TFrameInfo FrameInfo;
  int64_t CurrentFrameNumber = 0;
  int64_t CurrentFrameTime = 0;
};

// One frame: the picture as it came, which the motion detector compares with the one before.
class TSampleInfo {
 public:
  explicit TSampleInfo(int index) : FIndex(index) {}

  QImage FInputBitmap;  // Format_RGB32, allocated once at the frame size
  const int FIndex;
  // Guarded by the ring's lock:
  bool FAvail = false;
  bool FLocked = false;
  int FAcquiredCount = 0;
  // Written by the streaming thread while locked, read by readers while acquired.
  TCurrentFrameInfo FFrameInfo;
};

class TSmpBuffer {
 public:
  void InitAll(bool motionDetectorEnabled);
  void CheckMinCount(bool motionDetectorEnabled);
  // A free sample, locked for filling and sized to the frame; nullptr when none is free.
  TSampleInfo* GetNext(int videoWidth, int videoHeight, int bitsPerPixel);
  void RelCurrent(TSampleInfo* sample);
  void Commit(TSampleInfo* sample);
  // A reader's hold on the sample at that recency (0 = newest); nullptr when there is none.
  TSampleInfo* AcquireSampleInfo(int recentIndex);
  void ReleaseSampleInfo(TSampleInfo* sample);
  int GetIndexFromRecentIndex(int recentIndex);
  void ReleaseAll();
  int Count();

 private:
  TSampleInfo* LockNextSampleAvailable();  // FCs held
  void AddSample();                        // FCs held

  std::mutex FCs;  // guards every field below and the samples' marks
  std::vector<std::unique_ptr<TSampleInfo>> FSamples;
  int FLastIndex = -1;
  std::deque<int> FRecentIndexes;  // most recent first
  int FMaxCount = 6;
};

}  // namespace korvana
