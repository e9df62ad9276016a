/*
 * Keeps one text overlay's settings and parsed text behind a single mutex and turns them, frame by
 * frame, into a GStreamer overlay rectangle. Setters store values under the lock, and SetString
 * parses before taking it. On the streaming thread, Rectangle expands the token list with the
 * frame's numbers and re-renders only when the expanded text or the look differs from the last
 * rendering. It rebuilds the rectangle only when the rendering or its position changed. Draw wraps
 * that rectangle in a one-rectangle composition and blends it into a frame.
 */
#include "capture/overlay/text_overlay.h"

namespace korvana {

// Copies the frame number, the time and the split time fields one for one; nothing is converted or
// recomputed.
TOverlayFrame OverlayFrameOf(const TFrameInfo& info) {
  TOverlayFrame frame;
  frame.FrameNumber = info.FrameNumber;
  frame.FrameTime = info.FrameTime;
  frame.TotalSeconds = info.FrameTime_TotalSec;
  frame.Hours = info.FrameTime_Hour;
  frame.Minutes = info.FrameTime_Min;
  frame.Seconds = info.FrameTime_Sec;
  frame.Hundredths = info.FrameTime_Hs;
  return frame;
}

// The custom variables start as kCustomVarCount empty strings, so SetCustomVar can assign by index
// without growing the list; the overlay starts disabled and with no parsed text.
TTextOverlay::TTextOverlay(const TOverlayFont& font, const QString& text)
    : FTextOverlayString(text) {
  FLook.Font = font;
  for (int i = 0; i < kCustomVarCount; ++i) FCustomVars << QString();
}

bool TTextOverlay::Enabled() const {
  const std::lock_guard lock(FTextOverlayStringCS);
  return FTextOverlayEnabled;
}

bool TTextOverlay::SetEnabled(bool value) {
  const std::lock_guard lock(FTextOverlayStringCS);
  // std::exchange stores the new flag and returns the old one, so the result is true only when the
  // two differ, e.g. false before and true now.
  return std::exchange(FTextOverlayEnabled, value) != value;
}

QString TTextOverlay::String() const {
  const std::lock_guard lock(FTextOverlayStringCS);
  return FTextOverlayString;
}

void TTextOverlay::SetString(const QString& value) {
  // Parsing runs before the lock is taken, so the streaming thread never waits on it; string and
  // token list are then replaced together, and a frame never sees one without the other.
  TTextStack stack = ParseOverlayText(value);
  const std::lock_guard lock(FTextOverlayStringCS);
  FTextOverlayString = value;
  FTextStack = std::move(stack);
}

TTextStack TTextOverlay::TextStack() const {
  const std::lock_guard lock(FTextOverlayStringCS);
  return FTextStack;
}

TOverlayFont TTextOverlay::Font() const {
  const std::lock_guard lock(FTextOverlayStringCS);
  return FLook.Font;
}

void TTextOverlay::SetFont(const TOverlayFont& value) {
  const std::lock_guard lock(FTextOverlayStringCS);
  FLook.Font = value;
}

TOverlayLook TTextOverlay::Look() const {
  const std::lock_guard lock(FTextOverlayStringCS);
  return FLook;
}

int TTextOverlay::Top() const {
  const std::lock_guard lock(FTextOverlayStringCS);
  return FTextOverlayTop;
}

int TTextOverlay::ScrollingSpeed() const {
  const std::lock_guard lock(FTextOverlayStringCS);
  return FTextOverlayScrollingSpeed;
}

void TTextOverlay::SetCustomVar(int index, const QString& text) {
  // Indices outside 0 to kCustomVarCount - 1 are dropped silently; a valid index replaces that
  // slot, which the next expansion reads.
  if (index < 0 || index >= kCustomVarCount) return;
  const std::lock_guard lock(FTextOverlayStringCS);
  FCustomVars[index] = text;
}

TGstRef<GstVideoOverlayRectangle> TTextOverlay::Rectangle(int frameWidth, const TOverlayFrame& info,
                                                          const TOverlayClock& clock,
                                                          int& scrollPos) {
  const std::lock_guard lock(FTextOverlayStringCS);
  // A null reference when disabled or when no text has been set, so Draw blends nothing.
  if (!FTextOverlayEnabled || FTextStack.empty()) return {};
  const QString text = ExpandOverlayText(FTextStack, FCustomVars, info, clock);
  // With seconds in the text this renders once a second; every other frame reuses it.
  if (text != FDrawnText || !(FLook == FDrawnLook)) Prepare(text);
  // Prepare leaves FPixels empty when rendering gave no image.
  if (!FPixels) return {};
  const QPoint at = Place(frameWidth, scrollPos) + FPictureOrigin;
  // A new rectangle is made after Prepare reset it or when the position moved, so scrolling text
  // gets one per frame while static text reuses one; its size comes from the video meta Prepare
  // attached.
  if (!FRectangle || at != FRectanglePos) {
    const GstVideoMeta* meta = gst_buffer_get_video_meta(FPixels.Get());
    FRectangle = TGstRef<GstVideoOverlayRectangle>::Adopt(
        gst_video_overlay_rectangle_new_raw(FPixels.Get(), at.x(), at.y(), meta->width,
                                            meta->height, GST_VIDEO_OVERLAY_FORMAT_FLAG_NONE));
    FRectanglePos = at;
  }
  return FRectangle;
}

void TTextOverlay::Draw(GstVideoFrame* frame, const TOverlayFrame& info, const TOverlayClock& clock,
                        int& scrollPos) {
  const TGstRef<GstVideoOverlayRectangle> rectangle =
      Rectangle(GST_VIDEO_FRAME_WIDTH(frame), info, clock, scrollPos);
  if (!rectangle) return;
  // The composition is built around the cached rectangle and released right after blending; the
  // rectangle itself stays cached for later frames.
  GstVideoOverlayComposition* composition = gst_video_overlay_composition_new(rectangle.Get());
  gst_video_overlay_composition_blend(composition, frame);
  gst_video_overlay_composition_unref(composition);
}

// Left and top of the text rectangle in the frame; scrolling text moves left by its speed
// at every drawn frame and comes back in at the right edge once it has left the picture.
QPoint TTextOverlay::Place(int frameWidth, int& scrollPos) const {
  // A speed below 1 means static text at the look's left edge. Scrolling example with width 200,
  // speed 4 and a frame 640 wide: scrollPos -196 is drawn there and becomes -200; -200 is drawn
  // and becomes -204; -204 is below -200, so it is reset to 640, drawn there and becomes 636.
  if (FTextOverlayScrollingSpeed < 1) return {FLook.Left, FTextOverlayTop};
  const int width = FLook.Right - FLook.Left;
  if (scrollPos < -width) scrollPos = frameWidth;
  const QPoint at{scrollPos, FTextOverlayTop};
  scrollPos -= FTextOverlayScrollingSpeed;
  return at;
}

void TTextOverlay::Prepare(const QString& text) {
  // Text and look are remembered first, so Rectangle skips this work on the next frame even when
  // rendering yields nothing; the old buffer and rectangle are dropped so nothing stale is shown.
  FDrawnText = text;
  FDrawnLook = FLook;
  FPixels.Reset();
  FRectangle.Reset();
  const TOverlayPicture picture = RenderOverlayText(text, FLook);
  if (picture.Image.isNull()) return;
  // Straight alpha in B, G, R, A byte order: the composition's own pixel format.
  const QImage argb = picture.Image.convertToFormat(QImage::Format_ARGB32);
  // ARGB32 rows are exactly four bytes a pixel, so the default stride the video meta assumes
  // matches the copied bytes; e.g. a 100 by 20 image fills 8000 bytes.
  const gsize size = gsize(argb.sizeInBytes());
  GstBuffer* pixels = gst_buffer_new_allocate(nullptr, size, nullptr);
  gst_buffer_fill(pixels, 0, argb.constBits(), size);
  gst_buffer_add_video_meta(pixels, GST_VIDEO_FRAME_FLAG_NONE,
                            GST_VIDEO_OVERLAY_COMPOSITION_FORMAT_RGB, guint(argb.width()),
                            guint(argb.height()));
  FPixels = TGstRef<GstBuffer>::Adopt(pixels);
  FPictureOrigin = picture.Origin;
}

}  // namespace korvana
