#include "capture/graph/pre_motion_ring.h"

namespace korvana {

void TPreMotionRing::SetLimits(size_t maxFrames, size_t maxBytes) {
  FMaxFrames = maxFrames;
  FMaxBytes = maxBytes;
  while (FFrames.size() > FMaxFrames || (!FFrames.empty() && FBytes > FMaxBytes)) DropOldest();
}

bool TPreMotionRing::Keep(GstBuffer* buffer) {
  if (FMaxFrames == 0) return true;
  const size_t size = gst_buffer_get_size(buffer);
  bool byBytes = false;
  while (!FFrames.empty() && (FFrames.size() >= FMaxFrames || FBytes + size > FMaxBytes)) {
    byBytes = byBytes || FFrames.size() < FMaxFrames;
    DropOldest();
  }
  if (size > FMaxBytes) return false;  // not even one such frame fits
  GstBuffer* copy = gst_buffer_copy_deep(buffer);
  if (!copy) return true;
  FFrames.push_back(copy);
  FBytes += size;
  return !byBytes;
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
