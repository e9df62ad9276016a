/*
 * Keeps a growing ring of frame samples under one mutex. The streaming thread takes a free, locked
 * sample with GetNext, fills it, and Commit puts its index at the front of the recency list; only
 * RelCurrent clears the lock, so a sample can be reused once it is released. Readers take a
 * counted hold by recency with AcquireSampleInfo and give it back with ReleaseSampleInfo. A sample
 * is reused only when it is neither locked nor held, and when none is free the ring grows by one,
 * up to six samples or seven with the motion detector.
 */
#include "capture/frames/sample_buffer.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace korvana {

// Example: FrameTime 37,654,300,000 gives 376,543 hundredths, 3765 seconds, hundredth 43, 62
// minutes, minute 2, hour 1, second 45. A negative time only zeroes the hundredths and leaves the
// other fields as they were.
void SplitFrameTime(TFrameInfo& info) {
  info.FrameTime_TotalHs = info.FrameTime / 100000;
  if (info.FrameTime_TotalHs < 0) {
    info.FrameTime_TotalHs = 0;
    return;
  }
  info.FrameTime_TotalSec = info.FrameTime_TotalHs / 100;
  info.FrameTime_Hs = int(info.FrameTime_TotalHs % 100);
  info.FrameTime_TotalMin = info.FrameTime_TotalSec / 60;
  info.FrameTime_Min = int(info.FrameTime_TotalMin % 60);
  info.FrameTime_Hour = int(info.FrameTime_TotalMin / 60);
  info.FrameTime_Sec = int(info.FrameTime_TotalSec % 60);
}

void TSmpBuffer::InitAll(bool motionDetectorEnabled) {
  ReleaseAll();
  std::lock_guard lock(FCs);
  // The motion detector needs a sample more, both at the start (three, not two) and as the ring's
  // limit (seven, not six).
  FMaxCount = motionDetectorEnabled ? 7 : 6;
  const int initial = motionDetectorEnabled ? 3 : 2;
  while (int(FSamples.size()) < initial) AddSample();
  FLastIndex = int(FSamples.size()) - 1;
}

void TSmpBuffer::CheckMinCount(bool motionDetectorEnabled) {
  if (!motionDetectorEnabled) return;
  std::lock_guard lock(FCs);
  // The limit never shrinks here, and each call adds at most one sample.
  FMaxCount = std::max(FMaxCount, 7);
  if (FSamples.size() < 3) AddSample();
}

void TSmpBuffer::AddSample() {
  FSamples.push_back(std::make_unique<TSampleInfo>(int(FSamples.size())));
}

TSampleInfo* TSmpBuffer::LockNextSampleAvailable() {
  const int count = int(FSamples.size());
  if (FLastIndex < 0 || FLastIndex >= count) return nullptr;
  // Walks backwards from FLastIndex and wraps: with three samples and FLastIndex 0 it tries 0, 2,
  // 1. The next search starts one before the sample taken.
  for (int step = 0, i = FLastIndex; step < count; ++step, i = (i + count - 1) % count) {
    TSampleInfo& sample = *FSamples[size_t(i)];
    if (sample.FLocked || sample.FAcquiredCount > 0) continue;
    sample.FLocked = true;
    FLastIndex = (i + count - 1) % count;
    return &sample;
  }
  return nullptr;
}

bool TSampleInfo::Hold(const GstVideoFrame& frame) {
  Drop();
  GstVideoInfo info = frame.info;
  // The frame is mapped in place, and the QImage below points at the mapped pixels without copying
  // them, so the image must be cleared before the unmap.
  if (!gst_video_frame_map(&FFrame, &info, frame.buffer, GST_MAP_READ)) return false;
  FMapped = true;
  const bool bgr = GST_VIDEO_FRAME_FORMAT(&FFrame) == GST_VIDEO_FORMAT_BGR;
  FInputBitmap = QImage(static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&FFrame, 0)),
                        GST_VIDEO_FRAME_WIDTH(&FFrame), GST_VIDEO_FRAME_HEIGHT(&FFrame),
                        GST_VIDEO_FRAME_PLANE_STRIDE(&FFrame, 0),
                        bgr ? QImage::Format_RGB888 : QImage::Format_RGB32);
  return true;
}

void TSampleInfo::Drop() {
  // The image goes before the unmap, so it never points at memory that has been given back.
  FInputBitmap = QImage();
  if (FMapped) gst_video_frame_unmap(&FFrame);
  FMapped = false;
}

TSampleInfo* TSmpBuffer::GetNext() {
  std::lock_guard lock(FCs);
  TSampleInfo* sample = LockNextSampleAvailable();
  if (!sample && int(FSamples.size()) < FMaxCount) {
    // Every sample is busy: give the readers a moment, then grow the ring by one.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    AddSample();
    FLastIndex = int(FSamples.size()) - 1;
    sample = FSamples.back().get();
    sample->FLocked = true;
  }
  if (!sample) return nullptr;
  // Unavailable while being refilled, so AcquireSampleInfo refuses it until Commit.
  sample->FAvail = false;
  sample->Drop();
  return sample;
}

void TSmpBuffer::RelCurrent(TSampleInfo* sample) {
  std::lock_guard lock(FCs);
  if (sample) sample->FLocked = false;
}

void TSmpBuffer::Commit(TSampleInfo* sample) {
  std::lock_guard lock(FCs);
  sample->FAvail = true;
  FRecentIndexes.push_front(sample->FIndex);
  if (FRecentIndexes.size() > FSamples.size()) FRecentIndexes.pop_back();
}

TSampleInfo* TSmpBuffer::AcquireSampleInfo(int recentIndex) {
  std::lock_guard lock(FCs);
  if (recentIndex < 0 || size_t(recentIndex) >= FRecentIndexes.size()) return nullptr;
  TSampleInfo& sample = *FSamples[size_t(FRecentIndexes[size_t(recentIndex)])];
  if (!sample.FAvail || sample.FInputBitmap.isNull()) return nullptr;
  // While this count is above zero, LockNextSampleAvailable passes the sample over.
  ++sample.FAcquiredCount;
  return &sample;
}

void TSmpBuffer::ReleaseSampleInfo(TSampleInfo* sample) {
  std::lock_guard lock(FCs);
  if (sample && sample->FAcquiredCount > 0) --sample->FAcquiredCount;
}

int TSmpBuffer::GetIndexFromRecentIndex(int recentIndex) {
  std::lock_guard lock(FCs);
  if (recentIndex < 0 || size_t(recentIndex) >= FRecentIndexes.size()) return -1;
  return FRecentIndexes[size_t(recentIndex)];
}

void TSmpBuffer::ReleaseAll() {
  std::lock_guard lock(FCs);
  FSamples.clear();
  FRecentIndexes.clear();
  // Every sample pointer handed out before is now invalid; with no samples left, the next GetNext
  // grows the ring from empty.
  FLastIndex = -1;
}

int TSmpBuffer::Count() {
  std::lock_guard lock(FCs);
  return int(FSamples.size());
}

}  // namespace korvana
