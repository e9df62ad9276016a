#pragma once
// Blending an overlay composition into planar 4:2:0 frames (I420, YV12): luma pixel by pixel,
// chroma as the average of each 2x2 block's blended pixels, as a converter subsamples a frame
// that was blended in full colour. GStreamer's own blend takes one pixel's chroma per block,
// which leaves thin text in false colours.

#include <gst/video/video.h>

namespace korvana {

// True when the frame's format is one this blend handles.
bool IsPlanar420(GstVideoFormat format);

// Blends every rectangle of composition in order; false (nothing drawn) when a rectangle is
// scaled or its pixels cannot be read.
bool BlendPlanar420(GstVideoOverlayComposition* composition, GstVideoFrame* frame);

}  // namespace korvana
