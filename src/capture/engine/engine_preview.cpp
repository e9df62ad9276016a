// The panel's picture: the newest frame of the preview branch, shown without a copy, and the
// overlay pieces it carries, which the panel paints over it.
#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <QCoreApplication>
#include <QPainter>

#include "capture/base/tsan_handover.h"
#include "capture/engine/capture_engine.h"
#include "capture/engine/engine_messages.h"
#include "capture/graph/frame_meta.h"

namespace korvana {
namespace {

// A preview sample kept mapped for as long as an image shows its pixels.
struct TMappedSample {
  TGstRef<GstSample> Sample;
  GstMapInfo Map{};
};

void UnmapSample(void* info) {
  auto* mapped = static_cast<TMappedSample*>(info);
  gst_buffer_unmap(gst_sample_get_buffer(mapped->Sample.Get()), &mapped->Map);
  delete mapped;
}

// No copy: the read-only image keeps the sample and its mapping until the last copy of the
// image goes; writing to it would detach a copy of its own.
QImage FrameOf(TGstRef<GstSample> sample) {
  if (!sample) return {};
  GstVideoInfo info;
  if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample.Get()))) return {};
  GstBuffer* buffer = gst_sample_get_buffer(sample.Get());
  auto mapped = std::make_unique<TMappedSample>();
  mapped->Sample = std::move(sample);
  if (!buffer || !gst_buffer_map(buffer, &mapped->Map, GST_MAP_READ)) return {};
  const uchar* pixels = mapped->Map.data;
  return QImage(pixels, GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info),
                GST_VIDEO_INFO_PLANE_STRIDE(&info, 0), QImage::Format_RGB32, UnmapSample,
                mapped.release());
}

// The overlay's pictures (straight-alpha BGRA, a few kilobytes each) where they go in the frame.
std::vector<TOverlayPiece> OverlayOf(GstSample* sample) {
  std::vector<TOverlayPiece> pieces;
  const TFrameMeta* meta = sample ? FrameMetaOf(gst_sample_get_buffer(sample)) : nullptr;
  if (!meta || !meta->Overlay) return pieces;
  for (guint i = 0; i < gst_video_overlay_composition_n_rectangles(meta->Overlay); ++i) {
    GstVideoOverlayRectangle* rectangle =
        gst_video_overlay_composition_get_rectangle(meta->Overlay, i);
    gint x = 0, y = 0;
    guint width = 0, height = 0;
    gst_video_overlay_rectangle_get_render_rectangle(rectangle, &x, &y, &width, &height);
    GstBuffer* pixels = gst_video_overlay_rectangle_get_pixels_unscaled_argb(
        rectangle, GST_VIDEO_OVERLAY_FORMAT_FLAG_NONE);
    const GstVideoMeta* video = pixels ? gst_buffer_get_video_meta(pixels) : nullptr;
    GstMapInfo map;
    if (!video || !gst_buffer_map(pixels, &map, GST_MAP_READ)) continue;
    const QImage picture(map.data, int(video->width), int(video->height), video->stride[0],
                         QImage::Format_ARGB32);
    const QSize size{int(width), int(height)};
    pieces.push_back(
        {picture.size() == size ? picture.copy() : picture.scaled(size), QPoint(x, y)});
    gst_buffer_unmap(pixels, &map);
  }
  return pieces;
}

}  // namespace

// Streaming thread of the preview branch: keep the newest frame, ask for one paint.
void TCaptureEngine::OnPreviewSample(GstElement* appsink) {
  TGstRef<GstSample> sample =
      TGstRef<GstSample>::Adopt(gst_app_sink_pull_sample(GST_APP_SINK(appsink)));
  if (!sample) return;
  {
    std::lock_guard lock(FPreviewMutex);
    FPreviewSample = std::move(sample);
  }
  if (FPreviewShown.load() && !FPreviewPaintPending.exchange(true)) {
    auto* wake = new TPreviewWakeEvent;
    HandOver(wake);
    QCoreApplication::postEvent(this, wake);
  }
}

void TCaptureEngine::SetPreviewShown(bool shown) {
  if (FPreviewShown.exchange(shown) != shown && shown) emit PreviewFrameReady();
}

TPreviewPicture TCaptureEngine::LatestPreviewPicture() const {
  TGstRef<GstSample> sample;
  {
    std::lock_guard lock(FPreviewMutex);
    sample = FPreviewSample;
  }
  TPreviewPicture picture;
  picture.Overlay = OverlayOf(sample.Get());
  picture.Frame = FrameOf(std::move(sample));
  return picture;
}

void PaintOverlay(QPainter& painter, const std::vector<TOverlayPiece>& overlay) {
  for (const TOverlayPiece& piece : overlay) painter.drawImage(piece.At, piece.Picture);
}

QImage TCaptureEngine::LatestPreviewFrame() const {
  TPreviewPicture picture = LatestPreviewPicture();
  if (picture.Overlay.empty() || picture.Frame.isNull()) return picture.Frame;
  QImage shown = picture.Frame.copy();
  QPainter painter(&shown);
  PaintOverlay(painter, picture.Overlay);
  return shown;
}

}  // namespace korvana
