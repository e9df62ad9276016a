// The generated settings dialog on real elements: what its editors show, what OK and Cancel
// write, and when there is nothing to show.

#include "capture/panel/property_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QtTest/QTest>
#include <algorithm>
#include <string>
#include <vector>

#include "capture/engine/element_state.h"
#include "panel_test_support.h"

namespace korvana::test {
namespace {

// What an editor shows, in the words a test can compare.
QString ShownText(QWidget* editor) {
  // Each editor kind is tried in turn and turned into text, e.g. a spin box at 42 gives "42" and a
  // double spin box at -0.5 gives "-0.5".
  if (auto* check = qobject_cast<QCheckBox*>(editor)) return check->isChecked() ? "true" : "false";
  if (auto* spin = qobject_cast<QSpinBox*>(editor)) return QString::number(spin->value());
  if (auto* spin = qobject_cast<QDoubleSpinBox*>(editor)) return QString::number(spin->value());
  if (auto* combo = qobject_cast<QComboBox*>(editor)) return combo->currentText();
  if (auto* edit = qobject_cast<QLineEdit*>(editor)) return edit->text();
  if (auto* slider = qobject_cast<QSlider*>(editor)) return QString::number(slider->value());
  return "<unknown editor>";
}

void Press(TPropertyDialog& dialog, QDialogButtonBox::StandardButton which) {
  // Clicking the button box's standard button drives the dialog through the same accept or reject
  // path a user would.
  auto* buttons = dialog.findChild<QDialogButtonBox*>();
  ASSERT_TRUE(buttons);
  buttons->button(which)->click();
}

class PropertyDialogTest : public ::testing::Test {
 protected:
  // Registration runs before every test so kFixedElementFactory can be made, including where a
  // test makes it only through a parameter.
  void SetUp() override { RegisterFixedElement(); }
};

struct TShownCase {
  const char* Factory;
  const char* Property;
  const char* Value;
  const char* EditorClass;
  const char* Shown;
};
void PrintTo(const TShownCase& c, std::ostream* os) { *os << c.Factory << " " << c.Property; }

class EditorShowsTest : public PropertyDialogTest,
                        public ::testing::WithParamInterface<TShownCase> {};

// Editors are looked up by object name, which the dialog sets to the property name; a missing
// plugin skips the case instead of failing it.
TEST_P(EditorShowsTest, CurrentValueInAnEditorOfItsKind) {
  const TShownCase& c = GetParam();
  const TElementRef element = MakeElement(c.Factory);
  if (!element) GTEST_SKIP() << c.Factory << " is not installed";
  SetFromText(element.Get(), c.Property, c.Value);
  TPropertyDialog dialog(element.Get());
  auto* editor = dialog.findChild<QWidget*>(c.Property);
  ASSERT_TRUE(editor) << c.Property;
  EXPECT_STREQ(editor->metaObject()->className(), c.EditorClass);
  EXPECT_EQ(ShownText(editor), c.Shown);
  EXPECT_TRUE(editor->isEnabled());
}

// Unsigned 32-bit and 64-bit values such as foreground-color and timestamp-offset are expected in
// line edits, and the flags property "tune" given as "zerolatency" is expected to show the flag's
// long name "Zero latency".
INSTANTIATE_TEST_SUITE_P(
    Kinds, EditorShowsTest,
    ::testing::Values(
        TShownCase{"videotestsrc", "num-buffers", "42", "QSpinBox", "42"},
        TShownCase{"videotestsrc", "is-live", "true", "QCheckBox", "true"},
        TShownCase{"videotestsrc", "pattern", "ball", "QComboBox", "ball"},
        TShownCase{"videotestsrc", "foreground-color", "4294901760", "QLineEdit", "4294901760"},
        TShownCase{"videotestsrc", "timestamp-offset", "123456789012", "QLineEdit", "123456789012"},
        TShownCase{"videobalance", "hue", "-0.5", "QDoubleSpinBox", "-0.5"},
        TShownCase{"avenc_mpeg4", "b-qfactor", "0.75", "QDoubleSpinBox", "0.75"},
        TShownCase{"x264enc", "option-string", "ref=2:bframes=1", "QLineEdit", "ref=2:bframes=1"},
        TShownCase{"x264enc", "tune", "zerolatency", "QLineEdit", "Zero latency"},
        TShownCase{"x264enc", "min-force-key-unit-interval", "18446744073709551615", "QLineEdit",
                   "18446744073709551615"}));

struct TRangeCase {
  const char* Factory;
  const char* Property;
  double Minimum;
  double Maximum;
};
void PrintTo(const TRangeCase& c, std::ostream* os) { *os << c.Factory << " " << c.Property; }

class EditorRangeTest : public PropertyDialogTest,
                        public ::testing::WithParamInterface<TRangeCase> {};

// The integer spin box is tried first, then the double one; either must span exactly the
// property's declared minimum and maximum.
TEST_P(EditorRangeTest, SpinBoxTakesThePropertyRange) {
  const TRangeCase& c = GetParam();
  const TElementRef element = MakeElement(c.Factory);
  if (!element) GTEST_SKIP() << c.Factory << " is not installed";
  TPropertyDialog dialog(element.Get());
  if (auto* spin = dialog.findChild<QSpinBox*>(c.Property)) {
    EXPECT_EQ(spin->minimum(), c.Minimum);
    EXPECT_EQ(spin->maximum(), c.Maximum);
  } else {
    auto* real = dialog.findChild<QDoubleSpinBox*>(c.Property);
    ASSERT_TRUE(real) << c.Property;
    EXPECT_EQ(real->minimum(), c.Minimum);
    EXPECT_EQ(real->maximum(), c.Maximum);
  }
}

// num-buffers runs from -1 to INT_MAX; saturation is a double property from 0 to 2.
INSTANTIATE_TEST_SUITE_P(Ranges, EditorRangeTest,
                         ::testing::Values(TRangeCase{"videotestsrc", "num-buffers", -1, INT_MAX},
                                           TRangeCase{"x264enc", "bframes", 0, 16},
                                           TRangeCase{"videobalance", "saturation", 0, 2}));

// The title is the element's long name, the dialog sits 30,30 inside its owner in global
// coordinates, tool tips are the property blurbs, and "name" gets no editor.
TEST_F(PropertyDialogTest, TitlePlacementAndToolTipsComeFromTheElement) {
  const TElementRef source = MakeElement("videotestsrc");
  QWidget owner;
  owner.setGeometry(140, 120, 400, 300);
  owner.show();
  TPropertyDialog dialog(source.Get(), &owner);
  EXPECT_EQ(dialog.windowTitle(), "Video test source");
  EXPECT_EQ(dialog.pos(), owner.mapToGlobal(QPoint(30, 30)));
  EXPECT_EQ(dialog.findChild<QWidget*>("pattern")->toolTip(), "Type of test pattern to generate");
  EXPECT_FALSE(dialog.findChild<QWidget*>("name"));
}

struct TCloseCase {
  const char* Name;
  bool Edit;
  QDialogButtonBox::StandardButton Button;
  // Names expected in the write log after sorting, so the expected lists are given in alphabetical
  // order.
  std::vector<std::string> Written;
};
void PrintTo(const TCloseCase& c, std::ostream* os) { *os << c.Name; }

class DialogCloseTest : public PropertyDialogTest,
                        public ::testing::WithParamInterface<TCloseCase> {};

TEST_P(DialogCloseTest, WritesExactlyTheEditedValuesOnOk) {
  const TElementRef source = MakeElement("videotestsrc");
  TWriteLog writes(source.Get());
  TPropertyDialog dialog(source.Get());
  if (GetParam().Edit) {
    dialog.findChild<QSpinBox*>("num-buffers")->setValue(99);
    auto* pattern = dialog.findChild<QComboBox*>("pattern");
    pattern->setCurrentIndex(pattern->findText("ball"));
  }
  Press(dialog, GetParam().Button);

  // Sorting keeps the check independent of the order in which the dialog writes; -1 and "smpte"
  // are the values the test expects when nothing was written.
  std::vector<std::string> written = writes.Names();
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, GetParam().Written);
  const bool applied = !GetParam().Written.empty();
  EXPECT_EQ(TextOf(source.Get(), "num-buffers"), applied ? "99" : "-1");
  EXPECT_EQ(TextOf(source.Get(), "pattern"), applied ? "ball" : "smpte");
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, DialogCloseTest,
    ::testing::Values(
        TCloseCase{"EditedThenOk", true, QDialogButtonBox::Ok, {"num-buffers", "pattern"}},
        TCloseCase{"EditedThenCancel", true, QDialogButtonBox::Cancel, {}},
        TCloseCase{"UntouchedThenOk", false, QDialogButtonBox::Ok, {}}),
    [](const auto& info) { return std::string(info.param.Name); });

// Rounding in a spin box or the text form of flags must not turn into a write.
TEST_F(PropertyDialogTest, UntouchedDialogWritesNothingOnOk) {
  // An uninstalled factory is passed over with continue so the others are still checked; the fixed
  // element adds construct-only and read-only properties that must not be written.
  for (const char* factory : {"x264enc", "avenc_mpeg4", "videobalance", kFixedElementFactory}) {
    const TElementRef element = MakeElement(factory);
    if (!element) continue;
    SCOPED_TRACE(factory);
    TWriteLog writes(element.Get());
    TPropertyDialog dialog(element.Get());
    dialog.accept();
    EXPECT_EQ(writes.Names(), std::vector<std::string>{});
  }
}

struct TTypedCase {
  const char* Property;
  const char* Typed;
  const char* Result;
};
void PrintTo(const TTypedCase& c, std::ostream* os) { *os << c.Property << " " << c.Typed; }

class WideIntegerTest : public PropertyDialogTest,
                        public ::testing::WithParamInterface<TTypedCase> {};

// keyClicks types one character at a time, so the editor can refuse characters: "42x7" ends up as
// 427.
TEST_P(WideIntegerTest, TypedTextIsWrittenOnlyWhenInRange) {
  const TElementRef source = MakeElement("videotestsrc");
  TPropertyDialog dialog(source.Get());
  auto* edit = dialog.findChild<QLineEdit*>(GetParam().Property);
  ASSERT_TRUE(edit);
  edit->clear();
  QTest::keyClicks(edit, GetParam().Typed);
  dialog.accept();
  EXPECT_EQ(TextOf(source.Get(), GetParam().Property), GetParam().Result);
}

// Text outside the property's range is expected to leave the value it had: foreground-color keeps
// 4294967295 for "-5" and "4294967296", and timestamp-offset keeps 0 for "-1".
INSTANTIATE_TEST_SUITE_P(
    Typed, WideIntegerTest,
    ::testing::Values(TTypedCase{"foreground-color", "4278190335", "4278190335"},
                      TTypedCase{"foreground-color", "42x7", "427"},
                      TTypedCase{"foreground-color", "-5", "4294967295"},
                      TTypedCase{"foreground-color", "4294967296", "4294967295"},
                      TTypedCase{"timestamp-offset", "9223372036854775807", "9223372036854775807"},
                      TTypedCase{"timestamp-offset", "-1", "0"}));

TEST_F(PropertyDialogTest, FlagsAreEditedInTheirTextForm) {
  const TElementRef encoder = MakeElement("x264enc");
  if (!encoder) GTEST_SKIP() << "x264enc is not installed";
  TPropertyDialog dialog(encoder.Get());
  auto* tune = dialog.findChild<QLineEdit*>("tune");
  ASSERT_TRUE(tune);
  // The tool tip is expected to list the flag nicks the user may type.
  EXPECT_TRUE(tune->toolTip().contains("zerolatency"));
  // Flags are joined with '+', and the value reads back in its serialized form with the long
  // names.
  tune->setText("fastdecode+zerolatency");
  dialog.accept();
  EXPECT_EQ(TextOf(encoder.Get(), "tune"), "Fast decode+Zero latency");
}

TEST_F(PropertyDialogTest, ColourBalanceChannelsAreSliders) {
  const TElementRef balance = MakeElement("videobalance");
  SetFromText(balance.Get(), "hue", "0.5");
  TPropertyDialog dialog(balance.Get());
  // Each colour balance channel gets a slider named kColorBalancePrefix plus the channel label,
  // one per channel the element reports.
  auto* hue = dialog.findChild<QSlider*>(QString(kColorBalancePrefix) + "HUE");
  ASSERT_TRUE(hue);
  EXPECT_EQ(hue->minimum(), -1000);
  EXPECT_EQ(hue->maximum(), 1000);
  // A hue property of 0.5 is expected to show as 500 on the -1000 to 1000 channel slider.
  EXPECT_EQ(hue->value(), 500);
  EXPECT_EQ(size_t(dialog.findChildren<QSlider*>().size()),
            ColorBalanceChannels(balance.Get()).size());

  hue->setValue(-300);
  Press(dialog, QDialogButtonBox::Ok);
  GstColorBalanceChannel* channel = FindColorBalanceChannel(balance.Get(), "HUE");
  // After OK the slider's -300 is read back through the colour balance interface, not through a
  // property.
  EXPECT_EQ(gst_color_balance_get_value(GST_COLOR_BALANCE(balance.Get()), channel), -300);
}

TEST_F(PropertyDialogTest, RunningElementDisablesWhatMayNotChangeAndNeverWritesIt) {
  const TElementRef encoder = MakeElement("x264enc");
  if (!encoder) GTEST_SKIP() << "x264enc is not installed";
  // In PAUSED bitrate may still change but bframes may not; a disabled editor's value is expected
  // to be left unwritten even when set from code, so bframes reads back 0.
  const TStateGuard paused(encoder.Get(), GST_STATE_PAUSED);
  TPropertyDialog dialog(encoder.Get());
  auto* bitrate = dialog.findChild<QSpinBox*>("bitrate");
  auto* bframes = dialog.findChild<QSpinBox*>("bframes");
  ASSERT_TRUE(bitrate && bframes);
  EXPECT_TRUE(bitrate->isEnabled());
  EXPECT_FALSE(bframes->isEnabled());

  bitrate->setValue(900);
  bframes->setValue(3);
  dialog.accept();
  EXPECT_EQ(TextOf(encoder.Get(), "bitrate"), "900");
  EXPECT_EQ(TextOf(encoder.Get(), "bframes"), "0");
}

// Closes the dialog that ShowElementDialog runs, once its modal loop is up.
void CloseModalDialogSoon(bool accept, bool* seen) {
  // A zero timer fires once an event loop runs, which is the modal loop of the dialog; seen
  // records whether a dialog was up at that moment.
  QTimer::singleShot(0, [=] {
    auto* dialog = qobject_cast<TPropertyDialog*>(QApplication::activeModalWidget());
    *seen = dialog != nullptr;
    if (!dialog) return;
    accept ? dialog->accept() : dialog->reject();
  });
}

// The timer is queued before the blocking call, and the call must return true whether the dialog
// was accepted or rejected.
TEST_F(PropertyDialogTest, ShowElementDialogReportsAShownDialogWhateverClosedIt) {
  const TElementRef source = MakeElement("videotestsrc");
  for (const bool accept : {true, false}) {
    bool seen = false;
    CloseModalDialogSoon(accept, &seen);
    EXPECT_TRUE(ShowElementDialog(source.Get(), nullptr));
    EXPECT_TRUE(seen);
  }
}

struct TNothingCase {
  const char* Factory;
  GstState State;
};
void PrintTo(const TNothingCase& c, std::ostream* os) {
  *os << c.Factory << " " << gst_element_state_get_name(c.State);
}

class NothingToEditTest : public PropertyDialogTest,
                          public ::testing::WithParamInterface<TNothingCase> {};

// ShowElementDialog must return false without opening a dialog; processEvents lets the queued
// timer fire, and it then finds no modal dialog, leaving seen false.
TEST_P(NothingToEditTest, ShowElementDialogShowsNothing) {
  const TElementRef element = MakeElement(GetParam().Factory);
  ASSERT_TRUE(element);
  const TStateGuard state(element.Get(), GetParam().State);
  bool seen = false;
  CloseModalDialogSoon(false, &seen);
  EXPECT_FALSE(ShowElementDialog(element.Get(), nullptr));
  QCoreApplication::processEvents();
  EXPECT_FALSE(seen);
  EXPECT_FALSE(TPropertyDialog(element.Get()).HasEditableProperty());
}

// The fixed element in PAUSED offers nothing: serial is construct-only, frames-seen read-only, and
// level is expected to be not changeable outside NULL and READY.
INSTANTIATE_TEST_SUITE_P(Elements, NothingToEditTest,
                         ::testing::Values(TNothingCase{"avidemux", GST_STATE_NULL},
                                           TNothingCase{kFixedElementFactory, GST_STATE_PAUSED}));

}  // namespace
}  // namespace korvana::test
