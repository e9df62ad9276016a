// The motion periods kept beside a recording, as they are written and read back.
#include "capture/recording/motion_index.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTimeZone>

#include "support/temp_home.h"

namespace korvana {
namespace {

// Two and a quarter seconds before midnight with a fixed offset of 3600 s, so periods written a
// few seconds later fall on the next day.
const QDateTime kStart(QDate(2026, 12, 17), QTime(23, 59, 58, 250), QTimeZone(3600));

// Two periods are written, then a partial JSON line is appended as if the process died mid-write.
// The reader must return the two whole periods and skip the fragment.
TEST(MotionIndex, PeriodsComeBackInTheirOrderAndALineCutByAKillIsSkipped) {
  test::TTempHome home;
  const QString recording = home.File("CAM_1.avi");
  home.Write("CAM_1.avi", "x");
  ASSERT_TRUE(AppendMotionPeriod(recording, {kStart, kStart.addSecs(3), 0.0}));
  ASSERT_TRUE(AppendMotionPeriod(recording, {kStart.addSecs(10), kStart.addSecs(12), 3.04}));
  QFile side(MotionIndexPath(recording));
  ASSERT_TRUE(side.open(QIODevice::Append));
  side.write(R"({"start":"2026-12-18T00:00:20.000+01:00","end)");  // the kill
  side.close();

  // Periods come back in the order they were appended, and offsets survive the round trip.
  const std::vector<TMotionPeriod> periods = ReadMotionIndex(recording);
  ASSERT_EQ(periods.size(), 2u);
  EXPECT_EQ(periods[0].Start, kStart);
  EXPECT_EQ(periods[0].End, kStart.addSecs(3));
  EXPECT_EQ(periods[1].Start, kStart.addSecs(10));  // across midnight
  EXPECT_DOUBLE_EQ(periods[1].OffsetSeconds, 3.04);
  // The text keeps the milliseconds and a numeric offset. -16200 s is written as -04:30.
  EXPECT_EQ(IsoTimeWithOffset(kStart), "2026-12-17T23:59:58.250+01:00");
  EXPECT_EQ(IsoTimeWithOffset(QDateTime(QDate(2026, 1, 2), QTime(3, 4), QTimeZone(-16200))),
            "2026-01-02T03:04:00.000-04:30");
}

// Begin records only where and when a period started. End appends the finished period beside that
// file, and closes the log either way.
TEST(MotionIndex, APeriodIsWrittenWhenItEndsAndOnlyBesideAFileThatIsThere) {
  test::TTempHome home;
  const QString first = home.File("a.avi"), second = home.File("b.avi");
  home.Write("a.avi", "x");
  TMotionPeriodLog log;
  log.Begin(first, kStart);
  // Reading between Begin and End finds nothing, so a period under way is not on disk.
  EXPECT_TRUE(ReadMotionIndex(first).empty());  // under way: not yet written
  log.End(kStart.addSecs(4), 1.5);
  ASSERT_EQ(ReadMotionIndex(first).size(), 1u);
  EXPECT_EQ(ReadMotionIndex(first)[0].End, kStart.addSecs(4));
  EXPECT_DOUBLE_EQ(ReadMotionIndex(first)[0].OffsetSeconds, 1.5);
  log.Begin(second, kStart.addSecs(5));
  log.End(kStart.addSecs(6), 0.0);  // b.avi was never made (nothing reached it)
  // With no recording file present, End writes no side file.
  EXPECT_FALSE(QFile::exists(MotionIndexPath(second)));
  EXPECT_FALSE(log.IsOpen());
  // End with nothing begun writes nothing, so the first file still holds one period.
  log.End(kStart.addSecs(7), 0.04);  // nothing open: nothing written
  EXPECT_EQ(ReadMotionIndex(first).size(), 1u);
}

}  // namespace
}  // namespace korvana
