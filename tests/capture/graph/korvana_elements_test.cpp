// Registration, handing out control blocks, and the engine's check of the element's answer.

#include <QString>

#include "graph_test_support.h"

namespace korvana::test {
namespace {

// One call to the log function. The defaulted == lets a whole vector of calls be compared at once.
struct TLogLine {
  TLogType Type;
  int Level;
  QString Msg;
  bool operator==(const TLogLine&) const = default;
};

// gtest uses this to print a readable line when a comparison of log lines fails.
void PrintTo(const TLogLine& line, std::ostream* os) {
  *os << line.Type << "/" << line.Level << " \"" << line.Msg.toStdString() << '"';
}

class KorvanaElementsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureKorvanaElements(); }

  // The lambda captures this, so it must not be called after the fixture is gone. Every call is
  // appended to Lines in order.
  TLogFn Log() {
    return [this](TLogType type, int level, const QString& msg) {
      Lines.push_back({type, level, msg});
    };
  }

  std::vector<TLogLine> Lines;
};

// Registering a second time must still return true and log nothing. Both element factories must
// then be findable.
TEST_F(KorvanaElementsTest, RegisteringAgainSucceedsAndBothFactoriesExist) {
  EXPECT_TRUE(RegisterKorvanaElements(Log()));
  EXPECT_TRUE(RegisterKorvanaElements(Log()));
  EXPECT_TRUE(Lines.empty());
  for (const char* name : {kFrameGrabberElement, kPauseGateElement}) {
    GstElementFactory* factory = gst_element_factory_find(name);
    EXPECT_TRUE(factory) << name;
    // gst_element_factory_find returns a reference, which is dropped here.
    if (factory) gst_object_unref(factory);
  }
}

struct TRoleCase {
  const char* Name;
  const char* Factory;
  int Role;
  bool Accepted;
};

class SetGrabberControlTest : public KorvanaElementsTest,
                              public ::testing::WithParamInterface<TRoleCase> {};

TEST_P(SetGrabberControlTest, AcceptsOnlyTheRoleOfTheElementAndAnswers) {
  GstElement* element = gst_element_factory_make(GetParam().Factory, nullptr);
  // This takes the floating reference, so the single unref at the end frees the element.
  gst_object_ref_sink(element);
  TGrabberControl control;
  // The engine sets ChkAlIn before handing the block over. An accepted element echoes it into
  // ChkAlOut.
  control.ChkAlIn = kGrabberCheckWord;

  EXPECT_EQ(SetGrabberControl(element, &control, GetParam().Role), GetParam().Accepted);

  // A refused role must leave the answer fields at zero. An accepted one fills in the check
  // version and echoes the check word.
  EXPECT_EQ(control.CheckVersion, GetParam().Accepted ? kGrabberCheckVersion : 0);
  EXPECT_EQ(control.ChkAlOut, GetParam().Accepted ? kGrabberCheckWord : 0u);
  gst_object_unref(element);
}

// The pause gate accepts both gate roles and the frame grabber only its own role. Each cross
// pairing is refused.
INSTANTIATE_TEST_SUITE_P(
    Roles, SetGrabberControlTest,
    ::testing::Values(TRoleCase{"FrameGrabber", kFrameGrabberElement, kRoleFrameGrabber, true},
                      TRoleCase{"UncompressedGate", kPauseGateElement, kRoleUncompressedGate, true},
                      TRoleCase{"CompressedGate", kPauseGateElement, kRoleCompressedGate, true},
                      TRoleCase{"GateAsFrameGrabber", kPauseGateElement, kRoleFrameGrabber, false},
                      TRoleCase{"FrameGrabberAsGate", kFrameGrabberElement, kRoleCompressedGate,
                                false}),
    [](const auto& info) { return std::string(info.param.Name); });

struct TCheckCase {
  const char* Name;
  // Spoil alters the answer after the element has written it, imitating an element of another
  // layout.
  std::function<void(TGrabberControl&)> Spoil;
  std::vector<QString> Lines;
};

class CheckGrabberControlTest : public KorvanaElementsTest,
                                public ::testing::WithParamInterface<TCheckCase> {};

TEST_P(CheckGrabberControlTest, LogsAnElementOfAnotherLayout) {
  GstElement* element = gst_element_factory_make(kPauseGateElement, nullptr);
  gst_object_ref_sink(element);
  TGrabberControl control;
  control.ChkAlIn = kGrabberCheckWord;
  ASSERT_TRUE(SetGrabberControl(element, &control, kRoleCompressedGate));
  GetParam().Spoil(control);

  // CheckGrabberControl returns true only when it logs nothing.
  EXPECT_EQ(CheckGrabberControl(control, Log()), GetParam().Lines.empty());

  std::vector<TLogLine> expected;
  for (const QString& msg : GetParam().Lines)
    expected.push_back({e_TCaptureGrabber_Filter_obsolete, 3, msg});
  EXPECT_EQ(Lines, expected);
  gst_object_unref(element);
}

// Built from sizeof at run time, so the expected message follows the real size of the struct.
const QString kSize = QString::number(sizeof(TGrabberControl));
const QString kWord = QString::number(kGrabberCheckWord);

// Each spoiled field gives its own message. A wrong version gives the fixed obsolete text, while a
// size or word mismatch reports both sides of both checks.
INSTANTIATE_TEST_SUITE_P(
    Answers, CheckGrabberControlTest,
    ::testing::Values(
        TCheckCase{"Good", [](TGrabberControl&) {}, {}},
        TCheckCase{"Version7297",
                   [](TGrabberControl& c) { c.CheckVersion = 7297; },
                   {"TCaptureGrabber Filter obsolete"}},
        TCheckCase{"SizeMismatch",
                   [](TGrabberControl& c) { c.CheckSize = 224; },
                   {"grb: ls=" + kSize + "/rs=224 chkin=" + kWord + "/chkout=" + kWord}},
        TCheckCase{"CheckWordMismatch",
                   [](TGrabberControl& c) { c.ChkAlOut = 7; },
                   {"grb: ls=" + kSize + "/rs=" + kSize + " chkin=" + kWord + "/chkout=7"}}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace korvana::test
