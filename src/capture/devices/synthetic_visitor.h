#pragma once
// A synthetic camera that watches a room a visitor walks through now and then: a moving ball
// for kVisitorMovingFrames frames, then an empty (still) picture for kVisitorStillFrames.

#include <gst/gst.h>

namespace korvana {

inline constexpr char kVisitorPattern[] = "visitor";
inline constexpr int kVisitorMovingFrames = 50;  // 2 s at 25 fps
inline constexpr int kVisitorStillFrames = 75;   // 3 s at 25 fps

// A live videotestsrc whose pattern alternates between the two periods; floating, or nullptr.
GstElement* CreateVisitorSource(const char* name);

}  // namespace korvana
