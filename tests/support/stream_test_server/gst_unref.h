#pragma once
// Owning pointers for the GObject references the test server takes.

#include <glib-object.h>

#include <memory>

namespace korvana::test {

struct TGObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using TGObjectPtr = std::unique_ptr<T, TGObjectUnref>;

}  // namespace korvana::test
