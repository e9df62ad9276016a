/*
 * Runs two synthetic cameras through repeated preview and recording starts and stops, then checks
 * that the thread count stays bounded and that nothing was logged as an error. ThreadCount and
 * ResidentKiB read the process's figures from /proc, and Cycles sets how many rounds run. The
 * figures are taken at the halfway point and again at the end, so a growth with the number of
 * cycles shows up as a difference between the two.
 */
#include <QDir>
#include <QFile>
#include <QTest>
#include <iostream>

#include "engine_fixture.h"

namespace korvana {
namespace {

// Each thread of the process has its own directory under /proc/self/task, so the entry count is
// the thread count.
int ThreadCount() { return int(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()); }

qint64 ResidentKiB() {
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n')) {
    // A line such as "VmRSS:   51234 kB": mid(6) drops the label and the first field of the rest
    // is the number in KiB; an unreadable file or a missing line gives 0.
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
  }
  return 0;
}

// KORVANA_CYCLES raises the count (the sanitizer runs use 200).
int Cycles() {
  // An unset or non-numeric variable reads as 0, so it falls back to 10.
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
  // Odd n records and even n previews, and n of 1, 5, 9 and so on also resume the recording. Every
  // camera must be back at cs_Down after its stop. An ASSERT here only leaves the lambda, which is
  // why later calls are wrapped in ASSERT_NO_FATAL_FAILURE.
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
  // Half the cycles, then the other half: idle threads that GStreamer pools may come and
  // go, but nothing may grow with the number of cycles.
  const int half = std::max(2, Cycles() / 2);
  // With the default 10 cycles, half is 5: cycles 2 to 4 run here and cycles 5 to 9 run after the
  // halfway figures.
  for (int n = 2; n < half; ++n) ASSERT_NO_FATAL_FAILURE(cycle(n));
  QTest::qWait(200);
  const int threadsHalfway = ThreadCount();
  const qint64 residentHalfway = ResidentKiB();
  for (int n = half; n < Cycles(); ++n) ASSERT_NO_FATAL_FAILURE(cycle(n));
  QTest::qWait(200);
  std::cout << "[ figures  ] " << Cycles() << " cycles: threads " << threadsHalfway << " -> "
            << ThreadCount() << ", resident " << residentHalfway << " KiB -> " << ResidentKiB()
            << " KiB over the second half\n";
  // Only the thread count is asserted, allowing two more; the resident size is printed only.
  EXPECT_LE(ThreadCount(), threadsHalfway + 2);
  for (test::TRecordingEngine& camera : cameras) {
    // Every line either engine logged, over all the cycles, must be below ERROR.
    for (const test::TLoggedLine& line : camera.Lines) EXPECT_NE(line.Severity, "ERROR") << line.Msg.toStdString();
  }
}

}  // namespace
}  // namespace korvana
