#pragma once
// Synthetic cameras that show the light clips: a room whose light is switched, turns infrared
// or dawns, named after the clip in the test devices variable ("lamp", "infrared-visitor", ...).

#include <gst/gst.h>

#include <QString>

namespace korvana {

bool IsLightClipPattern(const QString& pattern);
// A live source of the clip's pictures in BGRx; floating, or nullptr.
GstElement* CreateLightClipSource(const char* name, const QString& clip);

}  // namespace korvana
