// The daily cleanup of a camera window on real files with set modification times.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTest>

#include "camera/webcam_window.h"
#include "capture/engine/capture_engine.h"
#include "capture/recording/avi_header.h"
#include "support/small_drive.h"
#include "support/temp_home.h"
#include "support/test_env.h"

namespace korvana {
namespace {

const QDateTime kNow(QDate(2026, 12, 16), QTime(12, 0));

class RecordingCleanup : public ::testing::Test {
 protected:
  RecordingCleanup() {
    for (TFrmWebcam* window : {&Camera, &Neighbour}) {
      window->SetClock([] { return kNow; });
      window->SetFileLog([this](const QString& line) { Lines << line; });
      window->Engine().SetStoragePath(Home.Path());
    }
  }
  // A file in the storage folder last written age before now.
  QString Put(const QString& name, qint64 ageSeconds, qint64 bytes = 1) {
    const QString path = Home.File(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    Home.Write(name, QByteArray(bytes, 'x'));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadWrite));
    EXPECT_TRUE(file.setFileTime(kNow.addSecs(-ageSeconds), QFileDevice::FileModificationTime));
    return path;
  }
  QStringList Left(const QString& folder = {}) const {
    return QDir(Home.File(folder)).entryList(QDir::Files | QDir::Hidden, QDir::Name);
  }

  test::TTempHome Home;
  test::TRegistryHome Registry;
  TFrmWebcam Camera{nullptr};
  TFrmWebcam Neighbour{nullptr};
  QStringList Lines;
};

constexpr qint64 kDay = 24 * 3600;

TEST_F(RecordingCleanup, DeletesRecordingsOlderThanTheWholeDaysKept) {
  const QString old = Put("CAM_261208_120000_000.avi", 8 * kDay);
  Put("CAM_261208_120000_000.avi.motion", 8 * kDay);  // its motion periods go with it
  Put("CAM_261208_130000_000.avi", 7 * kDay + 23 * 3600);
  Put("CAM_261208_130000_000.avi.motion", 7 * kDay + 23 * 3600);
  Put("future.avi", -9 * kDay);  // dated ahead by a clock set back: never deleted by age
  Put(".hidden.AVI", 10 * kDay);
  Put("notes.txt", 30 * kDay);
  Put("old/CAM_250101_000000_000.avi", 300 * kDay);

  Camera.CleanFiles(7);

  EXPECT_EQ(Left(), (QStringList{"CAM_261208_130000_000.avi", "CAM_261208_130000_000.avi.motion",
                                 "future.avi", "notes.txt"}));
  EXPECT_EQ(Left("old"), QStringList{"CAM_250101_000000_000.avi"});
  EXPECT_TRUE(Lines.contains(QString("Delete File \"%1\", keep was 7, distance was 8").arg(old)))
      << Lines.join('\n').toStdString();
  EXPECT_EQ(Lines.filter("Delete File").size(), 2);
  EXPECT_EQ(Lines.last(),
            QString("Kept 1 recordings dated in the future in \"%1\": is the clock right?")
                .arg(Home.Path()));
}

// A clock set back by years makes every recording lie in the future: none of them goes.
TEST_F(RecordingCleanup, AClockSetBackDeletesNothing) {
  for (const char* name : {"a.avi", "b.avi", "c.avi"}) Put(name, -400 * kDay);
  Camera.CleanFiles(1);
  EXPECT_EQ(Left(), (QStringList{"a.avi", "b.avi", "c.avi"}));
  EXPECT_EQ(Lines.size(), 1);
  EXPECT_TRUE(Lines.value(0).startsWith("Kept 3 recordings dated in the future"));
}

TEST_F(RecordingCleanup, ATrailingSeparatorCleansTheSameFolder) {
  Put("a.avi", 3 * kDay);
  Camera.Engine().SetStoragePath(Home.Path() + "/");
  Camera.CleanFiles(1);
  EXPECT_EQ(Lines,
            QStringList{
                QString("Delete File \"%1\", keep was 1, distance was 3").arg(Home.File("a.avi"))});
  EXPECT_TRUE(Left().isEmpty());
}

TEST_F(RecordingCleanup, TwoCamerasSharingAFolderDeleteEachFileOnce) {
  Put("a.avi", 3 * kDay);
  Put("b.avi", 4 * kDay);
  Camera.CleanFiles(1);
  Neighbour.CleanFiles(1);
  EXPECT_EQ(Lines.size(), 2);
  EXPECT_TRUE(Left().isEmpty());
}

// A camera without a storage folder records into the working folder, where the settings, the
// log and the program live too: only old recordings go.
TEST_F(RecordingCleanup, AnEmptyPathDeletesOnlyOldRecordingsOfTheWorkingFolder) {
  Put("settings.xml", 30 * kDay);
  Put("log.txt", 30 * kDay);
  Put("korvana", 30 * kDay);
  Put("CAM_261101_120000_000.avi", 45 * kDay);
  Camera.Engine().SetStoragePath("");
  const QString working = QDir::currentPath();
  QDir::setCurrent(Home.Path());
  Camera.CleanFiles(7);
  QDir::setCurrent(working);

  EXPECT_EQ(Left(), (QStringList{"korvana", "log.txt", "settings.xml"}));
  EXPECT_EQ(Lines,
            QStringList{"Delete File \"CAM_261101_120000_000.avi\", keep was 7, distance was 45"});
}

TEST_F(RecordingCleanup, AMissingFolderWritesNothing) {
  Camera.Engine().SetStoragePath(Home.File("gone"));
  Camera.CleanFiles(1);
  EXPECT_TRUE(Lines.isEmpty());
}

constexpr qint64 kMB = 1024 * 1024;

// Files of a given size and age in folder, made with their folders.
void PutSized(const QDir& folder, const QString& name, qint64 bytes, const QDateTime& written) {
  ASSERT_TRUE(QDir().mkpath(QFileInfo(folder.filePath(name)).absolutePath()));
  QFile file(folder.filePath(name));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_EQ(file.write(QByteArray(bytes, 'x')), bytes);
  ASSERT_TRUE(file.setFileTime(written, QFileDevice::FileModificationTime));
}

TEST_F(RecordingCleanup, KeepsTheFreeSpaceByDeletingTheOldestRecordingsFirst) {
  test::TSmallDrive drive(4 * kMB);
  const QDir folder(drive.Path());
  PutSized(folder, "a.avi", kMB, kNow.addDays(-3));
  PutSized(folder, "a.avi.motion", 100, kNow.addDays(-3));
  PutSized(folder, "b.avi", kMB, kNow.addDays(-2));
  PutSized(folder, "c.avi", kMB, kNow.addDays(-1));
  PutSized(folder, "notes.txt", kMB / 2, kNow.addDays(-30));
  PutSized(folder, "sub/old.avi", kMB / 4, kNow.addDays(-300));
  Camera.Engine().SetStoragePath(drive.Path());
  if (TDiskProbe probe = drive.Probe()) Camera.Engine().SetDiskProbe(probe);

  Camera.KeepFreeSpace(0, 7);  // off
  EXPECT_TRUE(Lines.isEmpty());
  Camera.KeepFreeSpace(2, 7);  // about 0.25 MB free
  EXPECT_EQ(Lines, (QStringList{
                       QString("Delete File \"%1\", keep was 7, distance was 3")
                           .arg(folder.filePath("a.avi")),
                       QString("Delete File \"%1\", keep was 7, distance was 2")
                           .arg(folder.filePath("b.avi")),
                   }));
  EXPECT_EQ(folder.entryList(QDir::Files, QDir::Name), (QStringList{"c.avi", "notes.txt"}));
  EXPECT_EQ(QDir(folder.filePath("sub")).entryList(QDir::Files), QStringList{"old.avi"});
  Camera.KeepFreeSpace(2, 7);  // room enough: nothing more goes
  EXPECT_EQ(Lines.size(), 2);
}

// A camera recording on motion goes on past the limit by deleting the old recordings; when
// nothing is left to delete, it stops as on a full disk with its file finished. On a real
// 64 MB drive where the test may mount one, else on a folder whose drive is told to be that big.
TEST(FreeSpaceRetention, ARecordingGoesOnUntilNothingIsLeftToDelete) {
  test::TRegistryHome registry;
  test::TScopedEnv devices{"KORVANA_TEST_DEVICES", "ball"};
  test::TSmallDrive drive(64 * kMB);
  const QDir folder(drive.Path());
  const QDateTime now = QDateTime::currentDateTime();
  PutSized(folder, "CAM_old_1.avi", 15 * kMB, now.addDays(-2));
  PutSized(folder, "CAM_old_2.avi", 15 * kMB, now.addDays(-1));
  PutSized(folder, "notes.txt", 1024, now.addDays(-30));
  QStringList lines, memo;
  TFrmWebcam window([&](const QString& line) { memo << line; });
  window.SetFileLog([&](const QString& line) { lines << line; });
  TCaptureEngine& engine = window.Engine();
  engine.SetStoragePath(drive.Path());
  engine.SetVideoDevice(0);
  if (TDiskProbe probe = drive.Probe()) engine.SetDiskProbe(probe);
  engine.SetStorageCheckIntervals(50, 60000);
  window.SetFreeSpaceRule(40, 0);  // about 34 MB free: the oldest recording must go
  window.StartRecording1->click();
  engine.ResumeRecording();
  ASSERT_EQ(engine.CurrentState(), cs_Recording);
  const QString running = QFileInfo(engine.RecordingFileName()).fileName();
  ASSERT_TRUE(QTest::qWaitFor([&] { return lines.size() == 1; }, 10000));
  EXPECT_TRUE(lines[0].startsWith("Delete File \"") && lines[0].contains("CAM_old_1.avi"))
      << lines[0].toStdString();

  ASSERT_TRUE(drive.Fill(20 * kMB));  // about 29 MB free: the other old recording goes too
  ASSERT_TRUE(QTest::qWaitFor([&] { return lines.size() == 2; }, 10000));
  EXPECT_TRUE(lines[1].contains("CAM_old_2.avi")) << lines[1].toStdString();
  EXPECT_EQ(engine.CurrentState(), cs_Recording);
  QStringList kept{running, "filler.bin", "notes.txt"};
  kept.sort();
  EXPECT_EQ(folder.entryList(QDir::Files, QDir::Name), kept);

  ASSERT_TRUE(drive.Fill(30 * kMB));  // about 34 MB free with nothing left to delete
  ASSERT_TRUE(QTest::qWaitFor([&] { return engine.CurrentState() == cs_Down; }, 10000));
  const QString stopped = "minfreemb cannot be kept: only the running recording is left";
  EXPECT_TRUE(QTest::qWaitFor([&] { return memo.join('\n').contains(stopped); }, 5000));
  EXPECT_EQ(lines.filter("Delete File").size(), 2) << lines.join('\n').toStdString();
  const QString why = memo.join('\n');
  EXPECT_EQ(why.count(stopped), 1) << why.toStdString();
  EXPECT_FALSE(why.contains("disk full")) << why.toStdString();
  // The scheduler's ticks go on while nothing records: the stopped recording stays.
  for (int tick = 0; tick < 3; ++tick) window.KeepFreeSpace(40, 0);
  EXPECT_EQ(lines.filter("Delete File").size(), 2) << lines.join('\n').toStdString();
  TAviHeader header;
  ASSERT_TRUE(header.Open(folder.filePath(running)));
  EXPECT_TRUE(header.HasIndex());
  EXPECT_GT(header.FrameCount(), 0u);
}

// A drive filled by old recordings beyond the reserve every start needs: pressing "recording"
// makes room by the retention first instead of refusing.
TEST(FreeSpaceRetention, AStartMakesRoomBeforeItIsRefused) {
  test::TRegistryHome registry;
  test::TScopedEnv devices{"KORVANA_TEST_DEVICES", "ball"};
  test::TSmallDrive drive(64 * kMB);
  const QDir folder(drive.Path());
  const QDateTime now = QDateTime::currentDateTime();
  PutSized(folder, "CAM_old_1.avi", 20 * kMB, now.addDays(-2));
  PutSized(folder, "CAM_old_2.avi", 20 * kMB, now.addDays(-1));
  ASSERT_TRUE(drive.Fill(4 * kMB));  // about 20 MB free, less than any start needs
  QStringList lines, memo;
  TFrmWebcam window([&](const QString& line) { memo << line; });
  window.SetFileLog([&](const QString& line) { lines << line; });
  TCaptureEngine& engine = window.Engine();
  engine.SetStoragePath(drive.Path());
  engine.SetVideoDevice(0);
  if (TDiskProbe probe = drive.Probe()) engine.SetDiskProbe(probe);
  window.SetFreeSpaceRule(30, 0);

  window.StartRecording1->click();
  EXPECT_EQ(engine.CurrentState(), cs_Recording) << memo.join('\n').toStdString();
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines[0].contains("CAM_old_1.avi")) << lines[0].toStdString();
  EXPECT_TRUE(QFile::exists(folder.filePath("CAM_old_2.avi")));
  EXPECT_FALSE(memo.join('\n').contains("disk full"));
  engine.StopRecording();
}

}  // namespace
}  // namespace korvana
