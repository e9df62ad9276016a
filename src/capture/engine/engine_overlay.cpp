// Text overlay properties: every one addresses the selected overlay of the list; the frames
// draw the enabled ones on the streaming thread.
#include "capture/engine/capture_engine.h"

namespace korvana {
namespace {

constexpr int kMaxTextOverlaySelector = 1000;

// The first overlay's text until the window sets its own: what the placeholders show.
const QString kSampleOverlayText = QStringLiteral(
    "Note: the date/time formats \r\n"
    "can be easily modified.\r\n"
    "\r\n"
    "system date/time: %sys_time[dd/mm/yy hh:nn:ss]%\r\n"
    "DV time code: %time_code%\r\n"
    "DV date/time: %dv_time[dd/mm/yy hh:nn:ss]%\r\n"
    "frame number: %frame_count%\r\n"
    "time (full): %time_full%\r\n"
    "time (sec): %time_sec%\r\n"
    "time (ns): %time_100ns%");

}  // namespace

void TCaptureEngine::CreateFirstTextOverlay() {
  FTextOverlayList.push_back(std::make_unique<TTextOverlay>(TOverlayFont(), kSampleOverlayText));
}

TTextOverlay& TCaptureEngine::SelectedTextOverlay() const {
  const std::lock_guard lock(FTextOverlayListCS);
  // Overlays are never removed while the engine lives, so the reference stays good.
  return *FTextOverlayList[size_t(FTextOverlaySelector)];
}

int TCaptureEngine::TextOverlayCount() const {
  const std::lock_guard lock(FTextOverlayListCS);
  return int(FTextOverlayList.size());
}

void TCaptureEngine::SetTextOverlay_Selector(int value) {
  if (value < 0 || value > kMaxTextOverlaySelector) return;
  {
    const std::lock_guard lock(FTextOverlayListCS);
    while (int(FTextOverlayList.size()) <= value) {
      FTextOverlayList.push_back(std::make_unique<TTextOverlay>(TOverlayFont()));
    }
  }
  FTextOverlaySelector = value;
}

bool TCaptureEngine::TextOverlay_Enabled() const {
  return SelectedTextOverlay().Enabled();
}

void TCaptureEngine::SetTextOverlay_Enabled(bool value) {
  if (SelectedTextOverlay().SetEnabled(value)) FTextOverlayEnabledCount += value ? 1 : -1;
}

QString TCaptureEngine::TextOverlay_String() const {
  return SelectedTextOverlay().String();
}

void TCaptureEngine::SetTextOverlay_String(const QString& value) {
  try {
    SelectedTextOverlay().SetString(value);
  } catch (...) {
    LogMessage(true, ll_Trace, 0, "TextOverlay_String", e_failed);
  }
}

TOverlayFont TCaptureEngine::TextOverlay_Font() const {
  return SelectedTextOverlay().Font();
}

void TCaptureEngine::SetTextOverlay_Font(const TOverlayFont& value) {
  SelectedTextOverlay().SetFont(value);
}

TOverlayLook TCaptureEngine::TextOverlay_Look() const {
  return SelectedTextOverlay().Look();
}
int TCaptureEngine::TextOverlay_Top() const {
  return SelectedTextOverlay().Top();
}
int TCaptureEngine::TextOverlay_ScrollingSpeed() const {
  return SelectedTextOverlay().ScrollingSpeed();
}

void TCaptureEngine::SetTextOverlay_Left(int value) {
  SelectedTextOverlay().Edit([&](TOverlayLook& look, int&, int&) { look.Left = value; });
}

void TCaptureEngine::SetTextOverlay_Top(int value) {
  SelectedTextOverlay().Edit([&](TOverlayLook&, int& top, int&) { top = value; });
}

void TCaptureEngine::SetTextOverlay_Right(int value) {
  SelectedTextOverlay().Edit([&](TOverlayLook& look, int&, int&) { look.Right = value; });
}

void TCaptureEngine::SetTextOverlay_Align(TTextOverlayAlign value) {
  if (value < tf_Left || value > tf_Right) return;
  SelectedTextOverlay().Edit([&](TOverlayLook& look, int&, int&) { look.Align = value; });
}

void TCaptureEngine::SetTextOverlay_Transparent(bool value) {
  SelectedTextOverlay().Edit([&](TOverlayLook& look, int&, int&) { look.Transparent = value; });
}

void TCaptureEngine::SetTextOverlay_BkColor(uint32_t value) {
  SelectedTextOverlay().Edit([&](TOverlayLook& look, int&, int&) { look.BkColor = value; });
}

void TCaptureEngine::SetTextOverlay_Shadow(bool value) {
  SelectedTextOverlay().Edit([&](TOverlayLook& look, int&, int&) { look.Shadow = value; });
}

void TCaptureEngine::SetTextOverlay_ShadowColor(uint32_t value) {
  SelectedTextOverlay().Edit([&](TOverlayLook& look, int&, int&) { look.ShadowColor = value; });
}

void TCaptureEngine::SetTextOverlay_ShadowDirection(TCardinalDirection value) {
  SelectedTextOverlay().Edit([&](TOverlayLook& look, int&, int&) { look.ShadowDirection = value; });
}

void TCaptureEngine::SetTextOverlay_ScrollingSpeed(int value) {
  SelectedTextOverlay().Edit([&](TOverlayLook&, int&, int& speed) { speed = value; });
}

void TCaptureEngine::SetTextOverlayCustomVar(int textOverlaySelector, int varIndex,
                                             const QString& varText) {
  const std::lock_guard lock(FTextOverlayListCS);
  if (textOverlaySelector < 0 || textOverlaySelector >= int(FTextOverlayList.size())) return;
  FTextOverlayList[size_t(textOverlaySelector)]->SetCustomVar(varIndex, varText);
}

// Streaming thread: every enabled overlay in list order, on the frame that goes on.
// One composition of every overlay's picture for a frame frameWidth pixels wide, in the list's
// order; null when none shows anything. The frame's branches blend it where they need it.
GstVideoOverlayComposition* TCaptureEngine::ComposeTextOverlays(const TFrameInfo& info,
                                                                int frameWidth) {
  const TOverlayFrame overlayFrame = OverlayFrameOf(info);
  const TOverlayClock localNow;  // empty: the current local time
  GstVideoOverlayComposition* composition = nullptr;
  const std::lock_guard lock(FTextOverlayListCS);
  for (const std::unique_ptr<TTextOverlay>& overlay : FTextOverlayList) {
    try {
      const TGstRef<GstVideoOverlayRectangle> rectangle = overlay->Rectangle(
          frameWidth, overlayFrame, localNow, FCurrentGraphData.TextOverlayScrollingPos);
      if (!rectangle) continue;
      if (composition) {
        gst_video_overlay_composition_add_rectangle(composition, rectangle.Get());
      } else {
        composition = gst_video_overlay_composition_new(rectangle.Get());
      }
    } catch (...) {
      // The frame goes on without this overlay's text.
    }
  }
  return composition;
}

}  // namespace korvana
