#include "capture/graph/feed_hold.h"

#include <gst/video/video.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "capture/graph/probe_share.h"

namespace korvana {
namespace {

enum THoldMode { hm_AtKeyFrame, hm_AtAnyFrame, hm_Dropping };

bool IsDeltaUnit(GstPadProbeInfo* info) {
  GstBuffer* buffer = nullptr;
  if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
    buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  } else if (GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info)) {
    buffer = gst_buffer_list_length(list) > 0 ? gst_buffer_list_get(list, 0) : nullptr;
  }
  return buffer && GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
}

}  // namespace

struct TFeedHold::TState {
  std::atomic<THoldMode> Mode{hm_AtKeyFrame};  // set by the main thread, read by the probes
  std::mutex Lock;                             // guards Held and Idle
  std::condition_variable Changed;
  bool Held = false;  // a frame waits in front of the pad
  bool Idle = false;  // no frame was under way at one moment since the frames were stopped

  void Set(bool TState::*flag) {
    {
      const std::lock_guard lock(Lock);
      this->*flag = true;
    }
    Changed.notify_all();
  }
  bool WaitFor(bool alsoIdle, int timeoutMs) {
    std::unique_lock lock(Lock);
    return Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return Held || (alsoIdle && Idle); });
  }

  static GstPadProbeReturn OnFrame(GstPad*, GstPadProbeInfo* info, gpointer data) {
    return TProbeShare<TState>::Call(data, [info](TState& state) {
      const THoldMode mode = state.Mode.load();
      if (mode == hm_Dropping) return GST_PAD_PROBE_DROP;
      if (mode == hm_AtKeyFrame && IsDeltaUnit(info)) return GST_PAD_PROBE_PASS;
      state.Set(&TState::Held);
      return GST_PAD_PROBE_OK;  // blocked once the callback returns, until the probe goes
    });
  }

  static GstPadProbeReturn OnIdle(GstPad*, GstPadProbeInfo*, gpointer data) {
    return TProbeShare<TState>::Call(data, [](TState& state) {
      state.Set(&TState::Idle);
      return GST_PAD_PROBE_OK;
    });
  }
};

TFeedHold::TFeedHold(GstPad* feed)
    : FFeed(TGstRef<GstPad>::Share(feed)), FState(std::make_shared<TState>()) {}

TFeedHold::~TFeedHold() {
  for (gulong probe : {FIdleProbe, FFrameProbe}) {
    if (probe) gst_pad_remove_probe(FFeed.Get(), probe);
  }
}

gulong TFeedHold::AddProbe(GstPadProbeType type, GstPadProbeCallback callback) {
  return gst_pad_add_probe(FFeed.Get(), type, callback, TProbeShare<TState>::Share(FState),
                           &TProbeShare<TState>::Unshare);
}

bool TFeedHold::HoldAtKeyFrame(int keyFrameWaitMs, int waitMs) {
  if (!AddFrameProbe(hm_AtKeyFrame)) return false;
  // With all headers: the frames after the cut make a file of their own.
  gst_pad_send_event(FFeed.Get(),
                     gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
  if (FState->WaitFor(false, keyFrameWaitMs)) return true;
  FState->Mode = hm_AtAnyFrame;  // an encoder deaf to the request
  if (FState->WaitFor(false, waitMs)) return true;
  // No frame comes. One let through before the change has had the wait above to get past the
  // probe (the idle probe cannot see one inside it); the idle probe tells when it has arrived.
  return AwaitIdle(waitMs);
}

bool TFeedHold::HoldDropping(int waitMs) {
  return AddFrameProbe(hm_Dropping) && AwaitIdle(waitMs);
}

bool TFeedHold::AddFrameProbe(int mode) {
  if (!FFeed || FFrameProbe) return false;
  FState->Mode = THoldMode(mode);
  FFrameProbe = AddProbe(GstPadProbeType(GST_PAD_PROBE_TYPE_BLOCK | GST_PAD_PROBE_TYPE_BUFFER |
                                         GST_PAD_PROBE_TYPE_BUFFER_LIST),
                         &TState::OnFrame);
  return FFrameProbe != 0;
}

// A frame pushed before the frame probe was there may still be on its way downstream.
bool TFeedHold::AwaitIdle(int waitMs) {
  FIdleProbe = AddProbe(GST_PAD_PROBE_TYPE_IDLE, &TState::OnIdle);
  return FState->WaitFor(true, waitMs);
}

}  // namespace korvana
