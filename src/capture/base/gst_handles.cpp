/*
 * Runs gst_init once per process, with no command-line arguments, however many threads call in.
 */
#include "capture/base/gst_handles.h"

#include <mutex>

namespace korvana {

void EnsureGstInitialized() {
  static std::once_flag once;
  std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

}  // namespace korvana
