/*
 * Starts and stops preview and recording on two engines many times, then reads /proc to check that
 * threads do not pile up and that no engine logged an error. Two warm-up cycles run before the
 * baseline is taken, so threads and memory set up once are not counted as growth. The resident
 * memory figures are only printed, not checked.
 */
#include <QDir>
#include <QFile>
#include <QTest>
#include <iostream>

#include "engine_fixture.h"

namespace korvana {
namespace {

int ThreadCount() { return int(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()); }

qint64 ResidentKiB() {
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n')) {
    // Takes the first number after the VmRSS: label, which /proc gives in kB; a missing line
    // yields 0.
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
  }
  return 0;
}

// KORVANA_CYCLES raises the count (the sanitizer runs use 200).
int Cycles() {
  const int wanted = qEnvironmentVariableIntValue("KORVANA_CYCLES");
  return wanted > 0 ? wanted : 10;
}

using EngineCycles = test::EngineFixture;

TEST_F(EngineCycles, PreviewAndRecordingStartAndStopOnTwoCamerasWithoutLeftovers) {
  test::TTempHome folder;
  test::TRecordingEngine cameras[2];
  for (int i = 0; i < 2; ++i) {
    cameras[i].Engine.SetStoragePath(folder.Path());
    cameras[i].Engine.SetMotionDetector_Enabled(true);
    cameras[i].Engine.SetRecordingOnMotion_Enabled(true);
    cameras[i].Engine.SetVideoDevice(i);
  }
  // Odd n records and even n previews; recording is resumed only when n % 4 == 1, so every other
  // recording cycle stops without a resume.
  const auto cycle = [&](int n) {
    for (test::TRecordingEngine& camera : cameras) {
      ASSERT_TRUE(n % 2 ? camera.Engine.StartRecording() : camera.Engine.StartPreview());
    }
    QTest::qWait(60);
    for (test::TRecordingEngine& camera : cameras) {
      if (n % 4 == 1) camera.Engine.ResumeRecording();
    }
    QTest::qWait(40);
    for (test::TRecordingEngine& camera : cameras) {
      if (n % 2) camera.Engine.StopRecording();
      else camera.Engine.StopPreview();
      ASSERT_EQ(camera.Engine.CurrentState(), cs_Down) << "cycle " << n;
    }
  };
  cycle(0);
  cycle(1);
  const int threadsBefore = ThreadCount();
  const qint64 residentBefore = ResidentKiB();
  // With the default of 10, cycles 2 through 9 run after the baseline.
  for (int n = 2; n < Cycles(); ++n) ASSERT_NO_FATAL_FAILURE(cycle(n));
  QTest::qWait(200);  // streaming threads of the last graph wind down
  std::cout << "[ figures  ] " << Cycles() << " cycles: threads " << threadsBefore << " -> "
            << ThreadCount() << ", resident " << residentBefore << " KiB -> " << ResidentKiB()
            << " KiB\n";
  // Allows two threads over the baseline.
  EXPECT_LE(ThreadCount(), threadsBefore + 2);
  for (test::TRecordingEngine& camera : cameras) {
    for (const test::TLoggedLine& line : camera.Lines) EXPECT_NE(line.Severity, "ERROR") << line.Msg.toStdString();
  }
}

}  // namespace
}  // namespace korvana
