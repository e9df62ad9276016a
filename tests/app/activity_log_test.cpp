/*
 * Tests TimestampText and TLogFile. TimestampText should give the system locale's short date with
 * a time after it, except at exact midnight, where only the date is shown. TLogFile::Create should
 * empty any file already at its path. Lines should be written as UTF-16 little-endian with no
 * byte-order mark, and should be on disk while the file is still open. Creation in a missing
 * folder gives nullptr, and a failed write gives false rather than an exception.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QLocale>
#include <QStringDecoder>

#include "app/activity_log.h"
#include "support/temp_home.h"

namespace korvana {
namespace {

using test::TTempHome;

// Decodes the file's raw bytes so they can be compared with the string that was written.
QString FromUtf16Le(const QByteArray& bytes) {
  QStringDecoder decode(QStringDecoder::Utf16LE);
  return decode(bytes);
}

TEST(TimestampText, DateAndTimeExceptAtExactMidnight) {
  const QDate day(2026, 12, 16);
  const QString date = QLocale::system().toString(day, QLocale::ShortFormat);
  EXPECT_EQ(TimestampText(QDateTime(day, QTime(0, 0, 0))), date);
  // 999 ms past midnight still gives the date alone, so milliseconds play no part in the midnight
  // check.
  EXPECT_EQ(TimestampText(QDateTime(day, QTime(0, 0, 0, 999))), date);
  const QString withTime = TimestampText(QDateTime(day, QTime(0, 0, 1)));
  EXPECT_TRUE(withTime.startsWith(date + ' ')) << withTime.toStdString();
  EXPECT_TRUE(withTime.contains("01")) << withTime.toStdString();
  const QString afternoon = TimestampText(QDateTime(day, QTime(14, 5, 9)));
  EXPECT_TRUE(afternoon.contains("05") && afternoon.contains("09")) << afternoon.toStdString();
}

TEST(LogFile, IsCreatedAnewAndWrittenAsUtf16LittleEndianWithoutMark) {
  TTempHome home;
  home.Write("log.txt", "left over from the last run");
  auto log = TLogFile::Create(home.File("log.txt"));
  ASSERT_TRUE(log);
  EXPECT_TRUE(home.Read("log.txt").isEmpty());
  ASSERT_TRUE(log->Write("Zoë ✓\r\n"));
  // Another process may read it while it is open; every line is already on disk.
  const QByteArray bytes = home.Read("log.txt");
  // "Zoë ✓\r\n" is 7 UTF-16 code units of 2 bytes each, so 14 bytes means no byte-order mark comes
  // before them.
  EXPECT_EQ(bytes.size(), 2 * 7);
  // 'Z' then a zero byte: the low byte comes first, which is little-endian.
  EXPECT_EQ(bytes.left(4), QByteArray("Z\0o\0", 4));
  EXPECT_EQ(FromUtf16Le(bytes), QString("Zoë ✓\r\n"));
}

TEST(LogFile, CannotBeCreatedInAMissingFolder) {
  TTempHome home;
  EXPECT_EQ(TLogFile::Create(home.File("missing/log.txt")), nullptr);
}

TEST(LogFile, AFailedWriteIsReportedNotThrown) {
  // /dev/full opens normally but every write to it fails with no space left, so creation succeeds
  // and only Write reports the failure.
  auto log = TLogFile::Create("/dev/full");
  ASSERT_TRUE(log);
  EXPECT_FALSE(log->Write("disk full\r\n"));
}

}  // namespace
}  // namespace korvana
