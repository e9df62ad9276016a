// The capture format of the device's output and the compressor's settings.
#include <gst/gst.h>

#include "capture/capture_engine.h"
#include "capture/graph/graph_wrapper.h"
#include "capture/sync_manager.h"

namespace korvana {
namespace {

constexpr int kFrameRateNum = 25;  // frames per second when no rate is set

// A copy of structure fixed to size, with 25 frames per second when the device allows it.
TCapsRef FormatFor(const GstStructure* structure, QSize size) {
  GstStructure* chosen = gst_structure_copy(structure);
  if (size.isValid() && !size.isEmpty()) {
    gst_structure_set(chosen, "width", G_TYPE_INT, size.width(), "height", G_TYPE_INT,
                      size.height(), nullptr);
  }
  TCapsRef caps = TCapsRef::Adopt(gst_caps_new_full(chosen, nullptr));
  TCapsRef rate = TCapsRef::Adopt(gst_caps_copy(caps.Get()));
  gst_caps_set_simple(rate.Get(), "framerate", GST_TYPE_FRACTION, kFrameRateNum, 1, nullptr);
  if (gst_caps_can_intersect(rate.Get(), caps.Get())) return rate;
  return caps;
}

bool HasSize(const GstStructure* structure, QSize size) {
  TCapsRef wanted = TCapsRef::Adopt(gst_caps_new_simple(gst_structure_get_name(structure), "width",
                                                        G_TYPE_INT, size.width(), "height",
                                                        G_TYPE_INT, size.height(), nullptr));
  TCapsRef offered = TCapsRef::Adopt(gst_caps_new_full(gst_structure_copy(structure), nullptr));
  return gst_caps_can_intersect(wanted.Get(), offered.Get());
}

}  // namespace

// Raw video of the chosen size when the device offers it; compressed camera formats get a
// decoder behind the source.
bool TCaptureEngine::SetCaptureFormat() {
  const TCapDeviceInfo* device =
      TSyncManager::Instance().Devices(dc_VideoDevices).Info(FVideoDeviceLoadedIndex);
  GstCaps* offered = device ? device->Moniker.Caps.Get() : nullptr;
  const QSize size = FCurrentSettings.VideoSize;
  TCapsRef format;
  for (guint i = 0; offered && i < gst_caps_get_size(offered) && !format; ++i) {
    const GstStructure* structure = gst_caps_get_structure(offered, i);
    if (!size.isValid() || HasSize(structure, size)) format = FormatFor(structure, size);
  }
  if (!format && size.isValid()) {
    LogMessage(true, ll_Warning, 0,
               "the size selected is not available for this analog video standard or this subtype",
               e_set_format);
    format = TCapsRef::Adopt(gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, size.width(),
                                                 "height", G_TYPE_INT, size.height(), nullptr));
  }
  GstElement* pin = F_VideoPin;
  GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
  if (filter && format) g_object_set(filter, "caps", format.Get(), nullptr);
  if (!Chain(pin, filter, "Capture Format")) return false;
  const char* media = format ? gst_structure_get_name(gst_caps_get_structure(format.Get(), 0)) : "";
  if (g_str_equal(media, "image/jpeg") && !Chain(pin, gst_element_factory_make("jpegdec", nullptr), "MJPEG Decompressor")) {
    return false;
  }
  F_VideoPin = pin;
  return true;
}

// Quality 1.0 asks for the best the encoder offers: the FFmpeg encoders take a fixed
// quantizer for it, from 2 (best) to 31.
void TCaptureEngine::ApplyCompressionSettings(GstElement* encoder) {
  const double quality = FSettings.FVideoCompression_Quality;
  GObjectClass* klass = G_OBJECT_GET_CLASS(encoder);
  GParamSpec* pass = g_object_class_find_property(klass, "pass");
  GParamSpec* quantizer = g_object_class_find_property(klass, "quantizer");
  if (!pass || !quantizer || !G_IS_PARAM_SPEC_ENUM(pass)) return;
  GEnumValue* quant = g_enum_get_value_by_nick(G_PARAM_SPEC_ENUM(pass)->enum_class, "quant");
  if (!quant) return;
  g_object_set(encoder, "pass", quant->value, nullptr);
  const double value = 2.0 + (1.0 - quality) * 29.0;
  if (G_IS_PARAM_SPEC_FLOAT(quantizer)) g_object_set(encoder, "quantizer", float(value), nullptr);
  else if (G_IS_PARAM_SPEC_UINT(quantizer)) g_object_set(encoder, "quantizer", guint(value), nullptr);
}

}  // namespace korvana
