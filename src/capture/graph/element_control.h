#pragma once
// What both Korvana elements do when the engine hands them a control block. Included by the
// element sources only.

#include "capture/graph/grabber_control.h"

namespace korvana {

// Tells the engine which layout this element was built against (CheckGrabberControl).
inline void AnswerGrabberControl(TGrabberControl& control) {
  control.CheckVersion = kGrabberCheckVersion;
  control.CheckSize = static_cast<int32_t>(sizeof(TGrabberControl));
  control.ChkAlOut = control.ChkAlIn;
}

}  // namespace korvana
