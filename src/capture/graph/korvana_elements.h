#pragma once
// The engine's own GStreamer elements: registration, handing them their control block, and
// the check that an element answered for the control-block layout the engine knows.

#include <gst/gst.h>

#include "capture/devices/device_log_fn.h"
#include "capture/graph/grabber_control.h"

namespace korvana {

inline constexpr char kFrameGrabberElement[] = "korvanaframegrabber";
inline constexpr char kPauseGateElement[] = "korvanapausegate";
inline constexpr char kOverlayBlendElement[] = "korvanaoverlayblend";
inline constexpr char kBgrxConvertElement[] = "korvanabgrxconvert";

// Registers the elements with the process (once; later calls return the first result
// unless it failed). Initialises GStreamer when nobody did. A failure logs
// "library not found: <element>" and gives false.
bool RegisterKorvanaElements(const TLogFn& log);

// Hands an element its control block (nullptr releases it): role kRoleFrameGrabber needs a
// korvanaframegrabber, roles 1 to 10 a korvanapausegate. The element answers in the block's
// CheckVersion, CheckSize and ChkAlOut. False when the role does not fit the element. Call it
// while the element is not streaming; the block must outlive the element's use of it.
bool SetGrabberControl(GstElement* element, TGrabberControl* control, int role);

// The engine's check of a block an element has answered: logs the stale-element lines and
// gives false when the element was built against another layout.
bool CheckGrabberControl(const TGrabberControl& control, const TLogFn& log);

}  // namespace korvana
