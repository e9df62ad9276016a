#pragma once
// One text overlay of a grabber: its settings, its parsed text and the prepared picture the
// frames blend. Setters run on the main thread and drawing on the streaming thread; one lock
// guards all of it, so a frame sees every setting either old or new.

#include <gst/video/video.h>

#include <mutex>

#include "capture/base/gst_handles.h"
#include "capture/frames/sample_buffer.h"
#include "capture/overlay/overlay_picture.h"
#include "capture/overlay/overlay_text.h"

namespace korvana {

template <>
struct TGstTraits<GstVideoOverlayComposition> {
  static void Ref(GstVideoOverlayComposition* p) { gst_video_overlay_composition_ref(p); }
  static void Unref(GstVideoOverlayComposition* p) { gst_video_overlay_composition_unref(p); }
};

template <>
struct TGstTraits<GstVideoOverlayRectangle> {
  static void Ref(GstVideoOverlayRectangle* p) { gst_video_overlay_rectangle_ref(p); }
  static void Unref(GstVideoOverlayRectangle* p) { gst_video_overlay_rectangle_unref(p); }
};

inline constexpr int kCustomVarCount = 10;

// What the placeholders of one frame show, from its frame information.
TOverlayFrame OverlayFrameOf(const TFrameInfo& info);

class TTextOverlay {
 public:
  // The sample text is stored, not parsed: nothing is drawn until a text is set.
  explicit TTextOverlay(const TOverlayFont& font, const QString& text = {});

  bool Enabled() const;
  // True when the flag actually changed.
  bool SetEnabled(bool value);
  QString String() const;
  // Parses the text at once into the token list the frames expand.
  void SetString(const QString& value);
  TTextStack TextStack() const;
  TOverlayFont Font() const;
  void SetFont(const TOverlayFont& value);
  TOverlayLook Look() const;
  int Top() const;
  int ScrollingSpeed() const;
  // Changes look settings under the lock: edit(look, top, scrollingSpeed).
  template <class F>
  void Edit(F edit) {
    const std::lock_guard lock(FTextOverlayStringCS);
    edit(FLook, FTextOverlayTop, FTextOverlayScrollingSpeed);
  }
  void SetCustomVar(int index, const QString& text);

  // Streaming thread: the expanded text's picture, placed in a frame frameWidth pixels wide;
  // null when there is nothing to show. scrollPos is the left edge of scrolling text, shared
  // by the overlays of one grabber. The rectangle is shared with later frames: read only.
  TGstRef<GstVideoOverlayRectangle> Rectangle(int frameWidth, const TOverlayFrame& info,
                                              const TOverlayClock& clock, int& scrollPos);
  // The same picture blended straight into frame.
  void Draw(GstVideoFrame* frame, const TOverlayFrame& info, const TOverlayClock& clock,
            int& scrollPos);

 private:
  QPoint Place(int frameWidth, int& scrollPos) const;  // FTextOverlayStringCS held
  void Prepare(const QString& text);                   // FTextOverlayStringCS held

  mutable std::mutex FTextOverlayStringCS;  // guards every field below
  TOverlayLook FLook;                       // font, alignment, edges, colours, shadow
  bool FTextOverlayEnabled = false;
  int FTextOverlayTop = 0;
  int FTextOverlayScrollingSpeed = 0;
  QString FTextOverlayString;
  QStringList FCustomVars;
  TTextStack FTextStack;
  // The last rendering, reused while its text and look stay the same.
  QString FDrawnText;
  TOverlayLook FDrawnLook;
  QPoint FPictureOrigin;
  TGstRef<GstBuffer> FPixels;
  TGstRef<GstVideoOverlayRectangle> FRectangle;
  QPoint FRectanglePos;
};

}  // namespace korvana
