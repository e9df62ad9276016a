#include "camera/webcam_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QWheelEvent>

#include "capture/engine/capture_engine.h"
#include "capture/panel/capture_grabber.h"
#include "support/qt_print.h"
#include "support/small_drive.h"
#include "support/temp_home.h"
#include "support/test_env.h"
#include "support/unplug_camera.h"
#include "ui/grid_text.h"
#include "ui/shape.h"

namespace korvana {
namespace {

TEST(DropDownList, MirrorsTheListTextAndSelection) {
  QComboBox list;
  list.setEditable(true);
  list.setEditText("cboVideoDevices");
  FillDropDownList(&list, "first\r\nsecond\r\nthird\r\n", 1);
  EXPECT_EQ(list.count(), 3);
  EXPECT_EQ(list.itemText(2), "third");
  EXPECT_EQ(list.currentIndex(), 1);
  FillDropDownList(&list, "only\r\n", -1);
  EXPECT_EQ(list.count(), 1);
  EXPECT_EQ(list.currentIndex(), -1);
  EXPECT_TRUE(list.currentText().isEmpty());
  FillDropDownList(&list, "", 0);
  EXPECT_EQ(list.count(), 0);
}

TEST(CameraWindow, MotionLightFollowsEveryAnalysedFrame) {
  test::TRegistryHome registry;
  TFrmWebcam window(nullptr);
  EXPECT_EQ(window.mmoMotionGrid->toPlainText(), "motion detection");
  const QColor before = window.shpMotionDetected->Fill();
  bool captureFrame = false;
  window.Engine().Events.OnMotionDetected(nullptr, 0.5, 1, 2, QImage(), 1, 0, 0, captureFrame);
  EXPECT_EQ(window.shpMotionDetected->Fill(), QColor(0x00, 0xFF, 0x00));
  window.Engine().Events.OnMotionNotDetected(nullptr, QImage(), 2, 0, 0, captureFrame);
  EXPECT_EQ(window.shpMotionDetected->Fill(), QColor(0x00, 0x80, 0x00));
  EXPECT_NE(before, window.shpMotionDetected->Fill());
  EXPECT_FALSE(captureFrame);  // left as the engine passed it
  // No analysis yet: ten rows of ten empty cells, and no empty line after them.
  EXPECT_EQ(window.mmoMotionGrid->toPlainText(),
            QString(". ").repeated(10).append('\n').repeated(10).chopped(1));
}

// Rows of memo whose whole text lies inside its viewport, as the memo is scrolled now.
int WholeRowsShown(QPlainTextEdit* memo) {
  const QRect visible = memo->viewport()->rect();
  int shown = 0;
  for (QTextBlock row = memo->document()->begin(); row.isValid(); row = row.next()) {
    if (row.text().isEmpty()) continue;
    QTextCursor end(row);
    end.movePosition(QTextCursor::EndOfBlock);
    shown += visible.contains(memo->cursorRect(QTextCursor(row)).topLeft()) &&
             visible.contains(memo->cursorRect(end).bottomRight());
  }
  return shown;
}

// The operator may wheel over the grid or click into it and press keys between two frames.
TEST(CameraWindow, TheMotionGridKeepsAllTenRowsInView) {
  test::TRegistryHome registry;
  TFrmWebcam window(nullptr);
  window.show();
  bool captureFrame = false;
  window.Engine().Events.OnMotionNotDetected(nullptr, QImage(), 1, 0, 0, captureFrame);
  QPlainTextEdit* memo = window.mmoMotionGrid;
  EXPECT_EQ(WholeRowsShown(memo), 10);
  const QPointF inside(10, 10);
  QWheelEvent wheel(inside, memo->viewport()->mapToGlobal(inside), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(memo->viewport(), &wheel);
  EXPECT_EQ(WholeRowsShown(memo), 10) << "after the wheel";
  QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(WholeRowsShown(memo), 10) << "after Ctrl+End";
}

// The grid is set at every frame: rows are replaced in place, and what shows is exactly the
// newest text, whatever the memo held before, with nothing piling up for undo.
TEST(CameraWindow, TheGridShowsExactlyTheNewestTextAfterEveryChange) {
  QPlainTextEdit memo("motion detection");
  const QString empty = QString(". ").repeated(3).append('\n').repeated(3).chopped(1);
  const struct {
    const char* what;
    QString text;
    bool changes;
  } steps[] = {
      {"first grid over the design text", empty, true},
      {"the same grid again", empty, false},
      {"one row changes", ". 4 . \n. . . \n. . . ", true},
      {"two other rows change", ". . . \n. . 9 \n1 . . ", true},
      {"a row grows longer", ". . . \n. . 9 9 9 \n1 . . ", true},
      {"fewer rows", ". . . \n. . . ", true},
      {"more rows", empty + "\n. . . ", true},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(SetChangedLines(memo, step.text), step.changes) << step.what;
    EXPECT_EQ(memo.toPlainText(), step.text) << step.what;
    EXPECT_FALSE(memo.document()->isUndoAvailable()) << step.what;
  }
}

// A machine whose fixed font has taller lines than the 11 pixels the grid was drawn for.
TEST(CameraWindow, LinesFitIntoAMemoWhoseFontIsTooTall) {
  QPlainTextEdit memo;
  memo.setGeometry(0, 0, 121, 115);
  memo.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memo.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memo.document()->setDocumentMargin(1);
  QFont tall = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  tall.setPixelSize(16);
  memo.setFont(tall);
  FitTextInto(&memo, 10, 20);
  EXPECT_LT(memo.font().pixelSize(), 16);
  memo.setPlainText(QString(". ").repeated(10).append('\n').repeated(10).chopped(1));
  memo.show();
  EXPECT_EQ(WholeRowsShown(&memo), 10);
  // A font that fits keeps its size: the one just chosen, whatever the machine's fonts made it.
  const int fitting = memo.font().pixelSize();
  FitTextInto(&memo, 10, 20);
  EXPECT_EQ(memo.font().pixelSize(), fitting);
  EXPECT_EQ(WholeRowsShown(&memo), 10);
}

TEST(CameraWindow, AMovingPictureLightsTheCircleAndShowsWhereItMoved) {
  test::TRegistryHome registry;
  test::TScopedEnv devices{"KORVANA_TEST_DEVICES", "ball"};
  TFrmWebcam window(nullptr);
  window.Engine().SetMotionDetector_Enabled(true);
  window.Engine().SetVideoDevice(0);
  ASSERT_TRUE(window.Engine().StartPreview());
  const QColor lime(0x00, 0xFF, 0x00);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.shpMotionDetected->Fill() == lime; }, 10000));
  // The panel paints the moving picture: two grabs some frames apart differ and are not black.
  const QImage first = window.CaptureGrabber->grab().toImage();
  QTest::qWait(300);
  const QImage later = window.CaptureGrabber->grab().toImage();
  EXPECT_NE(first, later);
  int lit = 0;  // the ball: white on black
  for (int y = 0; y < later.height(); ++y) {
    for (int x = 0; x < later.width(); ++x) lit += qGray(later.pixel(x, y)) > 128;
  }
  EXPECT_GT(lit, 20);
  const QStringList rows = window.mmoMotionGrid->toPlainText().split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(rows.size(), 10);
  EXPECT_TRUE(rows.join("").contains(QRegularExpression("[0-9]"))) << rows.join('|').toStdString();
  window.Engine().StopPreview();
}

TEST(CameraWindow, CodecOptionsOpensTheCompressorsSettings) {
  test::TRegistryHome registry;
  TFrmWebcam window(nullptr);
  window.show();
  QString title;
  QTimer::singleShot(0, [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog) return;
    title = dialog->windowTitle();
    dialog->close();
  });
  window.bCodecOpt->click();
  EXPECT_EQ(title, "libav MPEG-4 part 2 encoder");
}

TEST(CameraWindow, EngineLinesReachTheMemoWithTheCaption) {
  test::TRegistryHome registry;
  QStringList memo;
  TFrmWebcam window([&](const QString& line) { memo << line; });
  window.setWindowTitle("Camera 1");
  window.Engine().StopRecording();
  EXPECT_EQ(memo, QStringList{"Camera 1: not recording, invoke StartRecording first."});
}

// A recording stopped by a full disk or a lost camera leaves one line each in the memo and
// the log file, with the camera's caption.
TEST(CameraWindow, StopsNobodyAskedForAreReportedWithTheCaption) {
  test::TRegistryHome registry;
  test::TScopedEnv devices{"KORVANA_TEST_DEVICES", "ball"};
  test::TTempHome storage;
  QStringList memo, file;
  TFrmWebcam window([&](const QString& line) { memo << line; });
  window.SetFileLog([&](const QString& line) { file << line; });
  window.setWindowTitle("Camera 2");
  TCaptureEngine& engine = window.Engine();
  engine.SetStoragePath(storage.Path());
  engine.SetVideoDevice(0);
  test::TAdjustableDisk disk;
  engine.SetDiskProbe(disk.Probe());
  engine.SetStorageCheckIntervals(50, 60000);
  window.StartRecording1->click();
  ASSERT_EQ(engine.CurrentState(), cs_Recording);
  memo.clear();
  *disk.Free = 1'000'000;
  ASSERT_TRUE(QTest::qWaitFor([&] { return !file.isEmpty(); }, 10000));
  const QString diskFull =
      "Camera 2: disk full, recording stopped; it starts again when the drive has room";
  EXPECT_EQ(file, QStringList{diskFull});
  EXPECT_EQ(memo.filter("disk full"), QStringList{diskFull}) << memo.join('|').toStdString();

  *disk.Free = 1LL << 40;
  engine.StopRecording();  // ends the wait
  window.StartPreview1->click();
  ASSERT_EQ(engine.CurrentState(), cs_Preview);
  memo.clear();
  file.clear();
  test::UnplugCamera(engine);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !file.isEmpty(); }, 10000));
  EXPECT_EQ(file, QStringList{"Camera 2: video device lost, camera stopped; it starts again when "
                              "the device is back"});
  EXPECT_EQ(memo, file);
}

}  // namespace
}  // namespace korvana
