#include <gst/gst.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>
#include <atomic>
#include <memory>

#include "avi_playback.h"
#include "capture/devices/sync_manager.h"
#include "capture/recording/avi_header.h"
#include "capture/recording/avi_repair.h"
#include "engine_fixture.h"
#include "recorded_frames.h"
#include "support/small_drive.h"
#include "support/unplug_camera.h"

namespace korvana {
namespace {

using test::PlayedFrames;
using test::TRecordingEngine;
using test::TAdjustableDisk;
using test::UnplugCamera;

// A camera window's recording set-up on the synthetic "ball" camera, into a fresh folder.
class Recording : public test::EngineFixture {
 protected:
  void SetUp() override {
    Engine().SetStoragePath(Folder.Path());
    Engine().SetAutoFilePrefix("CAM_");
    Engine().SetAutoFileName(fn_DateTime);
    Engine().SetMotionDetector_Enabled(true);
    Engine().SetRecordingOnMotion_Enabled(true);
    Engine().SetMotionDetector_Grid(QString("0000000000 ").repeated(10));  // the gates are ours
    Engine().SetCompressionMode(cm_CompressOnTheFly);
    Engine().SetVideoDevice(0);
  }
  TCaptureEngine& Engine() { return Grabber.Engine; }
  void WaitForFrames(int count) {
    const int target = Engine().FramesNotified() + count;
    ASSERT_TRUE(QTest::qWaitFor([&] { return Engine().FramesNotified() >= target; }, 10000));
  }
  QStringList Files() const { return QDir(Folder.Path()).entryList(QDir::Files); }

  test::TTempHome Folder;
  TRecordingEngine Grabber;
};

TEST_F(Recording, FramesLetThroughTheGatesBecomeAFinishedAviFile) {
  ASSERT_TRUE(Engine().StartRecording());
  ASSERT_EQ(Engine().CurrentState(), cs_Recording);
  WaitForFrames(5);  // held: the file stays empty
  Engine().ResumeRecording();
  QTest::qWait(2000);
  Engine().StopRecording();
  EXPECT_EQ(Engine().CurrentState(), cs_Down);

  const QStringList files = Files();
  ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
  EXPECT_TRUE(QRegularExpression(R"(^CAM_\d{6}_\d{6}_\d{3}\.avi$)").match(files[0]).hasMatch())
      << files[0].toStdString();
  TAviHeader header;
  ASSERT_TRUE(header.Open(Folder.File(files[0])));
  EXPECT_TRUE(header.HasIndex());
  EXPECT_EQ(header.Width(), 320);
  EXPECT_EQ(header.Height(), 240);
  const int frames = int(header.FrameCount());
  // About two seconds at 25 frames per second were let through.
  EXPECT_GT(frames, 30);
  EXPECT_LT(frames, 70);
  EXPECT_NEAR(double(header.Duration()) / 1e7, frames / 25.0, 0.1);
  header.Close();
  EXPECT_EQ(PlayedFrames(Folder.File(files[0])), frames);
}

TEST_F(Recording, ARecordingStoppedWhileHeldLeavesNoFile) {
  ASSERT_TRUE(Engine().StartRecording());
  WaitForFrames(5);
  Engine().StopRecording();
  EXPECT_EQ(Engine().CurrentState(), cs_Down);
  EXPECT_TRUE(Files().isEmpty()) << Files().join(' ').toStdString();
}

TEST_F(Recording, AFullDiskRefusesTheStart) {
  int diskFull = 0;
  Engine().Events.OnDiskFull = [&](QObject*) { ++diskFull; };
  Engine().SetDiskProbe([](const QString&) {
    TDiskInfo disk;
    disk.Valid = true;
    disk.BytesAvailable = 24'999'999;
    return disk;
  });
  EXPECT_TRUE(Engine().StartRecording());  // accepted; the build then refuses
  EXPECT_EQ(Engine().CurrentState(), cs_Down);
  EXPECT_EQ(diskFull, 1);
  EXPECT_TRUE(Grabber.Messages().contains("disk full."));
  EXPECT_TRUE(Grabber.Messages().contains("failed to start recording"));
  EXPECT_TRUE(Files().isEmpty());
}

// A full disk is no reason to doubt the compressor.
TEST_F(Recording, ADriveTooSmallToStartSaysDiskFullAndNothingAboutTheCompressor) {
  test::TSmallDrive drive(64 * 1024);
  if (!drive.Mounted())
    std::cout << "[ note     ] no tmpfs here: the disk probe is told the size\n";
  Engine().SetStoragePath(drive.Path());
  if (TDiskProbe probe = drive.Probe()) Engine().SetDiskProbe(probe);
  int diskFull = 0;
  Engine().Events.OnDiskFull = [&](QObject*) { ++diskFull; };
  EXPECT_TRUE(Engine().StartRecording());
  EXPECT_EQ(Engine().CurrentState(), cs_Down);
  EXPECT_EQ(diskFull, 1);
  const QStringList lines = Grabber.Messages();
  const qsizetype full = lines.indexOf("disk full.");
  ASSERT_GE(full, 0) << lines.join('|').toStdString();
  EXPECT_TRUE(lines.mid(full).contains("failed to start recording"));
  EXPECT_FALSE(lines.mid(full).contains("compressor possibly not suitable"))
      << lines.join('|').toStdString();
}

// A start that fails before the compressor is tried says why, and nothing about the compressor
// or a full disk.
TEST_F(Recording, AFolderThatCannotHoldTheFileFailsTheStartWithItsReason) {
  Folder.Write("blocked", "a file where the folder should be");
  struct TCase {
    QString Path;
    QString Line;  // the start of the line that says why
  };
  const TCase cases[] = {
      {Folder.File("blocked/cams"), "failed to create file: "},
      {"/proc/korvana-cams", "StoragePath= /proc/korvana-cams/\r\nthis folder cannot hold files"},
  };
  for (const TCase& c : cases) {
    if (c.Path.startsWith("/proc") && !QFileInfo::exists("/proc/self")) continue;
    Grabber.Lines.clear();
    int diskFull = 0;
    Engine().Events.OnDiskFull = [&](QObject*) { ++diskFull; };
    Engine().SetStoragePath(c.Path);
    EXPECT_TRUE(Engine().StartRecording());
    EXPECT_EQ(Engine().CurrentState(), cs_Down);
    const QStringList lines = Grabber.Messages();
    const std::string all = lines.join('|').toStdString();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString& line) {
      return line.startsWith(c.Line);
    })) << all;
    EXPECT_TRUE(lines.contains("failed to start recording")) << all;
    EXPECT_FALSE(lines.contains("compressor possibly not suitable")) << all;
    EXPECT_FALSE(lines.contains("disk full.")) << all;
    EXPECT_EQ(diskFull, 0) << all;
  }
}

TEST_F(Recording, TwoRecordingsInARowGiveTwoValidFiles) {
  for (int run = 0; run < 2; ++run) {
    ASSERT_TRUE(Engine().StartRecording());
    WaitForFrames(3);
    Engine().ResumeRecording();
    WaitForFrames(10);
    Engine().StopRecording();
  }
  const QStringList files = Files();
  ASSERT_EQ(files.size(), 2);
  for (const QString& file : files) EXPECT_GT(PlayedFrames(Folder.File(file)), 0) << file.toStdString();
}

// A running recording goes on in a new file: by Split Record, or by a pause that makes a new
// file (the file then waits, held, for the resume). The camera and the encoder run on through
// the switch. x264 by default looks 40 frames ahead: the key frame the split asks for comes late.
struct TSwitchCase {
  const char* Name;
  bool ByPause;
  const char* Compressor;  // null: the default one
};
void PrintTo(const TSwitchCase& switchCase, std::ostream* out) { *out << switchCase.Name; }

class RecordingSwitch : public Recording, public ::testing::WithParamInterface<TSwitchCase> {};

TEST_P(RecordingSwitch, LosesAndDoublesNoFrame) {
  if (const char* name = GetParam().Compressor) {
    const int compressor = int(Engine().VideoCompressors().split("\r\n").indexOf(name));
    if (compressor < 0) GTEST_SKIP() << "no " << name << " on this machine";
    Engine().SetVideoCompressor(compressor);
  }
  if (GetParam().ByPause) Engine().SetRecordingPauseCreatesNewFile(true);
  ASSERT_TRUE(Engine().StartRecording());
  test::TRecordedFrames recorded;
  ASSERT_TRUE(recorded.Watch(Engine().GraphPipeline()));
  WaitForFrames(3);
  Engine().ResumeRecording();
  WaitForFrames(15);
  if (GetParam().ByPause) {
    Engine().PauseRecording();
    WaitForFrames(10);
    EXPECT_FALSE(Engine().RecordingStarted());  // held on the new file
    Engine().ResumeRecording();
  } else {
    ASSERT_TRUE(Engine().RecordToNewFileNow("", false));
  }
  EXPECT_EQ(Engine().CurrentState(), cs_Recording);
  WaitForFrames(15);
  Engine().StopRecording();
  const QStringList files = Files();
  ASSERT_EQ(files.size(), 2) << files.join(' ').toStdString();
  test::ExpectFramesInFiles({Folder.File(files[0]), Folder.File(files[1])}, recorded);
  // A split cuts between two camera frames; a pause leaves out the frames it lasted.
  if (!GetParam().ByPause) EXPECT_TRUE(recorded.Consecutive());
}

INSTANTIATE_TEST_SUITE_P(Switches, RecordingSwitch,
                         ::testing::Values(TSwitchCase{"Split", false, nullptr},
                                           TSwitchCase{"Pause", true, nullptr},
                                           TSwitchCase{"SplitH264", false, "x264 H.264 Encoder"}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Recording, ASplitIsRefusedWhileNotRecording) {
  EXPECT_FALSE(Engine().RecordToNewFileNow("", false));
  EXPECT_EQ(Grabber.Messages().last(), "not recording, invoke StartRecording first.");
}

// A stop right after a split: no header-only file that no player can open is left behind. The
// new file, if any, holds what came before the stop (at least the frame the split held).
TEST_F(Recording, AStopRightAfterASplitLeavesNoEmptyFile) {
  ASSERT_TRUE(Engine().StartRecording());
  WaitForFrames(3);
  Engine().ResumeRecording();
  WaitForFrames(15);
  ASSERT_TRUE(Engine().RecordToNewFileNow("", false));
  Engine().StopRecording();
  const QStringList files = Files();
  ASSERT_GE(files.size(), 1);
  ASSERT_LE(files.size(), 2) << files.join(' ').toStdString();
  EXPECT_GT(PlayedFrames(Folder.File(files[0])), 5);
  for (const QString& file : files) EXPECT_GT(PlayedFrames(Folder.File(file)), 0) << file.toStdString();
}

TEST_F(Recording, ASplitOntoAFullDiskNamesTheFileItCouldNotCreate) {
  test::TSmallDrive drive(32 << 20);  // room to start: more than 25,000,000 bytes
  Engine().SetStoragePath(drive.Path());
  if (TDiskProbe probe = drive.Probe()) Engine().SetDiskProbe(probe);
  ASSERT_TRUE(Engine().StartRecording());
  ASSERT_EQ(Engine().CurrentState(), cs_Recording) << Grabber.Messages().join('|').toStdString();
  WaitForFrames(3);
  Engine().ResumeRecording();
  WaitForFrames(15);
  ASSERT_TRUE(drive.Fill(12 << 20));  // now less than 25,000,000 bytes are left
  Grabber.Lines.clear();
  ASSERT_TRUE(Engine().RecordToNewFileNow("", false));
  const QStringList lines = Grabber.Messages();
  EXPECT_TRUE(lines.contains("disk full.")) << lines.join('|').toStdString();
  const QRegularExpression named("^failed to create " + QRegularExpression::escape(drive.Path()) +
                                 R"(/CAM_\d{6}_\d{6}_\d{3}(_\d+)?\.avi$)");
  EXPECT_EQ(lines.filter(named).size(), 1) << lines.join('|').toStdString();
  // The file written up to the switch is finished.
  const QStringList recorded = QDir(drive.Path()).entryList({"CAM_*.avi"}, QDir::Files);
  ASSERT_EQ(recorded.size(), 1) << recorded.join(' ').toStdString();
  EXPECT_GT(PlayedFrames(drive.Path() + '/' + recorded[0]), 5);
}

// The four-character code of the video stream as the file's "strh" header holds it.
QString StreamHandler(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray head = file.read(4096);
  const qsizetype strh = head.indexOf("strh");
  if (strh < 0) return {};
  const QByteArray code = head.mid(strh + 12, 4);
  return code == QByteArray(4, '\0') ? QString("other") : QString::fromLatin1(code);
}

const QString kSubtypeOverridden =
    "(the subtype has been overridden because frame grabber is used on the recording stream, it "
    "must be set to \"fg_Disabled\" or \"fg_PreviewStream\" to record in the desired video "
    "subtype)";

// The default compressor, and two more of other kinds when this machine has them.
TEST_F(Recording, TheStartNamesTheRecordingSubtypeTheFileGets) {
  const QStringList compressors = Engine().VideoCompressors().split("\r\n", Qt::SkipEmptyParts);
  QList<int> tried{0};
  for (const char* kind : {"JPEG", "H.264"}) {
    const qsizetype found = compressors.indexOf(QRegularExpression(QString(".*%1.*").arg(kind)));
    if (found > 0) tried << int(found);
  }
  for (int compressor : tried) {
    SCOPED_TRACE(compressors.value(compressor).toStdString());
    Engine().SetVideoCompressor(compressor);
    Grabber.Lines.clear();
    const QStringList before = Files();
    ASSERT_TRUE(Engine().StartRecording());
    WaitForFrames(3);
    Engine().ResumeRecording();
    WaitForFrames(10);
    Engine().StopRecording();
    QStringList made = Files();
    for (const QString& file : before) made.removeAll(file);
    ASSERT_EQ(made.size(), 1);
    const QString code = StreamHandler(Folder.File(made[0]));
    std::cout << "[ subtype  ] " << compressors.value(compressor).toStdString() << ": "
              << code.toStdString() << "\n";
    const QStringList lines = Grabber.Messages();
    const qsizetype subtype = lines.indexOf("recording subtype: " + code);
    ASSERT_GE(subtype, 1) << code.toStdString() << " in the file; "
                          << lines.join('|').toStdString();
    EXPECT_TRUE(lines[subtype - 1].startsWith("The frame grabber requires CPU"));
    EXPECT_EQ(lines.value(subtype + 1), kSubtypeOverridden);
    // At the camera's default size no rule asks for a particular capture subtype.
    EXPECT_TRUE(lines.filter(QRegularExpression("^selected subtype: ")).isEmpty());
  }
}

// "ball/YUY2" offers YUY2 only, as a USB camera does; above 640x480 the capture asks for YUY2.
TEST_F(Recording, ASubtypeChosenForTheSizeIsNamedBeforeTheRecordingSubtype) {
  const test::TScopedEnv usb("KORVANA_TEST_DEVICES", "ball,smpte,ball/YUY2");
  TSyncManager::Instance().RebuildCaptureDeviceLists();
  const int device =
      Engine().VideoDevices().split("\r\n").indexOf("Korvana test camera (ball, YUY2)");
  ASSERT_GE(device, 0) << Engine().VideoDevices().toStdString();
  Engine().SetVideoDevice(device);
  const int size = Engine().VideoSizes().split("\r\n").indexOf("1280x720");
  ASSERT_GT(size, 0) << Engine().VideoSizes().toStdString();
  Engine().SetVideoSize(size);
  ASSERT_TRUE(Engine().StartRecording());
  Engine().StopRecording();
  const QStringList lines = Grabber.Messages();
  const qsizetype selected = lines.indexOf("selected subtype: YUY2");
  ASSERT_GE(selected, 0) << lines.join('|').toStdString();
  EXPECT_TRUE(lines.value(selected + 1).startsWith("recording subtype: "));
}

// The synthetic cameras now attached, announced as the device monitor announces a change.
void Plugged(const char* devices) {
  qputenv("KORVANA_TEST_DEVICES", devices);
  TSyncManager::Instance().NotifyDeviceChange();
  QCoreApplication::processEvents();
}

// A camera unplugged during a recording and plugged in again: the device list follows it
// through the same device-change path the device monitor takes, and the recording comes back
// in a new file; a stop in between ends the wait.
TEST_F(Recording, ACameraPluggedInAgainRecordsAgainInANewFile) {
  ASSERT_TRUE(Engine().StartRecording());
  WaitForFrames(3);
  Engine().ResumeRecording();
  WaitForFrames(15);
  Plugged("smpte");  // the ball camera is gone from the list
  UnplugCamera(Engine());
  ASSERT_TRUE(QTest::qWaitFor([&] { return Engine().CurrentState() == cs_Down; }, 10000));
  EXPECT_TRUE(Engine().WaitsForDeviceToReturn());
  QTest::qWait(200);
  EXPECT_EQ(Engine().CurrentState(), cs_Down);  // not back yet
  Plugged("ball,smpte");
  ASSERT_TRUE(QTest::qWaitFor([&] { return Engine().CurrentState() == cs_Recording; }, 10000));
  EXPECT_TRUE(Grabber.Messages().contains("video device back: recording starts anew"));
  EXPECT_FALSE(Engine().WaitsForDeviceToReturn());
  WaitForFrames(3);
  Engine().ResumeRecording();
  WaitForFrames(15);

  Plugged("smpte");
  UnplugCamera(Engine());
  ASSERT_TRUE(QTest::qWaitFor([&] { return Engine().CurrentState() == cs_Down; }, 10000));
  Engine().StopRecording();  // stopped on purpose: stays down
  EXPECT_FALSE(Engine().WaitsForDeviceToReturn());
  Plugged("ball,smpte");
  QTest::qWait(300);
  EXPECT_EQ(Engine().CurrentState(), cs_Down);
  const QStringList files = Files();
  ASSERT_EQ(files.size(), 2) << files.join(' ').toStdString();
  for (const QString& file : files) {
    EXPECT_GT(PlayedFrames(Folder.File(file)), 5) << file.toStdString();
  }
}

TEST_F(Recording, ACameraPluggedInAgain3SecondsLaterShowsItsPreviewAgain) {
  ASSERT_TRUE(Engine().StartPreview());
  WaitForFrames(5);
  Plugged("smpte");
  UnplugCamera(Engine());
  ASSERT_TRUE(QTest::qWaitFor([&] { return Engine().CurrentState() == cs_Down; }, 10000));
  EXPECT_TRUE(Engine().WaitsForDeviceToReturn());
  QTest::qWait(3000);
  EXPECT_EQ(Engine().CurrentState(), cs_Down);
  Plugged("ball,smpte");
  ASSERT_TRUE(QTest::qWaitFor([&] { return Engine().CurrentState() == cs_Preview; }, 10000));
  EXPECT_TRUE(Grabber.Messages().contains("video device back: preview starts anew"));
  WaitForFrames(5);
  Engine().StopPreview();
  EXPECT_TRUE(Files().isEmpty());
}

TEST_F(Recording, ACameraLostDuringARecordingKeepsAFinishedFile) {
  int lost = 0;
  QStringList completed;
  Engine().Events.OnDeviceLost = [&](QObject*) { ++lost; };
  Engine().Events.OnRecordingCompleted = [&](QObject*, const QString& file, bool) { completed << file; };
  ASSERT_TRUE(Engine().StartRecording());
  WaitForFrames(3);
  Engine().ResumeRecording();
  WaitForFrames(15);
  UnplugCamera(Engine());
  ASSERT_TRUE(QTest::qWaitFor([&] { return Engine().CurrentState() == cs_Down; }, 10000));
  EXPECT_EQ(lost, 1);
  const QStringList files = Files();
  ASSERT_EQ(files.size(), 1);
  EXPECT_EQ(completed, QStringList{Folder.File(files[0])});
  EXPECT_GT(PlayedFrames(Folder.File(files[0])), 10);
}

// H.263 takes only its five picture sizes (176x144, 352x288, ...); the camera sends 320x240.
TEST_F(Recording, ACompressorThatCannotTakeTheVideoFailsTheRecordingWithoutAFile) {
  const QStringList compressors = Engine().VideoCompressors().split("\r\n", Qt::SkipEmptyParts);
  const int h263 = compressors.indexOf("libav H.263 / H.263-1996 encoder");
  if (h263 < 0) GTEST_SKIP() << "no H.263 encoder on this machine";
  Engine().SetVideoCompressor(h263);
  int lost = 0;
  Engine().Events.OnDeviceLost = [&](QObject*) { ++lost; };
  Engine().StartRecording();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Engine().CurrentState() == cs_Down; }, 10000));
  EXPECT_EQ(lost, 0);
  EXPECT_TRUE(Files().isEmpty()) << Files().join(' ').toStdString();
  const QStringList lines = Grabber.Messages();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
    return line.contains("video compressor not suitable") || line == "failed to start recording";
  })) << lines.join('|').toStdString();
}

// A write error while the disk is nearly full is a full disk, not a lost camera.
TEST_F(Recording, AWriteErrorWithTooLittleSpaceStopsAsDiskFullAndKeepsTheFile) {
  int diskFull = 0, lost = 0;
  Engine().Events.OnDiskFull = [&](QObject*) { ++diskFull; };
  Engine().Events.OnDeviceLost = [&](QObject*) { ++lost; };
  ASSERT_TRUE(Engine().StartRecording());
  WaitForFrames(3);
  Engine().ResumeRecording();
  WaitForFrames(15);
  Engine().SetDiskProbe([](const QString&) {
    TDiskInfo disk;
    disk.Valid = true;
    disk.BytesAvailable = 1'000'000;
    return disk;
  });
  GstElement* writer = gst_bin_get_by_name(GST_BIN(Engine().GraphPipeline()), "Writer");
  ASSERT_NE(writer, nullptr);
  GError* error = g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_WRITE, "write failed");
  gst_element_post_message(writer, gst_message_new_error(GST_OBJECT(writer), error, "short write"));
  g_error_free(error);
  gst_object_unref(writer);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Engine().CurrentState() == cs_Down; }, 10000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return diskFull == 1; }, 5000));  // the event is posted
  EXPECT_EQ(lost, 0);
  const QStringList files = Files();
  ASSERT_EQ(files.size(), 1);
  EXPECT_GT(PlayedFrames(Folder.File(files[0])), 10);
}

TEST_F(Recording, ADriveRunningFullStopsWithAFinishedFileAndRecordsAgainWhenThereIsRoom) {
  TAdjustableDisk disk;
  Engine().SetDiskProbe(disk.Probe());
  Engine().SetStorageCheckIntervals(50, 200);
  int diskFull = 0, lost = 0;
  Engine().Events.OnDiskFull = [&](QObject*) { ++diskFull; };
  Engine().Events.OnDeviceLost = [&](QObject*) { ++lost; };
  ASSERT_TRUE(Engine().StartRecording());
  WaitForFrames(3);
  Engine().ResumeRecording();
  WaitForFrames(20);
  *disk.Free = 1'000'000;
  ASSERT_TRUE(QTest::qWaitFor([&] { return Engine().CurrentState() == cs_Down; }, 10000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return diskFull == 1; }, 5000));
  EXPECT_EQ(lost, 0);
  EXPECT_TRUE(Engine().WaitsForRoomToRecord());
  const QStringList first = Files();
  ASSERT_EQ(first.size(), 1);
  TAviHeader header;
  ASSERT_TRUE(header.Open(Folder.File(first[0])));
  EXPECT_TRUE(header.HasIndex());  // stopped while the muxer still had room to finish
  const int frames = int(header.FrameCount());
  header.Close();
  EXPECT_GT(frames, 15);
  EXPECT_EQ(PlayedFrames(Folder.File(first[0])), frames);

  QTest::qWait(500);  // still full: no start
  EXPECT_EQ(Engine().CurrentState(), cs_Down);
  *disk.Free = 1LL << 40;
  ASSERT_TRUE(QTest::qWaitFor([&] { return Engine().CurrentState() == cs_Recording; }, 5000));
  EXPECT_FALSE(Engine().WaitsForRoomToRecord());
  EXPECT_TRUE(
      Grabber.Messages().contains("room on the storage drive again: recording starts anew"));
  WaitForFrames(3);
  Engine().ResumeRecording();  // held on motion as any start
  WaitForFrames(10);
  Engine().StopRecording();
  const QStringList files = Files();
  ASSERT_EQ(files.size(), 2) << files.join(' ').toStdString();
  for (const QString& file : files)
    EXPECT_GT(PlayedFrames(Folder.File(file)), 5) << file.toStdString();
}

TEST_F(Recording, AStopCommandEndsTheWaitForRoom) {
  TAdjustableDisk disk;
  Engine().SetDiskProbe(disk.Probe());
  Engine().SetStorageCheckIntervals(50, 50);
  ASSERT_TRUE(Engine().StartRecording());
  WaitForFrames(3);
  *disk.Free = 1'000'000;
  ASSERT_TRUE(QTest::qWaitFor([&] { return Engine().WaitsForRoomToRecord(); }, 10000));
  Engine().StopRecording();
  EXPECT_FALSE(Engine().WaitsForRoomToRecord());
  *disk.Free = 1LL << 40;
  QTest::qWait(300);
  EXPECT_EQ(Engine().CurrentState(), cs_Down);
}

TEST_F(Recording, AStorageFolderDeletedWhileRecordingIsMadeAgainForANewFile) {
  Engine().SetStoragePath(Folder.File("cams"));
  Engine().SetStorageCheckIntervals(50, 50);
  ASSERT_TRUE(Engine().StartRecording());
  WaitForFrames(3);
  Engine().ResumeRecording();
  WaitForFrames(10);
  ASSERT_TRUE(QDir(Folder.File("cams")).removeRecursively());
  ASSERT_TRUE(QTest::qWaitFor([&] { return QDir(Folder.File("cams")).exists(); }, 5000));
  WaitForFrames(15);
  EXPECT_EQ(Engine().CurrentState(), cs_Recording);
  Engine().StopRecording();
  const QStringList lines = Grabber.Messages();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
    return line.startsWith("recording file deleted: ") && line.endsWith(", going on in a new file");
  })) << lines.join('|').toStdString();
  const QStringList files = QDir(Folder.File("cams")).entryList(QDir::Files);
  ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
  EXPECT_GT(PlayedFrames(Folder.File("cams/" + files[0])), 10);
}

// A kill in the middle of a recording must not take more than about a second of it: what
// was recorded is in the file, not in a buffer of the process, while the recording runs.
TEST_F(Recording, RecordedFramesReachTheFileWhileTheRecordingRuns) {
  Engine().SetRecordingOnMotion_Enabled(false);  // recording from the first frame
  ASSERT_TRUE(Engine().StartRecording());
  WaitForFrames(75);  // three seconds of a camera that writes a few hundred bytes a frame
  const QStringList files = Files();
  ASSERT_EQ(files.size(), 1);
  const QString copy = Folder.File("copy.bin");
  ASSERT_TRUE(QFile::copy(Folder.File(files[0]), copy));  // as a kill would leave it
  Engine().StopRecording();
  ASSERT_TRUE(FinishCutAviFile(copy));
  TAviHeader header;
  ASSERT_TRUE(header.Open(copy));
  EXPECT_GE(header.FrameCount(), 50u);
}

// The muxer meets the full drive itself (the checks see room): the file written so far is
// mended and plays, and the stop counts as a full disk.
TEST_F(Recording, AWriteThatFindsTheDriveFullLeavesAPlayableFile) {
  test::TSmallDrive drive(32 << 10);
  if (!drive.Mounted()) GTEST_SKIP() << "this machine does not let the tests mount a file system";
  TAdjustableDisk disk;  // plenty, whatever the drive says
  Engine().SetDiskProbe(disk.Probe());
  Engine().SetStoragePath(drive.Path());
  Engine().SetRecordingOnMotion_Enabled(false);  // records until the drive is full
  int diskFull = 0;
  Engine().Events.OnDiskFull = [&](QObject*) { ++diskFull; };
  ASSERT_TRUE(Engine().StartRecording());
  ASSERT_TRUE(QTest::qWaitFor([&] { return Engine().CurrentState() == cs_Down; }, 60000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return diskFull == 1; }, 5000));
  const QStringList files = QDir(drive.Path()).entryList(QDir::Files);
  ASSERT_EQ(files.size(), 1);
  const QString file = drive.Path() + "/" + files[0];
  TAviHeader header;
  ASSERT_TRUE(header.Open(file));
  const int frames = int(header.FrameCount());
  header.Close();
  EXPECT_GT(frames, 5);
  EXPECT_EQ(PlayedFrames(file), frames);
}

}  // namespace
}  // namespace korvana
