// The daily cleanup of a camera window on real files with set modification times.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "camera/webcam_window.h"
#include "capture/engine/capture_engine.h"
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
  QString Put(const QString& name, qint64 ageSeconds) {
    const QString path = Home.File(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    Home.Write(name, "x");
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

}  // namespace
}  // namespace korvana
