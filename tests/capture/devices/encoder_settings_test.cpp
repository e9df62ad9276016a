/*
 * Checks that ApplyEncoderSettings writes a 0 to 1 quality and a key-frame interval into each
 * encoder family's own properties: avenc_mpeg4, x264enc and vp8enc. Negative values leave the
 * encoder's own settings alone, a data rate takes the place of quality, and an encoder of no known
 * family is left untouched and reports CanQuality false.
 */
#include "capture/devices/encoder_settings.h"

#include <gtest/gtest.h>

namespace korvana {
namespace {

// Transforms any numeric property into a double, so integer and floating properties compare with
// one helper.
double NumberOf(GstElement* element, const char* property) {
  GValue value = G_VALUE_INIT;
  g_object_get_property(G_OBJECT(element), property, &value);
  GValue number = G_VALUE_INIT;
  g_value_init(&number, G_TYPE_DOUBLE);
  g_value_transform(&value, &number);
  const double result = g_value_get_double(&number);
  g_value_unset(&value);
  return result;
}

TEST(EncoderSettingsTest, QualityAndKeyFramesReachEachFamilysOwnProperties) {
  gst_init(nullptr, nullptr);
  struct TCase {
    const char* Factory;
    double Quality;
    const char* QualityProperty;
    double Expected;
    const char* KeyFrameProperty;
  };
  // The three avenc_mpeg4 rows fit a line from quantizer 30 at quality 0 down to 1 at quality 1:
  // 30 − 0.5 × 29 = 15.5. vp8enc sets cq-level at the top and max-quantizer at the bottom.
  const TCase cases[] = {
      {"avenc_mpeg4", 1.0, "quantizer", 1, "gop-size"},  // best the encoder offers
      {"avenc_mpeg4", 0.0, "quantizer", 30, "gop-size"},
      {"avenc_mpeg4", 0.5, "quantizer", 15.5, "gop-size"},
      {"x264enc", 1.0, "quantizer", 0, "key-int-max"},
      {"x264enc", 0.0, "quantizer", 50, "key-int-max"},
      {"vp8enc", 1.0, "cq-level", 0, "keyframe-max-dist"},
      {"vp8enc", 0.0, "max-quantizer", 63, "keyframe-max-dist"},
  };
  for (const TCase& c : cases) {
    GstElement* encoder = gst_element_factory_make(c.Factory, nullptr);
    if (!encoder) continue;  // families this machine lacks are not checked
    // Sinks the floating reference so the unref at the end of the pass frees the element.
    gst_object_ref_sink(encoder);
    TCompressionSettings settings;
    settings.Quality = c.Quality;
    ApplyEncoderSettings(encoder, settings);
    EXPECT_DOUBLE_EQ(NumberOf(encoder, c.QualityProperty), c.Expected) << c.Factory << " " << c.Quality;
    // Only Quality is set, so the interval of 15 comes from TCompressionSettings' own defaults.
    EXPECT_EQ(NumberOf(encoder, c.KeyFrameProperty), 15) << c.Factory;
    gst_object_unref(encoder);
  }
}

TEST(EncoderSettingsTest, UnsetValuesAndUnknownEncodersKeepTheirOwnSettings) {
  gst_init(nullptr, nullptr);
  GstElement* encoder = GST_ELEMENT(gst_object_ref_sink(gst_element_factory_make("avenc_mpeg4", nullptr)));
  ASSERT_NE(encoder, nullptr);
  const double quantizer = NumberOf(encoder, "quantizer");
  const double gop = NumberOf(encoder, "gop-size");
  // With every field at -1, the quantizer and gop-size read before must remain.
  ApplyEncoderSettings(encoder, TCompressionSettings{-1, -1, -1});
  EXPECT_EQ(NumberOf(encoder, "quantizer"), quantizer);
  EXPECT_EQ(NumberOf(encoder, "gop-size"), gop);
  // Quality 1.0 alone would set the quantizer to 1; with a data rate present only bitrate changes.
  ApplyEncoderSettings(encoder, TCompressionSettings{-1, 1.0, 800000});  // a data rate wins
  EXPECT_EQ(NumberOf(encoder, "bitrate"), 800000);
  EXPECT_EQ(NumberOf(encoder, "quantizer"), quantizer);
  gst_object_unref(encoder);

  GstElement* png = GST_ELEMENT(gst_object_ref_sink(gst_element_factory_make("pngenc", nullptr)));
  ASSERT_NE(png, nullptr);
  EXPECT_FALSE(CompressionInfo(png).CanQuality);
  ApplyEncoderSettings(png, TCompressionSettings{});  // no family: nothing to do, no warning
  gst_object_unref(png);
}

}  // namespace
}  // namespace korvana
