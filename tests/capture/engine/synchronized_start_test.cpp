// Synchronized start with real engines: the paused build behind a hidden display, and what
// a synchronized master's commands do to the other grabbers.
#include <QCoreApplication>
#include <QTest>

#include "engine_fixture.h"

namespace korvana {
namespace {

using test::TRecordingEngine;

// Tests three engines on the synthetic cameras, each with its own storage and log capture, that
// start together when a synchronized master starts. Synchronize gives an engine a device and a
// role, and FramesFlow checks that frames are still arriving. Slaves started on their own stay
// paused with a hidden display. The master's StartPreview sets every graph running, but displays
// only show once the event loop runs. Other tests cover stopping the master, a slave's position
// difference and the StartSynchronized answer for each role.
class SynchronizedStart : public test::EngineFixture {
 protected:
  // Puts the engine on device 0 with the given role and turns synchronization on only after both
  // are set.
  static void Synchronize(TCaptureEngine& engine, TSynchronizationRole role) {
    engine.SetVideoDevice(0);
    engine.SetSynchronizationRole(role);
    engine.SetSynchronized(true);
  }
  // Counts from the frames already notified, so it can be called again on a running engine: with
  // 10 seen it waits for 13, and gives false after waitMs.
  static bool FramesFlow(TCaptureEngine& engine, int waitMs = 3000) {
    const int seen = engine.FramesNotified();
    return QTest::qWaitFor([&] { return engine.FramesNotified() >= seen + 3; }, waitMs);
  }
  TRecordingEngine Master, Slave, Unsynchronized;
};

TEST_F(SynchronizedStart, APausedHiddenPreviewRunsAndShowsWhenTheMasterStarts) {
  Synchronize(Master.Engine, sr_Master);
  Synchronize(Slave.Engine, sr_Slave);
  // This grabber is paused as a synchronized slave and only loses its synchronization after that,
  // at the later step, yet the master's start still has to run it.
  Synchronize(Unsynchronized.Engine, sr_Slave);
  for (TCaptureEngine* engine : {&Slave.Engine, &Unsynchronized.Engine}) {
    ASSERT_TRUE(engine->StartPreview());
    EXPECT_EQ(engine->CurrentState(), cs_Preview);
    EXPECT_EQ(engine->GraphState(), gs_Paused);
    EXPECT_FALSE(engine->DisplayShown());
  }
  // A paused graph delivers no frames, so three of them must not come within 600 ms.
  EXPECT_FALSE(FramesFlow(Slave.Engine, 600));
  Unsynchronized.Engine.SetSynchronized(false);

  ASSERT_TRUE(Master.Engine.StartPreview());

  for (TRecordingEngine* grabber : {&Master, &Slave, &Unsynchronized}) {
    EXPECT_EQ(grabber->Engine.GraphState(), gs_Running);
    EXPECT_FALSE(grabber->Engine.DisplayShown());  // shown once the event loop runs
  }
  // Lets the queued work that shows the displays run.
  QCoreApplication::processEvents();
  for (TRecordingEngine* grabber : {&Master, &Slave, &Unsynchronized}) {
    EXPECT_TRUE(grabber->Engine.DisplayShown());
    EXPECT_TRUE(FramesFlow(grabber->Engine));
  }
}

TEST_F(SynchronizedStart, StoppingTheMastersPreviewStopsTheSlaves) {
  Synchronize(Master.Engine, sr_Master);
  Synchronize(Slave.Engine, sr_Slave);
  ASSERT_TRUE(Master.Engine.StartPreview());
  EXPECT_EQ(Slave.Engine.CurrentState(), cs_Preview);

  // Only the master is stopped here, so the slave reaching cs_Down shows that the master's stop
  // reaches it.
  Master.Engine.StopPreview();

  EXPECT_EQ(Master.Engine.CurrentState(), cs_Down);
  EXPECT_EQ(Slave.Engine.CurrentState(), cs_Down);
}

TEST_F(SynchronizedStart, ASlaveTakesItsPositionDifferenceOnlyWhenTurnedOn) {
  Synchronize(Master.Engine, sr_Master);
  // Frames only come from a running graph, so the master first runs alone to build up a position
  // the slave lacks.
  Master.Engine.SetSynchronized(false);  // runs alone, as a plain preview
  ASSERT_TRUE(Master.Engine.StartPreview());
  ASSERT_TRUE(FramesFlow(Master.Engine));
  Master.Engine.SetSynchronized(true);
  Synchronize(Slave.Engine, sr_Slave);
  // The call that turns the slave's synchronization on is the one that takes the difference.
  const int64_t difference = Slave.Engine.SynchonizedSlaveLastPositionSet();
  EXPECT_GT(difference, 0);  // the master has run, the slave has not

  ASSERT_TRUE(FramesFlow(Master.Engine));
  // The slave is already synchronized, so setting true again is no change and the difference
  // stays.
  Slave.Engine.SetSynchronized(true);
  EXPECT_EQ(Slave.Engine.SynchonizedSlaveLastPositionSet(), difference);
  Slave.Engine.SetSynchronized(false);
  // A real off-to-on change takes the difference again, which is larger now that the master has
  // run longer.
  Slave.Engine.SetSynchronized(true);
  EXPECT_GT(Slave.Engine.SynchonizedSlaveLastPositionSet(), difference);
  Master.Engine.StopPreview();
}

// One role and synchronized flag, with the answer StartSynchronized must give for them.
struct TStartSynchronizedCase {
  const char* Name;
  bool Synchronized;
  TSynchronizationRole Role;
  bool Expected;
};

class StartSynchronizedAnswer : public SynchronizedStart,
                                public ::testing::WithParamInterface<TStartSynchronizedCase> {};

TEST_P(StartSynchronizedAnswer, AnswersWithoutStartingAnything) {
  TCaptureEngine& engine = Master.Engine;
  engine.SetSynchronizationRole(GetParam().Role);
  engine.SetSynchronized(GetParam().Synchronized);
  // Even a true answer leaves every engine in cs_Down, as the loop below checks.
  EXPECT_EQ(engine.StartSynchronized(), GetParam().Expected);
  for (TRecordingEngine* grabber : {&Master, &Slave, &Unsynchronized}) {
    EXPECT_EQ(grabber->Engine.CurrentState(), cs_Down);
  }
}

// Each case's Name becomes its test name.
INSTANTIATE_TEST_SUITE_P(Roles, StartSynchronizedAnswer,
                         ::testing::Values(TStartSynchronizedCase{"NotSynchronized", false,
                                                                  sr_Master, false},
                                           TStartSynchronizedCase{"Slave", true, sr_Slave, false},
                                           TStartSynchronizedCase{"Master", true, sr_Master, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace korvana
