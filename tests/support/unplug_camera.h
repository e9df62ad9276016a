#pragma once
// What a camera driver reports when its camera is unplugged: an error from the graph's source.

#include <gst/gst.h>
#include <gtest/gtest.h>

#include "capture/engine/capture_engine.h"

namespace korvana::test {

inline void UnplugCamera(TCaptureEngine& engine) {
  GstElement* source = nullptr;
  GstIterator* sources = gst_bin_iterate_sources(GST_BIN(engine.GraphPipeline()));
  GValue item = G_VALUE_INIT;
  if (gst_iterator_next(sources, &item) == GST_ITERATOR_OK) {
    source = GST_ELEMENT(g_value_get_object(&item));
  }
  ASSERT_NE(source, nullptr);
  GError* error = g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NOT_FOUND, "device gone");
  gst_element_post_message(source, gst_message_new_error(GST_OBJECT(source), error, "unplugged"));
  g_error_free(error);
  g_value_unset(&item);
  gst_iterator_free(sources);
}

}  // namespace korvana::test
