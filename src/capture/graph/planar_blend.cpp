/*
 * Blends the rectangles of a GStreamer overlay composition into I420 and YV12 frames. Blend turns
 * each rectangle's straight-alpha pixels into the frame's own YUV (TColourOf, PrepareCover) and
 * keeps the result in FPrepared, keyed by seqnum, colours and size. It then draws each rectangle
 * with BlendChroma and BlendLuma. After each call the cache holds only that composition's
 * rectangles, so a conversion is reused only while consecutive compositions keep the rectangle.
 */
#include "capture/graph/planar_blend.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace korvana {
namespace {

struct TYuv {
  double Y, U, V;
};

// The frame's own matrix and range, so the text has the colour it has in RGB.
class TColourOf {
 public:
  // Kr and Kb come from the frame's matrix; a matrix without weights falls back to the BT.601
  // values.
  explicit TColourOf(const GstVideoInfo& info)
      : FFull(info.colorimetry.range == GST_VIDEO_COLOR_RANGE_0_255) {
    if (!gst_video_color_matrix_get_Kr_Kb(info.colorimetry.matrix, &FKr, &FKb)) {
      FKr = 0.299;
      FKb = 0.114;
    }
  }
  bool operator==(const TColourOf& other) const {
    return FFull == other.FFull && FKr == other.FKr && FKb == other.FKb;
  }
  // Reads bytes in B, G, R order. White (255, 255, 255) gives y 255 and both differences 0, so
  // (255, 128, 128) in full range and (235, 128, 128) in limited range, where chroma spans 128 ±
  // 112.
  TYuv operator()(const uint8_t* bgra) const {
    const double b = bgra[0], g = bgra[1], r = bgra[2];
    const double y = FKr * r + (1 - FKr - FKb) * g + FKb * b;
    const double pb = (b - y) / (2 * (1 - FKb)), pr = (r - y) / (2 * (1 - FKr));
    if (FFull) return {y, 128 + pb, 128 + pr};
    return {16 + y * 219 / 255, 128 + pb * 224 / 255, 128 + pr * 224 / 255};
  }

 private:
  bool FFull;
  double FKr = 0.299, FKb = 0.114;
};

uint8_t Clamp(double value) {
  return uint8_t(std::clamp(std::lround(value), 0L, 255L));
}

// One pixel of the overlay as the blend uses it: its opacity and its colour in the frame's terms.
struct TCover {
  double Alpha;
  TYuv Colour;
};

// The overlay's pixels and where they land in the frame.
struct TPicture {
  const TCover* Pixels;
  int X, Y, Width, Height;
  // Takes frame coordinates; nothing bounds the index, so the caller must clip to the rectangle or
  // check Covers first.
  const TCover& At(int frameX, int frameY) const {
    return Pixels[size_t(frameY - Y) * size_t(Width) + size_t(frameX - X)];
  }
  bool Covers(int frameX, int frameY) const {
    return frameX >= X && frameX < X + Width && frameY >= Y && frameY < Y + Height;
  }
};

void BlendLuma(const TPicture& picture, GstVideoFrame* frame) {
  auto* plane = static_cast<uint8_t*>(GST_VIDEO_FRAME_COMP_DATA(frame, 0));
  const int stride = GST_VIDEO_FRAME_COMP_STRIDE(frame, 0);
  // Clips the rectangle to the frame, so only the visible part of a partly off-screen caption is
  // drawn; the luma plane holds one byte per pixel.
  const int left = std::max(picture.X, 0),
            right = std::min(picture.X + picture.Width, GST_VIDEO_FRAME_WIDTH(frame));
  const int top = std::max(picture.Y, 0),
            bottom = std::min(picture.Y + picture.Height, GST_VIDEO_FRAME_HEIGHT(frame));
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      const TCover& pixel = picture.At(x, y);
      if (pixel.Alpha == 0) continue;
      uint8_t& luma = plane[size_t(y) * size_t(stride) + size_t(x)];
      // For example, luma 100 under text luma 235 at alpha 0.5 becomes 167.5, which is stored as
      // 168.
      luma = Clamp(luma * (1 - pixel.Alpha) + pixel.Colour.Y * pixel.Alpha);
    }
  }
}

// Each block's chroma becomes the mean of its pixels' blended chroma; pixels the picture does
// not cover keep the block's chroma.
void BlendChroma(const TPicture& picture, GstVideoFrame* frame) {
  // Components 1 and 2 are U and V whichever plane each sits in, so the same code serves I420 and
  // YV12.
  auto* uPlane = static_cast<uint8_t*>(GST_VIDEO_FRAME_COMP_DATA(frame, 1));
  auto* vPlane = static_cast<uint8_t*>(GST_VIDEO_FRAME_COMP_DATA(frame, 2));
  const int uStride = GST_VIDEO_FRAME_COMP_STRIDE(frame, 1),
            vStride = GST_VIDEO_FRAME_COMP_STRIDE(frame, 2);
  const int width = GST_VIDEO_FRAME_WIDTH(frame), height = GST_VIDEO_FRAME_HEIGHT(frame);
  // A rectangle at X 3 with width 4 spans pixels 3..6, which gives blocks 1..3 (pixels 2..7);
  // pixels 2 and 7 add the block's unchanged chroma to its mean.
  const int left = std::max(picture.X, 0) / 2,
            right = (std::min(picture.X + picture.Width, width) + 1) / 2;
  const int top = std::max(picture.Y, 0) / 2,
            bottom = (std::min(picture.Y + picture.Height, height) + 1) / 2;
  for (int by = top; by < bottom; ++by) {
    for (int bx = left; bx < right; ++bx) {
      uint8_t& u = uPlane[size_t(by) * size_t(uStride) + size_t(bx)];
      uint8_t& v = vPlane[size_t(by) * size_t(vStride) + size_t(bx)];
      double uSum = 0, vSum = 0;
      int count = 0;
      // The loops stop at the frame's edge, so on an odd width or height the last blocks average
      // fewer than four pixels, and count says how many.
      for (int y = by * 2; y < std::min(by * 2 + 2, height); ++y) {
        for (int x = bx * 2; x < std::min(bx * 2 + 2, width); ++x, ++count) {
          const TCover* pixel = picture.Covers(x, y) ? &picture.At(x, y) : nullptr;
          const double a = pixel ? pixel->Alpha : 0;
          const TYuv over = a > 0 ? pixel->Colour : TYuv{0, 0, 0};
          uSum += u * (1 - a) + over.U * a;
          vSum += v * (1 - a) + over.V * a;
        }
      }
      if (count == 0) continue;
      u = Clamp(uSum / count);
      v = Clamp(vSum / count);
    }
  }
}

// The rectangle's straight-alpha BGRA pixels in the frame's colours.
bool PrepareCover(GstVideoOverlayRectangle* rectangle, guint width, guint height,
                  const TColourOf& colour, std::vector<TCover>& cover) {
  GstBuffer* pixels = gst_video_overlay_rectangle_get_pixels_unscaled_argb(
      rectangle, GST_VIDEO_OVERLAY_FORMAT_FLAG_NONE);
  const GstVideoMeta* meta = pixels ? gst_buffer_get_video_meta(pixels) : nullptr;
  // A missing video meta, or a size that differs from the render size, means the rectangle is
  // scaled; false leaves the whole frame to GStreamer's blend.
  if (!meta || meta->width != width || meta->height != height) return false;
  GstMapInfo map;
  if (!gst_buffer_map(pixels, &map, GST_MAP_READ)) return false;
  cover.reserve(size_t(width) * height);
  for (guint row = 0; row < height; ++row) {
    for (guint column = 0; column < width; ++column) {
      const uint8_t* bgra = map.data + size_t(row) * size_t(meta->stride[0]) + size_t(column) * 4;
      // Alpha becomes 0..1; a fully transparent pixel skips the conversion because its colour is
      // never weighted in.
      cover.push_back({bgra[3] / 255.0, bgra[3] > 0 ? colour(bgra) : TYuv{0, 0, 0}});
    }
  }
  gst_buffer_unmap(pixels, &map);
  return true;
}

}  // namespace

bool IsPlanar420(GstVideoFormat format) {
  return format == GST_VIDEO_FORMAT_I420 || format == GST_VIDEO_FORMAT_YV12;
}

struct TPlanarBlender::TPrepared {
  guint Seqnum;
  TColourOf Colours;
  guint Width, Height;
  std::vector<TCover> Pixels;
};

TPlanarBlender::TPlanarBlender() = default;
TPlanarBlender::~TPlanarBlender() {
  const std::lock_guard lock(FMutex);
  FPrepared.clear();
}

// Every rectangle is prepared before any is drawn: one that cannot be leaves the frame untouched
// for GStreamer's blend, which then draws each rectangle once.
bool TPlanarBlender::Blend(GstVideoOverlayComposition* composition, GstVideoFrame* frame) {
  if (!IsPlanar420(GST_VIDEO_FRAME_FORMAT(frame))) return false;
  const TColourOf colour(frame->info);
  const std::lock_guard lock(FMutex);
  std::vector<TPrepared> prepared;
  std::vector<TPicture> pictures;
  const guint count = gst_video_overlay_composition_n_rectangles(composition);
  for (guint i = 0; i < count; ++i) {
    GstVideoOverlayRectangle* rectangle =
        gst_video_overlay_composition_get_rectangle(composition, i);
    gint x = 0, y = 0;
    guint width = 0, height = 0;
    gst_video_overlay_rectangle_get_render_rectangle(rectangle, &x, &y, &width, &height);
    const guint seqnum = gst_video_overlay_rectangle_get_seqnum(rectangle);
    auto known = std::find_if(FPrepared.begin(), FPrepared.end(), [&](const TPrepared& p) {
      return p.Seqnum == seqnum && p.Colours == colour && p.Width == width && p.Height == height;
    });
    if (known != FPrepared.end()) {
      // The entry is moved out of the cache, so a second rectangle with the same seqnum in one
      // composition is prepared anew.
      prepared.push_back(std::move(*known));
      FPrepared.erase(known);
    } else {
      prepared.push_back({seqnum, colour, width, height, {}});
      if (!PrepareCover(rectangle, width, height, colour, prepared.back().Pixels)) {
        prepared.pop_back();
        // The rectangles prepared so far become the cache and the rest of the old cache is
        // dropped; nothing has been drawn yet.
        FPrepared = std::move(prepared);
        return false;
      }
    }
    pictures.push_back({nullptr, x, y, int(width), int(height)});
  }
  for (size_t i = 0; i < pictures.size(); ++i) {
    // Pixels is set only here, once prepared holds every rectangle in the same order as pictures.
    pictures[i].Pixels = prepared[i].Pixels.data();
    BlendChroma(pictures[i], frame);  // reads the picture only, so the order does not matter
    BlendLuma(pictures[i], frame);
  }
  FPrepared = std::move(prepared);
  return true;
}

}  // namespace korvana
