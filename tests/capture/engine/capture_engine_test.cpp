/*
 * Tests TCaptureEngine's moves between the down, preview and recording states, with the error
 * lines and return values of refused actions. It also checks restart notices for setting changes,
 * grabber numbering in TSyncManager, and the log path. A line logged from a worker thread is
 * delivered on the main thread while the worker waits, and a line raised inside OnLog is dropped.
 * Level, initialization and destruction each filter lines, and a waiting worker is released when
 * the engine goes away. A final table pins the text of the log kinds.
 */
#include <QTest>
#include <thread>

#include "capture/devices/sync_manager.h"
#include "engine_fixture.h"

namespace korvana {
namespace {

using test::EngineFixture;
using test::TRecordingEngine;

enum TAction { StartPreview, StartRecording, StopPreview, StopRecording };

// Stop actions return nothing, so their result stays true; the result pointer is optional.
void RunAction(TCaptureEngine& engine, TAction action, bool* result = nullptr) {
  bool ok = true;
  switch (action) {
    case StartPreview: ok = engine.StartPreview(); break;
    case StartRecording: ok = engine.StartRecording(); break;
    case StopPreview: engine.StopPreview(); break;
    case StopRecording: engine.StopRecording(); break;
  }
  if (result) *result = ok;
}

struct TActionCase {
  TCurrentState From;
  TAction Action;
  bool Result;
  TCurrentState To;
  QStringList Errors;  // the error lines; a start also tells what it records
};

using EngineActions = EngineFixture;

TEST_F(EngineActions, MoveThroughTheStatesOrAreRefusedWithTheirLines) {
  const QString already = "already recording to ";
  // Refusals differ: from recording, the starts return false, while StopPreview returns true but
  // logs an error and stays in recording. Stops from a state that lacks them also return true,
  // with an error line.
  const TActionCase cases[] = {
      {cs_Down, StartPreview, true, cs_Preview, {}},
      {cs_Down, StartRecording, true, cs_Recording, {}},
      {cs_Down, StopPreview, true, cs_Down, {"Start preview first."}},
      {cs_Down, StopRecording, true, cs_Down, {"not recording, invoke StartRecording first."}},
      {cs_Preview, StartPreview, true, cs_Preview, {}},
      {cs_Preview, StartRecording, true, cs_Recording, {}},
      {cs_Preview, StopPreview, true, cs_Down, {}},
      {cs_Preview, StopRecording, true, cs_Preview, {"not recording, invoke StartRecording first."}},
      {cs_Recording, StartPreview, false, cs_Recording, {"invoke StopRecording first."}},
      {cs_Recording, StartRecording, false, cs_Recording, {"invoke StopRecording first.", already}},
      {cs_Recording, StopPreview, true, cs_Recording, {"invoke StopRecording first."}},
      {cs_Recording, StopRecording, true, cs_Down, {}},
  };
  for (const TActionCase& c : cases) {
    // Each row gets a fresh engine, so state and logged lines from earlier rows cannot leak in.
    TRecordingEngine grabber;
    grabber.Engine.SetVideoDevice(0);
    if (c.From == cs_Preview) {
      ASSERT_TRUE(grabber.Engine.StartPreview());
    }
    if (c.From == cs_Recording) {
      ASSERT_TRUE(grabber.Engine.StartRecording());
    }
    ASSERT_EQ(grabber.Engine.CurrentState(), c.From);
    // Lines logged while reaching the start state are cleared, so only the action's own lines are
    // compared.
    grabber.Lines.clear();
    bool result = true;
    RunAction(grabber.Engine, c.Action, &result);
    SCOPED_TRACE(testing::Message() << "from " << c.From << " action " << c.Action);
    EXPECT_EQ(result, c.Result);
    EXPECT_EQ(grabber.Engine.CurrentState(), c.To);
    QStringList errors;
    for (const test::TLoggedLine& line : grabber.Lines) {
      if (line.Severity == "ERROR") errors << line.Msg;
    }
    // The file name follows "already recording to ".
    if (errors.size() == 2 && errors[1].startsWith(already)) errors[1] = already;
    EXPECT_EQ(errors, c.Errors);
  }
}

TEST_F(EngineActions, SettingChangesThatNeedANewGraphAreAnnounced) {
  TRecordingEngine grabber;
  // A change while idle logs nothing; in preview and in recording it logs a restart notice naming
  // that state.
  grabber.Engine.SetVideoRenderer(vr_RecordingPriority);  // idle: nothing to say
  EXPECT_TRUE(grabber.Lines.empty());
  ASSERT_TRUE(grabber.Engine.StartPreview());
  grabber.Lines.clear();
  grabber.Engine.SetFrameGrabber(fg_Disabled);
  // The out-of-range value adds no notice and leaves fg_Disabled, as the last check confirms.
  grabber.Engine.SetFrameGrabber(TFrameGrabber(9));  // above the last value: ignored
  ASSERT_TRUE(grabber.Engine.StartRecording());
  grabber.Engine.SetOverlayAfterTransform(true);
  QStringList notices;
  for (const test::TLoggedLine& line : grabber.Lines) {
    if (line.Type != e_graph_must_be_restarted) continue;
    notices << line.Msg;
    EXPECT_EQ(line.Severity, "INFO");
  }
  EXPECT_EQ(notices, (QStringList{"restart the preview to apply the changes",
                                  "restart the recording to apply the changes"}));
  EXPECT_EQ(grabber.Engine.Settings().FFrameGrabber, fg_Disabled);
}

TEST_F(EngineFixture, GrabbersAreNumberedFromTwo) {
  TRecordingEngine first;
  TRecordingEngine second;
  // UniqueID counts from 2 upward per grabber created, and the sync manager lists both live
  // grabbers.
  EXPECT_EQ(first.Engine.UniqueID(), 2);
  EXPECT_EQ(second.Engine.UniqueID(), 3);
  EXPECT_EQ(TSyncManager::Instance().Grabbers().size(), 2u);
}

using EngineLog = EngineFixture;

TEST_F(EngineLog, LinesFromAWorkerThreadArriveOnTheMainThreadWhileTheWorkerWaits) {
  TRecordingEngine grabber;
  std::atomic<bool> returned{false};
  bool failedResult = false;
  // The worker's LogMessage returns only once qWaitFor has run the main event loop and the line
  // has been handled there. The number 7 appears in the text as " (#7)", and ll_Warning reads
  // "WARNING".
  std::thread worker([&] {
    failedResult = grabber.Engine.LogMessage(true, ll_Warning, 7, "from the frame thread", w_information);
    returned = true;
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return returned.load(); }, 5000));
  worker.join();
  EXPECT_TRUE(failedResult);
  ASSERT_EQ(grabber.Lines.size(), 1u);
  EXPECT_TRUE(grabber.Lines[0].OnMainThread);
  EXPECT_EQ(grabber.Lines[0].Msg, "from the frame thread (#7)");
  EXPECT_EQ(grabber.Lines[0].Severity, "WARNING");
  EXPECT_EQ(grabber.Lines[0].Type, w_information);
}

TEST_F(EngineLog, ALineRaisedInsideOnLogIsDropped) {
  TRecordingEngine grabber;
  int calls = 0;
  // The handler's own StopRecording logs a line while inside OnLog; that nested line is dropped,
  // so the handler runs only for StopPreview's line.
  grabber.Engine.Events.OnLog = [&](QObject*, TLogType, const QString&, const QString&) {
    ++calls;
    grabber.Engine.StopRecording();  // logs "not recording, ..." from inside the handler
  };
  grabber.Engine.StopPreview();
  EXPECT_EQ(calls, 1);
}

TEST_F(EngineLog, OnlyFailedCallsOfAVisibleLevelAreDelivered) {
  TRecordingEngine grabber;
  // A call that did not fail delivers nothing, and neither does ll_Trace. An uninitialized engine
  // and an engine being destroyed deliver nothing either, so only the "info" line arrives.
  EXPECT_FALSE(grabber.Engine.LogMessage(false, ll_Error, 0, "not failed", e_failed));
  EXPECT_TRUE(grabber.Engine.LogMessage(true, ll_Trace, 0, "trace only", e_trace_log));
  EXPECT_TRUE(grabber.Engine.LogMessage(true, ll_Info, 0, "info", e_failed));
  EXPECT_TRUE(grabber.Lines.size() == 1 && grabber.Lines[0].Severity == "INFO");
  grabber.Engine.SetEngineInitialized(false);
  EXPECT_TRUE(grabber.Engine.LogMessage(false, ll_Error, 0, "before initialization", e_failed));
  grabber.Engine.BeginDestroy();
  grabber.Engine.SetEngineInitialized(true);
  EXPECT_TRUE(grabber.Engine.LogMessage(true, ll_Error, 0, "while destroyed", e_failed));
  EXPECT_EQ(grabber.Lines.size(), 1u);
}

TEST_F(EngineLog, AWaitingWorkerIsReleasedWhenTheEngineGoesAway) {
  auto grabber = std::make_unique<TRecordingEngine>();
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    grabber->Engine.LogMessage(true, ll_Error, 0, "never handled", e_failed);
    returned = true;
  });
  // The main thread runs no events, so the worker waits until the engine is destroyed.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(returned);
  grabber->Engine.BeginDestroy();
  worker.join();
  EXPECT_TRUE(returned);
  grabber.reset();
  // Events run after the engine is gone, so the posted line must reach nothing.
  QCoreApplication::processEvents();  // the posted line goes nowhere
}

TEST(EngineLogTexts, KindsReadTheirNamesExceptTheListedOnes) {
  const struct {
    TLogType Type;
    const char* Text;
  } cases[] = {
      {e_add_filter, "add filter"},
      {e_failed_to_start_preview, "failed to start preview"},
      {e_index_out_of_range, "index out of range"},
      {e_graph_cant_run, "graph can't run"},
      {e_value_out_of_range, "Value out of range"},
      {e_TCaptureGrabber_Filter_obsolete, "TCaptureGrabber Filter obsolete"},
      {w_generate_new_file, ""},
      {i_DV_date_time_discontinuity, ""},
      {w_codec_does_not_support_debugger, "codec protected against debugging"},
      {w_hires_timer_not_available, ""},
  };
  // Most kinds read their enum name with underscores as blanks; the listed rows have changed or
  // empty texts.
  for (const auto& c : cases) EXPECT_EQ(GetLogString(c.Type), c.Text) << LogTypeName(c.Type).toStdString();
  EXPECT_EQ(int(w_hires_timer_not_available), 165);
  EXPECT_EQ(int(e_no_device_selected), 50);
  int empty = 0;
  for (int i = 0; i < kLogTypeCount; ++i) empty += GetLogString(TLogType(i)).isEmpty();
  // Exactly ten of the kLogTypeCount kinds have no text; SeverityWord maps both 0 and 3 to
  // "ERROR".
  EXPECT_EQ(empty, 10);
  EXPECT_EQ(SeverityWord(0), "ERROR");
  EXPECT_EQ(SeverityWord(1), "INFO");
  EXPECT_EQ(SeverityWord(2), "WARNING");
  EXPECT_EQ(SeverityWord(3), "ERROR");
}

}  // namespace
}  // namespace korvana
