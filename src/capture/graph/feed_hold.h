#pragma once
// Stops the frames that leave a source pad while what lies behind the pad is replaced, without
// stopping the pipeline: the pad is held between two frames, and the frame it stopped at goes
// on, to the pad's new peer, when the hold ends. The frames that come meanwhile wait upstream.

#include <gst/gst.h>

#include <memory>

#include "capture/base/gst_handles.h"

namespace korvana {

// One hold, main thread; its probes run on the pad's streaming thread.
class TFeedHold {
 public:
  explicit TFeedHold(GstPad* feed);
  ~TFeedHold();  // the frame held goes on
  TFeedHold(const TFeedHold&) = delete;
  TFeedHold& operator=(const TFeedHold&) = delete;

  // Asks upstream for a key frame and holds the pad in front of it, letting the frames before it
  // pass; when none comes within keyFrameWaitMs, holds in front of the next frame of any kind.
  // True once no frame can pass any more: one is held, or none came within waitMs and the pad
  // is idle. False when a frame stayed under way downstream (the branch stuck) waitMs more.
  bool HoldAtKeyFrame(int keyFrameWaitMs, int waitMs);
  // For a branch whose gates are closed: a frame that still comes is dropped, not held.
  bool HoldDropping(int waitMs);

 private:
  struct TState;
  gulong AddProbe(GstPadProbeType type, GstPadProbeCallback callback);
  bool AddFrameProbe(int mode);
  bool AwaitIdle(int waitMs);

  TGstRef<GstPad> FFeed;
  std::shared_ptr<TState> FState;  // shared with the probes, which may outlive the hold
  gulong FFrameProbe = 0;
  gulong FIdleProbe = 0;
};

}  // namespace korvana
