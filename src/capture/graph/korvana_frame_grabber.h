#pragma once
// korvanaframegrabber: the engine's frame grabber. Every BGRx (or BGR) frame is handed to the
// engine through the control block's callbacks, read-only, and goes downstream as it came.

#include <gst/video/gstvideofilter.h>

G_BEGIN_DECLS

#define KORVANA_TYPE_FRAME_GRABBER (korvana_frame_grabber_get_type())
G_DECLARE_FINAL_TYPE(KorvanaFrameGrabber, korvana_frame_grabber, KORVANA, FRAME_GRABBER,
                     GstVideoFilter)

G_END_DECLS
