/*
 * Writes the program's key-frame, data-rate and quality settings onto a GStreamer encoder, using
 * the family found from its factory name to pick the properties. Each write first checks that the
 * element's class has the property and that it is writable, so a missing property is simply
 * skipped. Numbers pass through one converter that rounds for integer properties and clamps to the
 * declared range; rate-control modes are chosen by their enum nick.
 */
#include "capture/devices/encoder_settings.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

namespace korvana {
namespace {

// One family's knobs. The quality scale runs from Best to Worst in the quantizer's own units
// (FFmpeg's quantizer: 1 is its finest);
// a rate-control mode is switched on first where the encoder needs one for it.
struct TEncoderFamily {
  const char* FactoryPrefix;
  const char* ModeProperty;
  const char* QualityMode;
  const char* QualityProperties[2];
  // Best may lie above Worst (theoraenc's best is 63), so the quality mapping runs from Worst
  // toward Best instead of assuming a direction.
  double Best, Worst;
  const char* KeyFrameProperty;
  const char* BitRateMode;
  const char* BitRateProperty;
  // The data rate in bits per second is divided by this before it is written: with 1000, a setting
  // of 2,000,000 becomes 2000.
  int BitsPerUnit;
};

// Matched by name prefix in this order, and the first match wins; openh264enc names no quality
// property, so it never reports CanQuality.
constexpr TEncoderFamily kFamilies[] = {
    {"avenc_", "pass", "quant", {"quantizer", nullptr}, 1, 30, "gop-size", "cbr", "bitrate", 1},
    {"x264enc", "pass", "quant", {"quantizer", nullptr}, 0, 50, "key-int-max", "cbr", "bitrate",
     1000},
    {"vp8enc", "end-usage", "cq", {"cq-level", "max-quantizer"}, 0, 63, "keyframe-max-dist", "cbr",
     "target-bitrate", 1},
    {"vp9enc", "end-usage", "cq", {"cq-level", "max-quantizer"}, 0, 63, "keyframe-max-dist", "cbr",
     "target-bitrate", 1},
    {"av1enc", "end-usage", "q", {"cq-level", nullptr}, 0, 63, "keyframe-max-dist", "cbr",
     "target-bitrate", 1000},
    {"theoraenc", nullptr, nullptr, {"quality", nullptr}, 63, 0, "keyframe-force", nullptr,
     "bitrate", 1000},
    {"openh264enc", nullptr, nullptr, {nullptr, nullptr}, 0, 0, "gop-size", nullptr, "bitrate", 1},
};

const TEncoderFamily* FamilyOf(GstElement* encoder) {
  GstElementFactory* factory = gst_element_get_factory(encoder);
  if (!factory) return nullptr;
  const std::string_view name = gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory));
  for (const TEncoderFamily& family : kFamilies) {
    if (name.substr(0, std::strlen(family.FactoryPrefix)) == family.FactoryPrefix) return &family;
  }
  return nullptr;
}

GParamSpec* Writable(GstElement* encoder, const char* property) {
  if (!property) return nullptr;
  GParamSpec* param = g_object_class_find_property(G_OBJECT_GET_CLASS(encoder), property);
  return param && (param->flags & G_PARAM_WRITABLE) ? param : nullptr;
}

bool SetEnumNick(GstElement* encoder, const char* property, const char* nick) {
  GParamSpec* param = Writable(encoder, property);
  if (!param || !G_IS_PARAM_SPEC_ENUM(param)) return false;
  GEnumValue* value = g_enum_get_value_by_nick(G_PARAM_SPEC_ENUM(param)->enum_class, nick);
  if (!value) return false;
  g_object_set(encoder, property, value->value, nullptr);
  return true;
}

// Sets a numeric property of any width, kept inside the range the property declares.
bool SetNumber(GstElement* encoder, const char* property, double value) {
  GParamSpec* param = Writable(encoder, property);
  if (!param) return false;
  GValue number = G_VALUE_INIT;
  g_value_init(&number, G_TYPE_DOUBLE);
  // Integer properties get the rounded value, so 7.6 is written as 8; the next line keeps the
  // exact value for float and double properties.
  g_value_set_double(&number, std::round(value));
  if (G_IS_PARAM_SPEC_FLOAT(param) || G_IS_PARAM_SPEC_DOUBLE(param)) g_value_set_double(&number, value);
  GValue converted = G_VALUE_INIT;
  g_value_init(&converted, param->value_type);
  // When GLib has no conversion from double to the property's type, nothing is written and false
  // is returned.
  const bool ok = g_value_transform(&number, &converted);
  if (ok) {
    g_param_value_validate(param, &converted);  // clamps to the declared range
    g_object_set_property(G_OBJECT(encoder), property, &converted);
  }
  g_value_unset(&converted);
  g_value_unset(&number);
  return ok;
}

}  // namespace

TCompressionInfo CompressionInfo(GstElement* encoder) {
  TCompressionInfo info;
  const TEncoderFamily* family = FamilyOf(encoder);
  if (!family) return info;
  // When the family switches a rate-control mode for quality, that mode property must be writable
  // too.
  info.CanQuality = Writable(encoder, family->QualityProperties[0]) &&
                    (!family->ModeProperty || Writable(encoder, family->ModeProperty));
  info.CanKeyFrameRate = Writable(encoder, family->KeyFrameProperty);
  info.CanDataRate = Writable(encoder, family->BitRateProperty);
  return info;
}

void ApplyEncoderSettings(GstElement* encoder, const TCompressionSettings& settings) {
  const TEncoderFamily* family = FamilyOf(encoder);
  if (!family) return;
  const TCompressionInfo info = CompressionInfo(encoder);
  if (info.CanKeyFrameRate && settings.KeyFrameRate >= 0) {
    SetNumber(encoder, family->KeyFrameProperty, settings.KeyFrameRate);
  }
  // A data rate wins over quality: if both are given and the encoder takes a bit rate, the quality
  // setting is not applied.
  if (info.CanDataRate && settings.DataRate >= 0) {
    if (family->BitRateMode) SetEnumNick(encoder, family->ModeProperty, family->BitRateMode);
    SetNumber(encoder, family->BitRateProperty, double(settings.DataRate) / family->BitsPerUnit);
  } else if (info.CanQuality && settings.Quality >= 0) {
    // If the quality mode cannot be selected, no quality property is written, but the key-frame
    // distance set above stays.
    if (family->QualityMode && !SetEnumNick(encoder, family->ModeProperty, family->QualityMode)) return;
    const double quality = std::clamp(settings.Quality, 0.0, 1.0);
    // For example, x264enc (Worst 50, Best 0) at quality 0.8 gives 50 - 50 * 0.8 = 10, and
    // theoraenc (Worst 0, Best 63) at 0.5 gives 31.5, which an integer property receives as 32.
    const double value = family->Worst + (family->Best - family->Worst) * quality;
    // For vp8enc and vp9enc, the same value goes to both cq-level and max-quantizer.
    for (const char* property : family->QualityProperties) {
      if (property) SetNumber(encoder, property, value);
    }
  }
}

}  // namespace korvana
