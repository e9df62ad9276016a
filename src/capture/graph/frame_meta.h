#pragma once
// The frame information and the text overlay of one frame, attached to its buffer where the
// engine numbers it, so that the branches behind the tee (the file, the detector, the preview)
// all see the same values for the same frame.

#include <gst/gst.h>
#include <gst/video/video-overlay-composition.h>

#include "capture/frames/frame_info.h"

namespace korvana {

struct TFrameMeta {
  GstMeta Meta;
  TFrameInfo Info;
  // The pictures to blend into this frame wherever it is shown or written; null for none.
  GstVideoOverlayComposition* Overlay;
};

GType FrameMetaApiType();
// Attaches a fresh meta (no overlay) to a writable buffer.
TFrameMeta* AddFrameMeta(GstBuffer* buffer);
// The buffer's meta, or null.
TFrameMeta* FrameMetaOf(GstBuffer* buffer);
// Called once the meta's fields are written, before the buffer goes on to other threads.
void PublishFrameMeta(TFrameMeta* meta);

}  // namespace korvana
