#pragma once
// What the engine knows of one frame: its number and time since the recording's start.

#include <cstdint>

#include "capture/base/engine_types.h"

namespace korvana {

struct TFrameInfo {
  int64_t FrameTime = 0;  // 100 ns units since the frame time base
  int64_t FrameTime_TotalMin = 0, FrameTime_TotalSec = 0, FrameTime_TotalHs = 0;
  int64_t FrameNumber = 0;
  int DroppedFrameCount = 0;
  int FrameTime_Hour = 0, FrameTime_Min = 0, FrameTime_Sec = 0, FrameTime_Hs = 0;
  TCurrentState CurrentState = cs_Down;
  TGraphState GraphState = gs_Stopped;
};

}  // namespace korvana
