#pragma once
// The ring of recent frame samples: the streaming thread fills a free sample, the main
// thread reads the newest and the one before, and neither waits for the other.

#include <gst/video/video.h>

#include <QImage>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "capture/base/engine_types.h"
#include "capture/frames/frame_info.h"

namespace korvana {

// Fills the hour/minute/second/hundredth fields from FrameTime.
void SplitFrameTime(TFrameInfo& info);

struct TCurrentFrameInfo {
  bool Available = false;
  TFrameInfo FrameInfo;
};

// One frame: the picture as it came, which the motion detector compares with the one before.
// The sample holds the frame's own buffer, mapped read-only, instead of a copy of its pixels.
class TSampleInfo {
 public:
  explicit TSampleInfo(int index) : FIndex(index) {}
  ~TSampleInfo() { Drop(); }
  TSampleInfo(const TSampleInfo&) = delete;
  TSampleInfo& operator=(const TSampleInfo&) = delete;

  // Takes a reference to the frame's buffer; false when it cannot be mapped.
  bool Hold(const GstVideoFrame& frame);
  // Gives the buffer back; the picture goes with it.
  void Drop();

  QImage FInputBitmap;  // shows the held buffer's pixels (RGB32, or RGB888 for BGR frames)
  const int FIndex;
  // Guarded by the ring's lock:
  bool FAvail = false;
  bool FLocked = false;
  int FAcquiredCount = 0;
  // Written by the streaming thread while locked, read by readers while acquired.
  TCurrentFrameInfo FFrameInfo;

 private:
  GstVideoFrame FFrame{};
  bool FMapped = false;
};

class TSmpBuffer {
 public:
  void InitAll(bool motionDetectorEnabled);
  void CheckMinCount(bool motionDetectorEnabled);
  // A free sample, locked for filling and emptied of its last frame; nullptr when none is free.
  TSampleInfo* GetNext();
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
