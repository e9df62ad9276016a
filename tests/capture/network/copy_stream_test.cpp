// Recording a network camera's own MJPEG or H.264 stream: the file holds the frames the camera
// sent, and every file and every motion period begins at a key frame.
#include <QDir>
#include <QTest>

#include "avi_chunks.h"
#include "avi_playback.h"
#include "capture/devices/sync_manager.h"
#include "network_fixture.h"
#include "support/small_drive.h"

namespace korvana {
namespace {

using test::TStreamServer;
using TKind = TStreamServer::TKind;

// The NAL units of an Annex B access unit that carry the picture (slices), without start codes.
std::vector<QByteArray> Slices(const QByteArray& au) {
  std::vector<QByteArray> slices;
  qsizetype at = au.indexOf(QByteArray("\0\0\1", 3));
  while (at >= 0) {
    const qsizetype begin = at + 3;
    qsizetype next = au.indexOf(QByteArray("\0\0\1", 3), begin);
    qsizetype end = next < 0 ? au.size() : next;
    while (end > begin && au[end - 1] == '\0') --end;  // a four-byte start code's zero
    const int type = begin < au.size() ? au[begin] & 0x1f : 0;
    if (type == 1 || type == 5) slices.push_back(au.mid(begin, end - begin));
    at = next;
  }
  return slices;
}

bool IsKeyFrame(const QByteArray& au) {
  const std::vector<QByteArray> slices = Slices(au);
  return !slices.empty() && (slices.front()[0] & 0x1f) == 5;
}

// Where each recorded frame was in what the camera sent: -1 for a frame it never sent. The
// frames are looked for in order, so a frame recorded twice or out of order shows too.
std::vector<int> SentIndexes(const std::vector<QByteArray>& recorded,
                             const std::vector<QByteArray>& sent, bool h264) {
  std::vector<int> indexes;
  size_t from = 0;
  for (const QByteArray& frame : recorded) {
    int found = -1;
    for (size_t i = from; i < sent.size() && found < 0; ++i) {
      if (h264 ? Slices(sent[i]) == Slices(frame) : sent[i] == frame) found = int(i);
    }
    indexes.push_back(found);
    if (found >= 0) from = size_t(found) + 1;
  }
  return indexes;
}

class CopyStream : public test::NetworkFixture {
 protected:
  void SetUp() override {
    NetworkFixture::SetUp();
    Engine().SetRecordingCopyStream(true);
  }
  bool StartCamera(TKind kind, const QString& codec) {
    QStringList options{"--dump", Folder.filePath("sent.dump")};
    if (kind == TKind::Rtsp) options << "--codec" << codec;
    if (!Server.Start(kind, 0, {}, {}, options)) return false;
    Engine().SetNetworkCamera(Server.Url(), {}, {});
    return Engine().StartRecording() && WaitForFrames(5);
  }
  int SentSoFar() const { return int(test::ReadFrameDump(Folder.filePath("sent.dump")).size()); }
  QString OnlyFile() const {
    const QStringList files = QDir(Folder.path()).entryList({"*.avi"}, QDir::Files);
    return files.size() == 1 ? Folder.filePath(files.first()) : QString();
  }
};

struct TCopyCase {
  TKind Kind;
  const char* Codec;
  const char* FourCC;
};

class CopyStreamOf : public CopyStream, public ::testing::WithParamInterface<TCopyCase> {};

// A held recording opened by hand: the file holds the camera's own frames, one after the other
// as sent, beginning at a key frame, and plays to its end.
TEST_P(CopyStreamOf, TheFileHoldsTheFramesTheCameraSent) {
  const TCopyCase& c = GetParam();
  const bool h264 = QByteArray(c.Codec) == "h264";
  ASSERT_TRUE(StartCamera(c.Kind, c.Codec)) << Lines().toStdString();
  Engine().ResumeRecording();
  ASSERT_TRUE(WaitForFrames(60));
  Engine().StopRecording();

  EXPECT_TRUE(Lines().contains("the camera's own stream is recorded: no text overlay in the file"))
      << Lines().toStdString();
  const QString file = OnlyFile();
  ASSERT_FALSE(file.isEmpty()) << Lines().toStdString();
  const test::TAviChunks chunks = test::ReadAviChunks(file);
  EXPECT_EQ(chunks.FourCC, QByteArray(c.FourCC));
  ASSERT_GE(chunks.Frames.size(), 40u);
  const std::vector<QByteArray> sent = test::ReadFrameDump(Folder.filePath("sent.dump"));
  const std::vector<int> at = SentIndexes(chunks.Frames, sent, h264);
  for (size_t i = 0; i < at.size(); ++i) {
    ASSERT_GE(at[i], 0) << "frame " << i << " was never sent";
    if (i > 0)
      EXPECT_EQ(at[i], at[i - 1] + 1) << "frame " << i << " does not follow the one before";
  }
  if (h264) EXPECT_TRUE(IsKeyFrame(chunks.Frames.front()));
  EXPECT_EQ(test::PlayedFrames(file), int(chunks.Frames.size()));
  EXPECT_EQ(test::FfmpegDecodedFrames(file), int(chunks.Frames.size()));
}

INSTANTIATE_TEST_SUITE_P(Cameras, CopyStreamOf,
                         ::testing::Values(TCopyCase{TKind::Http, "mjpeg", "MJPG"},
                                           TCopyCase{TKind::Rtsp, "h264", "H264"}),
                         [](const auto& info) { return std::string(info.param.Codec); });

// H.264 with a key frame every two seconds, paused and resumed by hand: after the pause the file
// goes on at a key frame at or before the first frame that came after the resume, with the time
// asked for before it, and repeats no frame.
class CopyStreamPause : public CopyStream, public ::testing::WithParamInterface<double> {};

TEST_P(CopyStreamPause, APeriodBeginsAtTheKeyFrameBeforeItsFirstFrame) {
  const double preMotion = GetParam();
  Engine().SetRecordingOnMotion_PreMotionSeconds(preMotion);
  ASSERT_TRUE(StartCamera(TKind::Rtsp, "h264")) << Lines().toStdString();
  Engine().ResumeRecording();
  ASSERT_TRUE(WaitForFrames(30));
  Engine().PauseRecording();
  ASSERT_TRUE(WaitForFrames(40));  // past the next key frame
  const int sentAtResume = SentSoFar();
  Engine().ResumeRecording();
  ASSERT_TRUE(WaitForFrames(40));
  Engine().StopRecording();

  const QString file = OnlyFile();
  ASSERT_FALSE(file.isEmpty()) << Lines().toStdString();
  const test::TAviChunks chunks = test::ReadAviChunks(file);
  const std::vector<QByteArray> sent = test::ReadFrameDump(Folder.filePath("sent.dump"));
  const std::vector<int> at = SentIndexes(chunks.Frames, sent, true);
  std::vector<size_t> starts{0};  // where the file and each period after a pause begin
  for (size_t i = 0; i < at.size(); ++i) {
    ASSERT_GE(at[i], 0) << "frame " << i << " was never sent";
    if (i > 0 && at[i] != at[i - 1] + 1) starts.push_back(i);
  }
  ASSERT_EQ(starts.size(), 2u) << "one pause";
  for (size_t start : starts) EXPECT_TRUE(IsKeyFrame(chunks.Frames[start])) << "frame " << start;
  const int resumedAt = at[starts[1]];
  EXPECT_GT(resumedAt, at[starts[1] - 1]);
  // The frames reach the gate half a second after they are sent (the jitter buffer), so the
  // first one after the resume was sent before sentAtResume; with time asked for, a second more.
  EXPECT_LE(resumedAt, sentAtResume - int(preMotion * 20)) << "sent " << sentAtResume;
  EXPECT_EQ(test::PlayedFrames(file), int(chunks.Frames.size()));
}

INSTANTIATE_TEST_SUITE_P(PreMotion, CopyStreamPause, ::testing::Values(0.0, 1.0),
                         [](const auto& info) { return info.param > 0 ? "OneSecond" : "None"; });

// A split while writing H.264: the old file ends before a key frame and the new one begins at
// it, so the two files hold every frame once, and both play.
TEST_F(CopyStream, ASplitBeginsTheNewFileAtAKeyFrameAndLosesNoFrame) {
  ASSERT_TRUE(StartCamera(TKind::Rtsp, "h264")) << Lines().toStdString();
  Engine().ResumeRecording();
  ASSERT_TRUE(WaitForFrames(30));
  ASSERT_TRUE(Engine().RecordToNewFileNow("", false));
  ASSERT_TRUE(WaitForFrames(60));
  Engine().StopRecording();

  const QStringList files = QDir(Folder.path()).entryList({"*.avi"}, QDir::Files, QDir::Name);
  ASSERT_EQ(files.size(), 2) << Lines().toStdString();
  const std::vector<QByteArray> sent = test::ReadFrameDump(Folder.filePath("sent.dump"));
  std::vector<QByteArray> both;
  for (const QString& name : files) {
    const test::TAviChunks chunks = test::ReadAviChunks(Folder.filePath(name));
    ASSERT_FALSE(chunks.Frames.empty()) << name.toStdString();
    EXPECT_TRUE(IsKeyFrame(chunks.Frames.front())) << name.toStdString();
    EXPECT_EQ(test::PlayedFrames(Folder.filePath(name)), int(chunks.Frames.size()));
    both.insert(both.end(), chunks.Frames.begin(), chunks.Frames.end());
  }
  const std::vector<int> at = SentIndexes(both, sent, true);
  for (size_t i = 1; i < at.size(); ++i)
    EXPECT_EQ(at[i], at[i - 1] + 1) << "frame " << i << " does not follow the one before";
}

// What ends a file of the camera's own H.264 and begins the next: every file begins at a key
// frame, and GStreamer and ffmpeg both play it to its end.
enum TFileBreak { fb_SizeLimit, fb_FolderDeleted, fb_DiskFull, fb_CameraLost };

class CopyStreamBreak : public CopyStream, public ::testing::WithParamInterface<TFileBreak> {
 protected:
  void SetUp() override {
    CopyStream::SetUp();
    Engine().SetStoragePath(Cams());
    Engine().SetDiskProbe(Disk.Probe());
    Engine().SetStorageCheckIntervals(50, 200);
    Engine().SetNetworkTimings(ShortNetworkTimings());
  }
  QString Cams() const { return Folder.filePath("cams"); }
  QStringList Files() const { return QDir(Cams()).entryList({"*.avi"}, QDir::Files, QDir::Name); }
  bool WaitForState(TCurrentState state) {
    return QTest::qWaitFor([&] { return Engine().CurrentState() == state; }, 20000);
  }
  // Breaks the running recording; true once it writes again (resumed, as a held start is).
  bool Break(TFileBreak how) {
    switch (how) {
      case fb_SizeLimit:
        return QTest::qWaitFor([&] { return Files().size() >= 2; }, 30000);
      case fb_FolderDeleted:
        return QDir(Cams()).removeRecursively() &&
               QTest::qWaitFor([&] { return !Files().isEmpty(); }, 10000);
      case fb_DiskFull:
        *Disk.Free = 1'000'000;
        if (!WaitForState(cs_Down)) return false;
        *Disk.Free = qint64(1) << 40;
        break;
      case fb_CameraLost:
        Server.Kill();
        if (!WaitForState(cs_Down) || !Server.Restart()) return false;
        break;
    }
    if (!WaitForState(cs_Recording) || !WaitForFrames(3)) return false;
    Engine().ResumeRecording();
    return true;
  }

  test::TAdjustableDisk Disk;
};

TEST_P(CopyStreamBreak, EveryFileBeginsAtAKeyFrameAndPlaysToItsEnd) {
  if (GetParam() == fb_SizeLimit) Engine().SetMaxRecordingFileBytes(40 << 10);
  ASSERT_TRUE(StartCamera(TKind::Rtsp, "h264")) << Lines().toStdString();
  Engine().ResumeRecording();
  ASSERT_TRUE(WaitForFrames(30));
  ASSERT_TRUE(Break(GetParam())) << Lines().toStdString();
  ASSERT_TRUE(WaitForFrames(40));
  Engine().StopRecording();

  const QStringList files = Files();
  // A deleted folder took the first file with it.
  ASSERT_EQ(files.size() >= 2, GetParam() != fb_FolderDeleted) << Lines().toStdString();
  ASSERT_FALSE(files.isEmpty());
  for (const QString& name : files) {
    const QString file = QDir(Cams()).filePath(name);
    const test::TAviChunks chunks = test::ReadAviChunks(file);
    EXPECT_EQ(chunks.FourCC, "H264") << name.toStdString();
    ASSERT_GE(chunks.Frames.size(), 10u) << name.toStdString();
    EXPECT_TRUE(IsKeyFrame(chunks.Frames.front())) << name.toStdString();
    EXPECT_EQ(test::PlayedFrames(file), int(chunks.Frames.size())) << name.toStdString();
    EXPECT_EQ(test::FfmpegDecodedFrames(file), int(chunks.Frames.size())) << name.toStdString();
  }
}

std::string BreakName(const ::testing::TestParamInfo<TFileBreak>& info) {
  static const char* const kNames[] = {"SizeLimit", "FolderDeleted", "DiskFull", "CameraLost"};
  return kNames[info.param];
}

INSTANTIATE_TEST_SUITE_P(Files, CopyStreamBreak,
                         ::testing::Values(fb_SizeLimit, fb_FolderDeleted, fb_DiskFull,
                                           fb_CameraLost),
                         BreakName);

// A network camera whose stream is neither MJPEG nor H.264 is recorded anew with the compressor,
// said once, and the recording goes on.
TEST_F(CopyStream, AStreamThatCannotBeCopiedIsRecordedWithTheCompressor) {
  ASSERT_TRUE(Server.Start(TKind::Rtsp, 0, {}, {},
                           {"--codec", "raw", "--width", "160", "--height", "120"}));
  Engine().SetNetworkCamera(Server.Url(), {}, {});
  ASSERT_TRUE(Engine().StartRecording());
  const QString refused = "the camera's own stream cannot be recorded (it sends video/x-raw): "
                          "recorded with ";
  ASSERT_TRUE(QTest::qWaitFor([&] { return Lines().contains(refused); }, 15000))
      << Lines().toStdString();
  ASSERT_TRUE(WaitForFrames(5));
  Engine().ResumeRecording();
  ASSERT_TRUE(WaitForFrames(30));
  Engine().StopRecording();

  EXPECT_EQ(Lines().count(refused), 1) << Lines().toStdString();
  EXPECT_EQ(Engine().CurrentState(), cs_Down);
  const QString file = OnlyFile();
  ASSERT_FALSE(file.isEmpty()) << Lines().toStdString();
  const test::TAviChunks chunks = test::ReadAviChunks(file);
  EXPECT_NE(chunks.FourCC, "MJPG");
  EXPECT_NE(chunks.FourCC, "H264");
  EXPECT_GE(test::PlayedFrames(file), 20);
}

// A local camera sending JPEGs is recorded as it sends them; one sending raw pictures is
// recorded with the compressor, and says so.
struct TLocalCase {
  const char* Device;
  bool Copied;
};

class CopyStreamLocal : public CopyStream, public ::testing::WithParamInterface<TLocalCase> {};

TEST_P(CopyStreamLocal, OnlyJpegFromTheDeviceIsCopied) {
  const test::TScopedEnv usb("KORVANA_TEST_DEVICES", "ball,ball/MJPG");
  TSyncManager::Instance().RebuildCaptureDeviceLists();
  const int device = Engine().VideoDevices().split("\r\n").indexOf(GetParam().Device);
  ASSERT_GE(device, 0) << Engine().VideoDevices().toStdString();
  Engine().SetVideoDevice(device);
  ASSERT_TRUE(Engine().StartRecording()) << Lines().toStdString();
  ASSERT_TRUE(WaitForFrames(3));
  Engine().ResumeRecording();
  ASSERT_TRUE(WaitForFrames(30));
  Engine().StopRecording();

  const QString file = OnlyFile();
  ASSERT_FALSE(file.isEmpty()) << Lines().toStdString();
  const test::TAviChunks chunks = test::ReadAviChunks(file);
  EXPECT_EQ(chunks.FourCC == "MJPG", GetParam().Copied) << chunks.FourCC.toStdString();
  EXPECT_EQ(Lines().contains("the camera's own stream is recorded: no text overlay in the file"),
            GetParam().Copied);
  EXPECT_EQ(Lines().contains("the camera's own stream cannot be recorded (the device sends "),
            !GetParam().Copied)
      << Lines().toStdString();
  EXPECT_EQ(test::PlayedFrames(file), int(chunks.Frames.size()));
  EXPECT_GE(chunks.Frames.size(), 20u);
}

INSTANTIATE_TEST_SUITE_P(Devices, CopyStreamLocal,
                         ::testing::Values(TLocalCase{"Korvana test camera (ball, MJPG)", true},
                                           TLocalCase{"Korvana test camera (ball)", false}),
                         [](const auto& info) { return info.param.Copied ? "Jpeg" : "Raw"; });

}  // namespace
}  // namespace korvana
