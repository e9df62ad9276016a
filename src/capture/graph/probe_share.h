#pragma once
// State a pad probe shares with its owner, who may go first. GStreamer hands the probe's data to
// a streaming thread and frees it (the destroy notify) on whichever thread removes the probe,
// after the last call: an order its own locks keep and ThreadSanitizer cannot see. Sharing,
// calls and the free meet under one mutex as well, which shows the order to the tool.

#include <gst/gst.h>

#include <memory>
#include <mutex>

namespace korvana {

template <class TState>
class TProbeShare {
 public:
  // The data and the destroy notify for gst_pad_add_probe.
  static gpointer Share(const std::shared_ptr<TState>& state) {
    const std::lock_guard lock(Mutex());
    return new std::shared_ptr<TState>(state);
  }
  static void Unshare(gpointer data) {
    const std::lock_guard lock(Mutex());
    delete static_cast<std::shared_ptr<TState>*>(data);
  }
  // In a probe callback: call with the state behind data.
  template <class TCall>
  static GstPadProbeReturn Call(gpointer data, TCall&& call) {
    const std::lock_guard lock(Mutex());
    return call(**static_cast<std::shared_ptr<TState>*>(data));
  }

 private:
  // Held only for a call's few instructions, never while waiting: no call waits for its owner.
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
};

}  // namespace korvana
