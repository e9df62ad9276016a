#include "capture/graph/pre_motion_ring.h"

#include <algorithm>

namespace korvana {

void TPreMotionRing::SetLimits(size_t maxFrames, size_t maxBytes) {
  FMaxFrames = maxFrames;
  FMaxBytes = maxBytes;
  while (FFrames.size() > FMaxFrames || (!FFrames.empty() && FBytes > FMaxBytes)) DropOldest();
}

bool TPreMotionRing::Keep(GstBuffer* buffer) {
  if (FAligned) return KeepAligned(buffer);
  if (FMaxFrames == 0) return true;
  const size_t size = gst_buffer_get_size(buffer);
  bool byBytes = false;
  while (!FFrames.empty() && (FFrames.size() >= FMaxFrames || FBytes + size > FMaxBytes)) {
    byBytes = byBytes || FFrames.size() < FMaxFrames;
    DropOldest();
  }
  if (size > FMaxBytes) return false;  // not even one such frame fits
  Push(buffer);
  return !byBytes;
}

void TPreMotionRing::Push(GstBuffer* buffer) {
  GstBuffer* copy = gst_buffer_copy_deep(buffer);
  if (!copy) return;
  FFrames.push_back(copy);
  FBytes += gst_buffer_get_size(copy);
}

// Even with no time asked for, the frames since the last key frame stay: a file can only begin
// at one. Whole groups go at the front, never the group the newest frames need.
bool TPreMotionRing::KeepAligned(GstBuffer* buffer) {
  const bool key = !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
  if (FFrames.empty() && !key) return true;  // nothing to decode it from
  Push(buffer);
  const size_t wanted = std::max<size_t>(FMaxFrames, 1);
  bool byBytes = false;
  for (size_t next = NextKeyFrame(); next > 0; next = NextKeyFrame()) {
    const bool enough = FFrames.size() - next >= wanted;
    if (!enough && FBytes <= FMaxBytes) break;
    byBytes = byBytes || !enough;
    for (size_t i = 0; i < next; ++i) DropOldest();
  }
  return !byBytes;
}

size_t TPreMotionRing::NextKeyFrame() const {
  for (size_t i = 1; i < FFrames.size(); ++i) {
    if (!GST_BUFFER_FLAG_IS_SET(FFrames[i], GST_BUFFER_FLAG_DELTA_UNIT)) return i;
  }
  return 0;
}

GstBuffer* TPreMotionRing::TakeOldest() {
  if (FFrames.empty()) return nullptr;
  GstBuffer* oldest = FFrames.front();
  FFrames.pop_front();
  FBytes -= gst_buffer_get_size(oldest);
  return oldest;
}

void TPreMotionRing::DropOldest() {
  if (GstBuffer* oldest = TakeOldest()) gst_buffer_unref(oldest);
}

void TPreMotionRing::Clear() {
  while (!FFrames.empty()) DropOldest();
}

}  // namespace korvana
