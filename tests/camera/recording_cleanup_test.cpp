// The daily cleanup of a camera window on real files with set modification times.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <memory>

#include "camera/webcam_window.h"
#include "capture/engine/capture_engine.h"
#include "capture/recording/avi_header.h"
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
  Put("CAM_261208_130000_000.avi", 7 * kDay + 23 * 3600);
  Put("future.avi", -9 * kDay);  // dated ahead: its distance counts too
  Put(".hidden.AVI", 10 * kDay);
  Put("notes.txt", 30 * kDay);
  Put("old/CAM_250101_000000_000.avi", 300 * kDay);

  Camera.CleanFiles(7);

  EXPECT_EQ(Left(), (QStringList{"CAM_261208_130000_000.avi", "notes.txt"}));
  EXPECT_EQ(Left("old"), QStringList{"CAM_250101_000000_000.avi"});
  EXPECT_TRUE(Lines.contains(QString("Delete File \"%1\", keep was 7, distance was 8").arg(old)))
      << Lines.join('\n').toStdString();
  EXPECT_EQ(Lines.size(), 3);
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

// A drive of a set size that holds exactly the storage folder's files: its free space follows
// every file written or deleted.
struct TFolderDrive {
  explicit TFolderDrive(QString folder, qint64 capacity)
      : Capacity(std::make_shared<std::atomic<qint64>>(capacity)), Folder(std::move(folder)) {}
  TDiskProbe Probe() const {
    return [capacity = Capacity, folder = Folder](const QString&) {
      qint64 used = 0;
      QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
      while (files.hasNext()) used += QFileInfo(files.next()).size();
      TDiskInfo disk;
      disk.Valid = true;
      disk.BytesAvailable = std::max<qint64>(0, *capacity - used);
      return disk;
    };
  }
  std::shared_ptr<std::atomic<qint64>> Capacity;
  QString Folder;
};

TEST_F(RecordingCleanup, KeepsTheFreeSpaceByDeletingTheOldestRecordingsFirst) {
  const QString oldest = Put("a.avi", 3 * kDay, kMB);
  const QString older = Put("b.avi", 2 * kDay, kMB);
  Put("c.avi", 1 * kDay, kMB);
  Put("notes.txt", 30 * kDay, kMB / 2);
  Put("sub/old.avi", 300 * kDay, kMB / 4);
  TFolderDrive drive(Home.Path(), 4 * kMB);  // 0.25 MB free
  Camera.Engine().SetDiskProbe(drive.Probe());

  Camera.KeepFreeSpace(0, 7);  // off
  EXPECT_TRUE(Lines.isEmpty());
  Camera.KeepFreeSpace(2, 7);
  EXPECT_EQ(Lines, (QStringList{
                       QString("Delete File \"%1\", keep was 7, distance was 3").arg(oldest),
                       QString("Delete File \"%1\", keep was 7, distance was 2").arg(older),
                   }));
  EXPECT_EQ(Left(), (QStringList{"c.avi", "notes.txt"}));
  EXPECT_EQ(Left("sub"), QStringList{"old.avi"});
  Camera.KeepFreeSpace(2, 7);  // room enough: nothing more goes
  EXPECT_EQ(Lines.size(), 2);
}

// A camera recording on motion goes on past the limit by deleting the old recordings; when
// nothing is left to delete, it stops as on a full disk with its file finished.
TEST(FreeSpaceRetention, ARecordingGoesOnUntilNothingIsLeftToDelete) {
  test::TRegistryHome registry;
  test::TScopedEnv devices{"KORVANA_TEST_DEVICES", "ball"};
  test::TTempHome home;
  QStringList lines;
  TFrmWebcam window(nullptr);
  window.SetFileLog([&](const QString& line) { lines << line; });
  TCaptureEngine& engine = window.Engine();
  engine.SetStoragePath(home.Path());
  engine.SetVideoDevice(0);
  TFolderDrive drive(home.Path(), qint64(1) << 40);
  engine.SetDiskProbe(drive.Probe());
  engine.SetStorageCheckIntervals(50, 60000);
  window.SetFreeSpaceRule(100, 0);  // keep 100 MB free
  home.Write("CAM_old_1.avi", QByteArray(kMB, 'x'));
  home.Write("CAM_old_2.avi", QByteArray(kMB, 'x'));
  home.Write("notes.txt", "kept");
  int diskFull = 0;
  engine.Events.OnDiskFull = [&](QObject*) { ++diskFull; };
  window.StartRecording1->click();
  engine.ResumeRecording();
  ASSERT_EQ(engine.CurrentState(), cs_Recording);
  const QString running = QFileInfo(engine.RecordingFileName()).fileName();

  *drive.Capacity = 101 * kMB;  // less than 100 MB free until the old recordings go
  ASSERT_TRUE(QTest::qWaitFor([&] { return lines.size() == 2; }, 10000));
  EXPECT_TRUE(lines[0].startsWith("Delete File \"")) << lines[0].toStdString();
  EXPECT_EQ(engine.CurrentState(), cs_Recording);
  QStringList kept{running, "notes.txt"};
  kept.sort();
  EXPECT_EQ(QDir(home.Path()).entryList(QDir::Files, QDir::Name), kept);

  *drive.Capacity = 100 * kMB;  // nothing left to delete
  ASSERT_TRUE(QTest::qWaitFor([&] { return engine.CurrentState() == cs_Down; }, 10000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return diskFull == 1; }, 5000));
  EXPECT_EQ(lines.size(), 2);
  TAviHeader header;
  ASSERT_TRUE(header.Open(home.File(running)));
  EXPECT_TRUE(header.HasIndex());
  EXPECT_GT(header.FrameCount(), 0u);
}

}  // namespace
}  // namespace korvana
