#pragma once
// A millisecond stopwatch on a 32-bit millisecond clock, correct across one wrap of it.

#include <chrono>
#include <cstdint>
#include <functional>

namespace korvana {

// The millisecond clock, truncated to 32 bits as the stopwatch expects; injectable for tests.
using TMsClock = std::function<uint32_t()>;
uint32_t SteadyClockMs();

class TCheckSysTime {
 public:
  explicit TCheckSysTime(TMsClock clock = SteadyClockMs) : FClock(std::move(clock)) {}

  void ResetSysTime() { m_LastSysTime = m_LastSysTime_Temp = FClock(); }
  // Milliseconds since the last reset or commit; the reading is kept for CommitSysTime.
  uint32_t GetTempSysTimeMs() {
    m_LastSysTime_Temp = FClock();
    return m_LastSysTime_Temp - m_LastSysTime;  // unsigned arithmetic survives the wrap
  }
  int64_t GetTempSysTime() { return int64_t(GetTempSysTimeMs()) * 10000; }  // 100 ns units
  void CommitSysTime() { m_LastSysTime = m_LastSysTime_Temp; }

 private:
  TMsClock FClock;
  uint32_t m_LastSysTime = 0;
  uint32_t m_LastSysTime_Temp = 0;
};

}  // namespace korvana
