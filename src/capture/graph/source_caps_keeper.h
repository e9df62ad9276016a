#pragma once
// Keeps the chain behind a source steady while the source's pictures change: a new format (a
// camera gone grey for the night) is converted back to the format the chain started with; a
// new size, which an AVI file cannot take midway, is held back and told, so that the engine
// starts the chain anew. A chain without a file takes the new size as it comes.

#include <gst/gst.h>
#include <gst/video/video.h>

#include <QSize>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

#include "capture/base/gst_handles.h"

namespace korvana {

class TSourceCapsKeeper {
 public:
  // Streaming thread: once per change of size, until the next Reset; HeldSize tells the size.
  using TSizeChanged = std::function<void()>;

  // Watches the output of filter, a capsfilter behind a videoconvert; without onSizeChanged a
  // new size goes through. The keeper must outlive the pipeline's streaming.
  TSourceCapsKeeper(GstElement* filter, TSizeChanged onSizeChanged);
  ~TSourceCapsKeeper();
  TSourceCapsKeeper(const TSourceCapsKeeper&) = delete;
  TSourceCapsKeeper& operator=(const TSourceCapsKeeper&) = delete;

  // The graph is stopped: its next run takes the format and size of its first pictures.
  void Reset();
  // The new size of the pictures held back; none while they pass. Any thread.
  std::optional<QSize> HeldSize();

 private:
  static GstPadProbeReturn OnOutput(GstPad* pad, GstPadProbeInfo* info, gpointer self);
  GstPadProbeReturn Pass(GstPadProbeInfo* info);
  GstPadProbeReturn PassCaps(GstCaps* caps);
  void Pin(GstCaps* caps, const GstVideoInfo& video);

  TElementRef FFilter;
  gulong FProbe = 0;
  TSizeChanged FOnSizeChanged;
  // Guards the sizes and FPinned: the streaming thread, and the main thread (Reset only while
  // the graph is stopped).
  std::mutex FLock;
  QSize FSize;                     // of the first pictures since the last reset
  QSize FHeldSize;                 // of the pictures held back, while FHeld
  bool FPinned = false;            // the filter holds the format of those pictures
  std::atomic<bool> FHeld{false};  // pictures of a new size are held back until the reset
};

}  // namespace korvana
