#pragma once
// korvanaoverlayblend: blends the overlay a frame carries in its frame meta into the frame, in
// whatever raw format the branch has. A frame without overlay passes untouched and uncopied.

#include <gst/video/gstvideofilter.h>

G_BEGIN_DECLS

#define KORVANA_TYPE_OVERLAY_BLEND (korvana_overlay_blend_get_type())
G_DECLARE_FINAL_TYPE(KorvanaOverlayBlend, korvana_overlay_blend, KORVANA, OVERLAY_BLEND,
                     GstVideoFilter)

G_END_DECLS
