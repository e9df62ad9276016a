/*
 * Registers the engine's four elements with GStreamer once per process. It also hands a
 * korvanaframegrabber or korvanapausegate its control block through the "control" property, and
 * checks the answer the element writes back into that block. Elements can be made by name only
 * after registration. SetGrabberControl makes the element fill the block's check fields, and
 * CheckGrabberControl compares them with this build's layout.
 */
#include "capture/graph/korvana_elements.h"

#include <mutex>

#include "capture/base/engine_log.h"
#include "capture/graph/korvana_bgrx_convert.h"
#include "capture/graph/korvana_frame_grabber.h"
#include "capture/graph/korvana_overlay_blend.h"
#include "capture/graph/korvana_pause_gate.h"

namespace korvana {

bool RegisterKorvanaElements(const TLogFn& log) {
  // The function-local mutex and flag make concurrent first calls register only once. The flag is
  // set only when every element registered, so after a failure the next call tries all four again.
  static std::mutex mutex;
  static bool registered = false;  // guarded by mutex
  std::lock_guard lock(mutex);
  if (registered) return true;
  // Lets registration run before the engine has initialised GStreamer; no command-line arguments
  // are passed.
  if (!gst_is_initialized()) gst_init(nullptr, nullptr);

  struct TElement {
    const char* Name;
    GType Type;
  };
  const TElement elements[] = {{kFrameGrabberElement, KORVANA_TYPE_FRAME_GRABBER},
                               {kPauseGateElement, KORVANA_TYPE_PAUSE_GATE},
                               {kOverlayBlendElement, KORVANA_TYPE_OVERLAY_BLEND},
                               {kBgrxConvertElement, KORVANA_TYPE_BGRX_CONVERT}};
  bool ok = true;
  // A failure does not stop the loop, so each element that fails gets its own log line.
  for (const TElement& element : elements) {
    // A null plugin registers the element for this process only. Rank none keeps auto-plugging
    // from choosing it, so it appears only where the graph names it.
    if (gst_element_register(nullptr, element.Name, GST_RANK_NONE, element.Type)) continue;
    ok = false;
    if (log)
      log(e_library_not_found, ll_Error,
          QStringLiteral("library not found: ") + QLatin1String(element.Name));
  }
  registered = ok;
  return ok;
}

bool SetGrabberControl(GstElement* element, TGrabberControl* control, int role) {
  if (!element) return false;
  // Any role strictly between 0 and kRoleFrameGrabber needs a pause gate. So role 0, a negative
  // role or one above kRoleFrameGrabber gives false without touching the element.
  const bool fits = role == kRoleFrameGrabber
                        ? KORVANA_IS_FRAME_GRABBER(element)
                        : role > 0 && role < kRoleFrameGrabber && KORVANA_IS_PAUSE_GATE(element);
  if (!fits) return false;
  // The property's setter answers the block, so its check fields are filled when this returns.
  g_object_set(element, "control", static_cast<gpointer>(control), nullptr);
  return true;
}

bool CheckGrabberControl(const TGrabberControl& control, const TLogFn& log) {
  // Both checks run even when the first fails, so a stale element can log two lines.
  bool ok = true;
  if (control.CheckVersion != kGrabberCheckVersion) {
    ok = false;
    if (log)
      log(e_TCaptureGrabber_Filter_obsolete, ll_Error,
          QStringLiteral("TCaptureGrabber Filter obsolete"));
  }
  // For example, a block of 208 bytes that the element reports as 200 logs ls=208/rs=200 and
  // fails. ChkAlIn and ChkAlOut must also match.
  const auto expectedSize = static_cast<unsigned>(sizeof(TGrabberControl));
  if (static_cast<unsigned>(control.CheckSize) != expectedSize ||
      control.ChkAlOut != control.ChkAlIn) {
    ok = false;
    if (log)
      log(e_TCaptureGrabber_Filter_obsolete, ll_Error,
          QString::asprintf("grb: ls=%u/rs=%u chkin=%u/chkout=%u", expectedSize,
                            static_cast<unsigned>(control.CheckSize), control.ChkAlIn,
                            control.ChkAlOut));
  }
  return ok;
}

}  // namespace korvana
