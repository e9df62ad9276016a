/*
 * Supplies the stopwatch's default clock: steady-clock milliseconds cut to 32 bits.
 */
#include "capture/frames/check_sys_time.h"

namespace korvana {

uint32_t SteadyClockMs() {
  using namespace std::chrono;
  return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace korvana
