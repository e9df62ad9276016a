#pragma once
// Objects handed between threads through locks ThreadSanitizer cannot see (Qt's event queue):
// the sender hands the object over after its last write, the receiver takes it over before its
// first use. Nothing at all without the tool.

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace korvana {

inline void HandOver([[maybe_unused]] const void* object) {
#if defined(__SANITIZE_THREAD__)
  __tsan_release(const_cast<void*>(object));
#endif
}

inline void TakeOver([[maybe_unused]] const void* object) {
#if defined(__SANITIZE_THREAD__)
  __tsan_acquire(const_cast<void*>(object));
#endif
}

}  // namespace korvana
