/*
 * Drives the engine's settings dialogs through a handler installed in place of a real dialog. The
 * handler gets the element to edit and returns whether the user accepted. The tests check that a
 * compressor choice is saved and reaches the recording's encoder. A compressor dialog during a
 * preview drops the graph, and the device dialog works on a copy without a graph or on the live
 * source with one. The helpers read properties and elements of the running graph.
 */
#include <gst/gst.h>

#include <QTest>

#include "engine_fixture.h"

namespace korvana {
namespace {

using test::EngineFixture;
using test::TRecordingEngine;
using EngineDialogs = EngineFixture;

// Meant for int properties only; the value starts at 0 before g_object_get writes it.
int IntOf(GstElement* element, const char* property) {
  int value = 0;
  g_object_get(element, property, &value, nullptr);
  return value;
}

// The pointer is borrowed, so it stays valid only while the pipeline holds the element; it is null
// when no element has that name.
GstElement* GraphElement(TCaptureEngine& engine, const char* name) {
  GstElement* element = gst_bin_get_by_name(GST_BIN(engine.GraphPipeline()), name);
  if (element) gst_object_unref(element);  // the pipeline keeps its own reference
  return element;
}

TEST_F(EngineDialogs, CompressorSettingsChosenInTheDialogComeBackInTheDialogAndTheRecording) {
  TRecordingEngine grabber;
  grabber.Engine.SetVideoDevice(0);
  std::vector<int> rangeShown;
  // The handler records the range the dialog opened with and sets 16, as a user would.
  grabber.Engine.SetPropertyPagesHandler([&](GstElement* encoder) {
    rangeShown.push_back(IntOf(encoder, "me-range"));
    g_object_set(encoder, "me-range", 16, nullptr);  // what the user picks
    return true;
  });
  EXPECT_TRUE(grabber.Engine.ShowDialog(dlg_VideoCompressor));
  EXPECT_TRUE(grabber.Engine.ShowDialog(dlg_VideoCompressor));
  ASSERT_EQ(rangeShown.size(), 2u);
  EXPECT_EQ(rangeShown[1], 16);  // the second time starts from what the first saved
  EXPECT_NE(rangeShown[0], 16);
  ASSERT_TRUE(grabber.Engine.StartRecording());
  GstElement* encoder = GraphElement(grabber.Engine, "Compressor");
  ASSERT_NE(encoder, nullptr);
  EXPECT_EQ(IntOf(encoder, "me-range"), 16);
  grabber.Engine.StopRecording();
}

// The dialog takes the graph down, so the pipeline is null although the state still reads
// cs_Preview, and the next StartPreview builds the graph again.
TEST_F(EngineDialogs, DuringAPreviewTheCompressorDialogLeavesThePreviewStateWithoutVideo) {
  TRecordingEngine grabber;
  grabber.Engine.SetPropertyPagesHandler([](GstElement*) { return true; });
  ASSERT_TRUE(grabber.Engine.StartPreview());
  grabber.Lines.clear();
  EXPECT_TRUE(grabber.Engine.ShowDialog(dlg_VideoCompressor));
  EXPECT_EQ(grabber.Engine.CurrentState(), cs_Preview);
  EXPECT_EQ(grabber.Engine.GraphPipeline(), nullptr);
  EXPECT_EQ(grabber.Messages(), QStringList{"restart the preview to apply the changes"});
  ASSERT_TRUE(grabber.Engine.StartPreview());
  EXPECT_NE(grabber.Engine.GraphPipeline(), nullptr);
  grabber.Engine.StopPreview();
}

QString PatternOf(GstElement* source) {
  GValue value = G_VALUE_INIT;
  // The GValue takes the property's own enum type, which comes from its param spec.
  g_value_init(&value, G_PARAM_SPEC_VALUE_TYPE(g_object_class_find_property(G_OBJECT_GET_CLASS(source), "pattern")));
  g_object_get_property(G_OBJECT(source), "pattern", &value);
  GEnumValue* chosen = g_enum_get_value(G_ENUM_CLASS(g_type_class_peek(G_VALUE_TYPE(&value))), g_value_get_enum(&value));
  g_value_unset(&value);
  // A value outside the enum gives an empty string.
  return chosen ? chosen->value_nick : "";
}

// Without a graph the handler edits a copy whose choice is saved for the device. With a running
// preview it gets the live source itself, and the graph is not rebuilt.
TEST_F(EngineDialogs, TheDeviceDialogWorksOnTheLiveSourceOrOnAnOwnCopyAndItsChoiceStays) {
  TRecordingEngine grabber;
  grabber.Engine.SetVideoDevice(1);  // smpte
  GstElement* shown = nullptr;
  grabber.Engine.SetPropertyPagesHandler([&](GstElement* source) {
    shown = source;
    // Sets the enum by its nick given as text.
    gst_util_set_object_arg(G_OBJECT(source), "pattern", "checkers-8");
    return true;
  });
  EXPECT_TRUE(grabber.Engine.ShowDialog(dlg_VideoDevice));  // no graph: a copy of the device
  ASSERT_TRUE(grabber.Engine.StartPreview());
  GstElement* source = GraphElement(grabber.Engine, "Korvana test camera (smpte)");
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(PatternOf(source), "checkers-8");  // the saved choice reached the graph's source
  EXPECT_TRUE(grabber.Engine.ShowDialog(dlg_VideoDevice));  // live: the running source itself
  EXPECT_EQ(shown, source);
  EXPECT_EQ(grabber.Engine.CurrentState(), cs_Preview);
  EXPECT_EQ(GraphElement(grabber.Engine, "Korvana test camera (smpte)"), source);
  grabber.Engine.StopPreview();
}

// dlg_None is refused without logging anything. With a device loaded but no handler installed, the
// refusal is logged.
TEST_F(EngineDialogs, RefusalsAreLoggedAndReturnFalse) {
  TRecordingEngine grabber;
  EXPECT_FALSE(grabber.Engine.ShowDialog(dlg_None));
  EXPECT_TRUE(grabber.Lines.empty());
  grabber.Engine.SetVideoDevice(0);
  grabber.Lines.clear();
  EXPECT_FALSE(grabber.Engine.ShowDialog(dlg_VideoDevice));  // no one to show it
  EXPECT_EQ(grabber.Messages(), QStringList{"NO DIALOG AVAILABLE"});
}

}  // namespace
}  // namespace korvana
