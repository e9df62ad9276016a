#pragma once
// Blending an overlay composition into planar 4:2:0 frames (I420, YV12): luma pixel by pixel,
// chroma as the average of each 2x2 block's blended pixels, as a converter subsamples a frame
// that was blended in full colour. GStreamer's own blend takes one pixel's chroma per block,
// which leaves thin text in false colours.

#include <gst/video/video.h>

#include <mutex>
#include <vector>

namespace korvana {

// True when the frame's format is one this blend handles.
bool IsPlanar420(GstVideoFormat format);

// Blends every rectangle of a composition in order, with the rectangles' pixels in the frame's
// colours worked out once per rectangle: a text changes once a second, the frames it goes into
// 25 times. One streaming thread uses a blender; the lock hands it to the thread that frees it.
class TPlanarBlender {
 public:
  TPlanarBlender();
  ~TPlanarBlender();
  TPlanarBlender(const TPlanarBlender&) = delete;
  TPlanarBlender& operator=(const TPlanarBlender&) = delete;

  // False (nothing drawn) when a rectangle is scaled or its pixels cannot be read.
  bool Blend(GstVideoOverlayComposition* composition, GstVideoFrame* frame);

 private:
  struct TPrepared;
  std::mutex FMutex;                 // guards FPrepared
  std::vector<TPrepared> FPrepared;  // the rectangles of the last composition
};

}  // namespace korvana
