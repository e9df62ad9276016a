#pragma once
// The newest frames a closed recording gate has dropped, kept so that a recording resumed by
// motion can begin with what came before it. Copies, not references: a camera's own buffers
// are few, and holding seconds of them would starve it. Used by one streaming thread.
// Compressed frames are kept in whole groups: what is kept always starts at a key frame, the
// last one at or before the newest maxFrames frames.

#include <gst/gst.h>

#include <cstddef>
#include <deque>

namespace korvana {

class TPreMotionRing {
 public:
  TPreMotionRing() = default;
  TPreMotionRing(const TPreMotionRing&) = delete;
  TPreMotionRing& operator=(const TPreMotionRing&) = delete;
  ~TPreMotionRing() { Clear(); }

  // At most maxFrames frames and maxBytes bytes; 0 frames keeps nothing.
  void SetLimits(size_t maxFrames, size_t maxBytes);
  // Compressed frames: kept from a key frame on. Set before the first Keep.
  void SetKeyFrameAligned(bool aligned) { FAligned = aligned; }
  // Keeps a copy of buffer (its times, flags and metas too), the oldest going beyond the
  // limits. Returns false when the byte limit, not the frame limit, let a frame go.
  bool Keep(GstBuffer* buffer);
  // The oldest kept frame, now the caller's; null when empty.
  GstBuffer* TakeOldest();
  void Clear();

  size_t Frames() const { return FFrames.size(); }

 private:
  void DropOldest();
  void Push(GstBuffer* buffer);  // a copy, at the newest end
  bool KeepAligned(GstBuffer* buffer);
  // The index of the first key frame after the oldest frame, or 0 when there is none.
  size_t NextKeyFrame() const;

  std::deque<GstBuffer*> FFrames;
  size_t FBytes = 0;
  size_t FMaxFrames = 0;
  size_t FMaxBytes = 0;
  bool FAligned = false;
};

}  // namespace korvana
