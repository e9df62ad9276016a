/*
 * Tests TAviHeader, which reads and patches AVI headers, CorrectAviTiming, and FinishCutAviFile,
 * which mends files whose muxer stopped early. Some test files are written by a real GStreamer
 * pipeline: either run to end of stream, or stopped by a pad probe after ten buffers reach the
 * file sink. Others are built byte by byte with the RIFF helpers, which write little-endian sizes
 * and pad bytes. Each test writes into its own TTempHome and opens the result with TAviHeader.
 * Where timing or mending matters, it also plays the file through TPlayback or PlayedFrames.
 */
#include "capture/recording/avi_header.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <atomic>
#include <vector>

#include "avi_playback.h"
#include "capture/base/gst_handles.h"
#include "capture/recording/avi_postprocess.h"
#include "capture/recording/avi_repair.h"
#include "support/temp_home.h"

namespace korvana {
namespace {

using test::Play;
using test::TPlayback;
using test::TTempHome;

// A bound on waiting for a pipeline, far above what a few frames take.
constexpr GstClockTime kPipelineBound = 30 * GST_SECOND;

// GStreamer is initialised first because gst_parse_launch needs it. A parse error is recorded as a
// test failure and freed. Callers still check the returned handle themselves.
TElementRef ParsePipeline(const QString& description) {
  EnsureGstInitialized();
  GError* error = nullptr;
  TElementRef pipeline =
      TElementRef::Adopt(gst_parse_launch(description.toStdString().c_str(), &error));
  if (error) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
  }
  return pipeline;
}

// Runs the pipeline until one of types arrives on its bus; false on an error or the bound.
bool RunUntil(GstElement* pipeline, GstMessageType types) {
  // A state change that fails outright returns false at once, instead of waiting out the whole
  // bound.
  if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) return false;
  TGstRef<GstBus> bus = TGstRef<GstBus>::Adopt(gst_element_get_bus(pipeline));
  // Errors are always added to the filter so a failing pipeline ends the wait early. A timeout
  // yields a null message, which gives false.
  TGstRef<GstMessage> message = TGstRef<GstMessage>::Adopt(gst_bus_timed_pop_filtered(
      bus.Get(), kPipelineBound, GstMessageType(types | GST_MESSAGE_ERROR)));
  return message && GST_MESSAGE_TYPE(message.Get()) != GST_MESSAGE_ERROR;
}

// A frame count of -1 leaves num-buffers unlimited. The text ends in "! " so the caller appends
// the sink element.
QString EncoderBranch(int frames, const char* framerate) {
  return QString(
             "videotestsrc num-buffers=%1 ! video/x-raw,format=I420,width=320,height=240,"
             "framerate=%2 ! avenc_mpeg4 ! avimux ! ")
      .arg(frames)
      .arg(framerate);
}

// A finished AVI file, written by GStreamer's muxer up to the end of the stream.
void WriteAvi(const QString& path, int frames, const char* framerate) {
  // The location is quoted so a temporary path with spaces still parses as one property.
  TElementRef pipeline =
      ParsePipeline(EncoderBranch(frames, framerate) + "filesink location=\"" + path + '"');
  ASSERT_TRUE(pipeline);
  EXPECT_TRUE(RunUntil(pipeline.Get(), GST_MESSAGE_EOS));
  // Bringing the pipeline to NULL closes the file sink before the test reads the file.
  gst_element_set_state(pipeline.Get(), GST_STATE_NULL);
}

// An AVI file whose pipeline was stopped without an end of stream, after some frames.
void WriteUnfinishedAvi(const QString& path) {
  // The source runs without end. Only the probe below decides when the run stops.
  TElementRef pipeline =
      ParsePipeline(EncoderBranch(-1, "25/1") + "filesink name=sink location=\"" + path + '"');
  ASSERT_TRUE(pipeline);
  TElementRef sink = TElementRef::Adopt(gst_bin_get_by_name(GST_BIN(pipeline.Get()), "sink"));
  TGstRef<GstPad> pad = TGstRef<GstPad>::Adopt(gst_element_get_static_pad(sink.Get(), "sink"));
  // The probe callback must be a captureless lambda to convert to a C function pointer, so the
  // count lives in a static. It is atomic because the probe runs on a streaming thread. It is
  // reset on each call so a second use counts from zero again.
  static std::atomic<int> written;
  written = 0;
  gst_pad_add_probe(
      pad.Get(), GST_PAD_PROBE_TYPE_BUFFER,
      [](GstPad* probed, GstPadProbeInfo*, gpointer) {
        // Only the tenth buffer posts the message, so RunUntil wakes once even though buffers keep
        // flowing until the state change.
        if (++written == 10) {
          TElementRef element = TElementRef::Adopt(gst_pad_get_parent_element(probed));
          gst_element_post_message(element.Get(),
                                   gst_message_new_application(GST_OBJECT(element.Get()),
                                                               gst_structure_new_empty("written")));
        }
        return GST_PAD_PROBE_OK;
      },
      nullptr, nullptr);
  EXPECT_TRUE(RunUntil(pipeline.Get(), GST_MESSAGE_APPLICATION));
  // Stopping here without an end of stream means the muxer never finishes the file. Later tests
  // expect TAviHeader to refuse it and FinishCutAviFile to mend it.
  gst_element_set_state(pipeline.Get(), GST_STATE_NULL);
}

// A file that cannot be opened reads as an empty array, so comparisons still run.
QByteArray Bytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A recording of 25 frames whose header says 1 s, against what was really recorded.
TEST(AviTimingCorrection, OnlyAHeaderMoreThanTenPercentOffIsCorrected) {
  // The header holds 25 frames at 40 ms, so it says 10'000'000. RealDuration plus one frame time
  // is the recorded length. For example 19'600'000 + 400'000 = 2 s gives 25 frames over 2 s, or
  // 80000 µs each. The 8 % case gives 10'400'000 + 400'000 = 10'800'000, under the ten per cent
  // limit, so it is kept.
  const struct {
    int64_t RealDuration;  // 100 ns units; one frame time (40 ms) is added to it
    bool Corrected;
    quint32 MicroSecPerFrame;
  } cases[] = {
      {10'000'000 - 400'000, false, 40000},  // exactly the header's second
      {10'800'000 - 400'000, false, 40000},  // 8 % off: kept
      {20'000'000 - 400'000, true, 80000},   // twice as long: 25 frames over 2 s
      {5'000'000 - 400'000, true, 20000},    // half as long
      {0, false, 40000},                     // nothing recorded: left alone
  };
  for (const auto& c : cases) {
    TTempHome home;
    const QString path = home.File("rec.avi");
    WriteAvi(path, 25, "25/1");
    EXPECT_EQ(CorrectAviTiming(path, c.RealDuration, 400'000), c.Corrected) << c.RealDuration;
    TAviHeader header;
    ASSERT_TRUE(header.Open(path));
    // The frame count never changes, whether the timing was corrected or not. Only the time per
    // frame moves.
    EXPECT_EQ(header.MicroSecPerFrame(), c.MicroSecPerFrame) << c.RealDuration;
    EXPECT_EQ(header.FrameCount(), 25u);
    header.Close();
    // Playing to the end with all 25 timestamps shows that a patched header still plays.
    const TPlayback playback = Play(path);
    EXPECT_TRUE(playback.ReachedEnd);
    EXPECT_EQ(playback.Timestamps.size(), 25u);
  }
}

// Duration is in 100 ns units: 25 frames × 40000 µs = 1 s = 10'000'000.
TEST(AviHeaderTest, ReadsTheHeadersThatGStreamersMuxerWrites) {
  TTempHome home;
  const QString path = home.File("rec.avi");
  WriteAvi(path, 25, "25/1");
  TAviHeader header;
  ASSERT_TRUE(header.Open(path));
  EXPECT_TRUE(header.Writable());
  EXPECT_EQ(header.FrameCount(), 25u);
  EXPECT_EQ(header.TotalFrames(), 25u);
  EXPECT_EQ(header.MicroSecPerFrame(), 40000u);
  EXPECT_DOUBLE_EQ(header.FrameRate(), 25.0);
  EXPECT_EQ(header.Duration(), 10'000'000);
  EXPECT_EQ(header.Width(), 320);
  EXPECT_EQ(header.Height(), 240);
  EXPECT_TRUE(header.HasIndex());
  header.Close();
  EXPECT_FALSE(header.IsOpen());
}

TEST(AviHeaderTest, PatchedTimingIsReadBackAndPlayedToTheEnd) {
  TTempHome home;
  const QString original = home.File("original.avi");
  WriteAvi(original, 25, "25/1");
  struct TCase {
    quint32 MicroSecPerFrame;
    quint32 Scale, Rate;
  };
  // Each rate is expected as 1/fps where it divides evenly, for example 100000 µs becomes 1/10.
  // The value 33333 µs comes back as 33333/1000000. The last case writes the original 40000 back.
  const TCase cases[] = {{100000, 1, 10}, {50000, 1, 20}, {33333, 33333, 1000000}, {40000, 1, 25}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.MicroSecPerFrame);
    const QString path = home.File(QString("patched%1.avi").arg(c.MicroSecPerFrame));
    ASSERT_TRUE(QFile::copy(original, path));
    {
      TAviHeader header;
      ASSERT_TRUE(header.Open(path));
      // The kept length is a duration in 100 ns units, so the stream still holds 25 frames at the
      // new rate. For example 25 × 100000 × 10 = 25'000'000, which is 2.5 s.
      const qint64 keptFrames = qint64(header.FrameCount()) * c.MicroSecPerFrame * 10;
      ASSERT_TRUE(header.WriteTiming(c.MicroSecPerFrame, keptFrames, true));
    }
    TAviHeader header;
    ASSERT_TRUE(header.Open(path));
    EXPECT_EQ(header.MicroSecPerFrame(), c.MicroSecPerFrame);
    EXPECT_EQ(header.Scale(), c.Scale);
    EXPECT_EQ(header.Rate(), c.Rate);
    EXPECT_EQ(header.FrameCount(), 25u);
    EXPECT_EQ(header.TotalFrames(), 25u);
    EXPECT_EQ(header.Duration(), 25 * qint64(c.MicroSecPerFrame) * 10);
    header.Close();

    const TPlayback playback = Play(path);
    EXPECT_TRUE(playback.ReachedEnd);
    ASSERT_EQ(playback.Timestamps.size(), 25u);
    // The last of 25 frames starts 24 frame times in. For example 24 × 100000 µs = 2.4 s.
    EXPECT_EQ(GstClockTime(playback.Timestamps.back()),
              24 * GstClockTime(c.MicroSecPerFrame) * GST_USECOND);
  }
}

TEST(AviHeaderTest, WrittenDurationSetsTheStreamLengthAndTotalsOnlyWhenAsked) {
  TTempHome home;
  const QString path = home.File("rec.avi");
  WriteAvi(path, 25, "25/1");
  TAviHeader header;
  ASSERT_TRUE(header.Open(path));
  // Without a duration only the timing fields change, and the stream length stays 25.
  ASSERT_TRUE(header.WriteTiming(100000));  // no duration: the length stays
  EXPECT_EQ(header.FrameCount(), 25u);
  // The stream length becomes 20'000'000 / (100000 × 10) = 20 frames. The avih total keeps 25
  // because the third argument was not given.
  ASSERT_TRUE(header.WriteTiming(100000, 20'000'000));  // 2 s at 10 frames a second
  EXPECT_EQ(header.FrameCount(), 20u);
  EXPECT_EQ(header.TotalFrames(), 25u);
  ASSERT_TRUE(header.WriteTiming(100000, 20'000'000, true));
  EXPECT_EQ(header.FrameCount(), 20u);
  EXPECT_EQ(header.TotalFrames(), 20u);
  // A frame time of zero is refused.
  EXPECT_FALSE(header.WriteTiming(0));
  header.Close();

  // Reopening reads from disk, which shows the writes reached the file itself.
  ASSERT_TRUE(header.Open(path));
  EXPECT_EQ(header.TotalFrames(), 20u);
  EXPECT_EQ(header.Duration(), 20'000'000);
  // The OpenDML total follows avih.
  const QByteArray bytes = Bytes(path);
  // The first field of dmlh follows its 8-byte id and size. It holds the OpenDML total frame
  // count.
  const qsizetype dmlh = bytes.indexOf("dmlh");
  ASSERT_GT(dmlh, 0);
  EXPECT_EQ(qFromLittleEndian<quint32>(bytes.constData() + dmlh + 8), 20u);
}

TEST(AviHeaderTest, RefusesFilesThatAreCutShortUnfinishedOrNotAvi) {
  TTempHome home;
  const QString full = home.File("full.avi");
  WriteAvi(full, 25, "25/1");
  const QString cut = home.File("cut.avi");
  ASSERT_TRUE(QFile::copy(full, cut));
  TAviHeader header;
  // Cuts spread over the index and the frames, then every cut in the headers; shrinking one
  // copy keeps this quick.
  for (qint64 size = QFileInfo(full).size() - 1; size >= 0; size -= size > 1024 ? 97 : 1) {
    ASSERT_TRUE(QFile::resize(cut, size));
    EXPECT_FALSE(header.Open(cut)) << size;
    EXPECT_FALSE(header.IsOpen());
  }

  const QString unfinished = home.File("unfinished.avi");
  WriteUnfinishedAvi(unfinished);
  // The size check shows frames were written, so the refusal is not just an empty file.
  EXPECT_GT(QFileInfo(unfinished).size(), 4000);
  EXPECT_FALSE(header.Open(unfinished));

  // A well-formed RIFF whose form type is WAVE rather than AVI.
  home.Write("wave.wav", QByteArray("RIFF\x04\0\0\0WAVE", 12));
  EXPECT_FALSE(header.Open(home.File("wave.wav")));
  EXPECT_FALSE(header.Open(home.File("missing.avi")));
  // Opening a path that is not there must not create it.
  EXPECT_FALSE(QFileInfo::exists(home.File("missing.avi")));
}

// RIFF pieces for files GStreamer does not write: odd sizes, audio first, damaged sizes.
QByteArray U32(quint32 value) {
  QByteArray bytes(4, '\0');
  qToLittleEndian(value, bytes.data());
  return bytes;
}
QByteArray Chunk(const char* id, const QByteArray& data) {
  QByteArray bytes = QByteArray(id, 4) + U32(data.size()) + data;
  // Odd data gets a zero pad byte, which the size field does not count.
  if (data.size() % 2) bytes += '\0';
  return bytes;
}
QByteArray List(const char* kind, const char* type, const QByteArray& children) {
  // The size covers the 4-byte list type as well as the children.
  return Chunk(kind, QByteArray(type, 4) + children);
}
QByteArray Fields(std::initializer_list<quint32> values, int bytes) {
  QByteArray data;
  for (const quint32 value : values) data += U32(value);
  // Unset trailing fields are zero-filled up to the structure's byte size.
  return data.leftJustified(bytes, '\0');
}
QByteArray StreamHeader(const char* type, quint32 scale, quint32 rate, quint32 length) {
  // Within the strh data, scale sits at offset 20, rate at 24 and length at 32. The tests below
  // patch those offsets.
  return QByteArray(type, 4) + Fields({0, 0, 0, 0, scale, rate, 0, length}, 52);
}

// Three frames at 25/1 of 176x144 (size only in strf) behind an audio stream, with odd chunks.
QByteArray HandMadeAvi() {
  // Fields in order: 40000 µs per frame, total frames 3 at offset 16, two streams. Width and
  // height are zero, so the size must come from strf.
  const QByteArray avih = Fields({40000, 0, 0, 0x10, 3, 0, 2, 0, 0, 0}, 56);
  // The audio stream comes first, so the reader has to find the video stream by its type rather
  // than by position.
  const QByteArray audio =
      List("LIST", "strl",
           Chunk("strh", StreamHeader("auds", 1, 8000, 999)) + Chunk("strf", QByteArray(18, '\1')));
  const QByteArray video =
      List("LIST", "strl",
           Chunk("strd", "x") + Chunk("strh", StreamHeader("vids", 1, 25, 3)) +
               Chunk("strf", Fields({40, 176, quint32(-144), 1, 0x5634504d}, 40)) +
               Chunk("strn", QByteArray("cam1\0", 5)));
  const QByteArray hdrl = List("LIST", "hdrl",
                               Chunk("JUNK", "abc") + Chunk("avih", avih) + audio + video +
                                   List("LIST", "odml", Chunk("dmlh", U32(3))));
  const QByteArray movi =
      List("LIST", "movi", Chunk("00dc", "abc") + Chunk("00dc", "abcde") + Chunk("00dc", "a"));
  // 48 bytes holds three 16-byte index entries, one per frame.
  return List("RIFF", "AVI ", hdrl + movi + Chunk("idx1", QByteArray(48, '\0')));
}

TEST(AviHeaderTest, WalksOddSizedChunksAndPatchesOnlyTheVideoTiming) {
  TTempHome home;
  const QByteArray made = HandMadeAvi();
  home.Write("made.avi", made);
  TAviHeader header;
  ASSERT_TRUE(header.Open(home.File("made.avi")));
  EXPECT_EQ(header.FrameCount(), 3u);
  EXPECT_DOUBLE_EQ(header.FrameRate(), 25.0);
  // 3 frames × 40000 µs = 120 ms = 1'200'000.
  EXPECT_EQ(header.Duration(), 1'200'000);
  EXPECT_EQ(header.Width(), 176);
  EXPECT_EQ(header.Height(), 144);
  EXPECT_TRUE(header.HasIndex());
  // 80000 µs per frame is 12.5 frames a second, which can only be written as scale 2 and rate 25.
  ASSERT_TRUE(header.WriteTiming(80000));
  header.Close();

  // Only avih's microseconds and the video strh's scale and rate changed; the length stays.
  QByteArray expected = made;
  const qsizetype avih = made.indexOf("avih") + 8;
  // The search starts just before "vids" so the audio stream's strh is skipped. The offset +8
  // passes the id and size to the data, which begins with the type.
  const qsizetype strh = made.indexOf("strh", made.indexOf("vids") - 8) + 8;
  ASSERT_EQ(made.mid(strh, 4), "vids");
  expected.replace(avih, 4, U32(80000));
  expected.replace(strh + 20, 8, U32(2) + U32(25));  // 12.5 frames a second
  EXPECT_EQ(Bytes(home.File("made.avi")).toHex(), expected.toHex());
}

TEST(AviHeaderTest, RefusesDamagedHeaders) {
  TTempHome home;
  const QByteArray made = HandMadeAvi();
  // Each patch overwrites 4 bytes at the first occurrence of Find plus Shift. A Shift of -4
  // reaches the size field of the list whose type was found.
  struct TPatch {
    const char* Find;
    qsizetype Shift;  // from the found text to the 4 bytes replaced
    quint32 Value;
  };
  struct TCase {
    const char* What;
    std::vector<TPatch> Patches;
    QByteArray Appended;
  };
  // "no frames" zeroes both the video strh length and the avih total, so neither can supply a
  // count.
  const TCase cases[] = {
      {"RIFF longer than the file", {{"RIFF", 4, quint32(made.size())}}, {}},
      {"hdrl running past the RIFF", {{"hdrl", -4, 0x7fffffff}}, {}},
      {"avih too short for its fields", {{"avih", 4, 40}}, {}},
      {"strl running past the file", {{"strl", -4, 0x10000}}, {}},
      {"odml running past hdrl into the frames", {{"odml", -4, 0x40}}, {}},
      {"no video stream", {{"vids", 0, qFromLittleEndian<quint32>("auds")}}, {}},
      {"no frames", {{"vids", 32, 0}, {"avih", 8 + 16, 0}}, {}},
      {"frames behind the RIFF", {}, Chunk("00dc", "abcd")},
  };
  for (const TCase& c : cases) {
    QByteArray damaged = made;
    for (const TPatch& patch : c.Patches) {
      // Offsets are looked up in the untouched copy. Every patch replaces 4 bytes with 4, so later
      // offsets do not move.
      damaged.replace(made.indexOf(patch.Find) + patch.Shift, 4, U32(patch.Value));
    }
    home.Write("damaged.avi", damaged + c.Appended);
    TAviHeader header;
    EXPECT_FALSE(header.Open(home.File("damaged.avi"))) << c.What;
  }
  // The same file with a second RIFF of an OpenDML extension is whole.
  home.Write("extended.avi", made + List("RIFF", "AVIX", List("LIST", "movi", Chunk("00dc", "a"))));
  TAviHeader header;
  EXPECT_TRUE(header.Open(home.File("extended.avi")));
}

// A muxer stopped without finishing (as when the disk runs full under it), cut again inside
// or between its last frames: the mend keeps every whole frame and makes a playable file.
TEST(CutAviFile, KeepsEveryWholeFrameAndPlaysToItsEnd) {
  TTempHome home;
  const QString unfinished = home.File("unfinished.avi");
  WriteUnfinishedAvi(unfinished);
  const QByteArray written = Bytes(unfinished);
  // The "movi" list type sits 8 bytes after the LIST id and its size, so -8 gives the start of the
  // list.
  const qint64 movi = written.indexOf("movi") - 8;
  ASSERT_GT(movi, 0);
  std::vector<qint64> frameEnds;  // where each whole "00dc" chunk ends
  // The walk starts 12 bytes in, past LIST, the size and "movi". Each chunk is 8 header bytes plus
  // its size, rounded up to even. A chunk that runs past the written bytes ends the walk.
  for (qint64 at = movi + 12; at + 8 <= written.size();) {
    const qint64 end = at + 8 + qFromLittleEndian<quint32>(written.constData() + at + 4);
    if (end > written.size()) break;
    frameEnds.push_back(end + (end & 1));
    at = frameEnds.back();
  }
  ASSERT_GE(frameEnds.size(), 3u);
  // Cuts 5 bytes into the third chunk's header, or 10 bytes before the third frame ends, both
  // leave two whole frames.
  const struct {
    const char* Name;
    qint64 Size;
    int Frames;
  } cuts[] = {
      {"as written", written.size(), int(frameEnds.size())},
      {"between frames", frameEnds[1], 2},
      {"inside a chunk header", frameEnds[1] + 5, 2},
      {"inside a frame", frameEnds[2] - 10, 2},
  };
  for (const auto& cut : cuts) {
    SCOPED_TRACE(cut.Name);
    const QString path = home.File("cut.avi");
    home.Write("cut.avi", written.left(cut.Size));
    ASSERT_TRUE(FinishCutAviFile(path));
    TAviHeader header;
    ASSERT_TRUE(header.Open(path));
    EXPECT_EQ(header.FrameCount(), quint32(cut.Frames));
    EXPECT_EQ(header.TotalFrames(), quint32(cut.Frames));
    // The mended file carries no index.
    EXPECT_FALSE(header.HasIndex());
    header.Close();
    EXPECT_EQ(test::PlayedFrames(path), cut.Frames);
    const QByteArray mended = Bytes(path);
    // A second mend reports nothing done and leaves the bytes alone.
    EXPECT_FALSE(FinishCutAviFile(path));  // once mended, it is finished
    EXPECT_EQ(Bytes(path), mended);
  }
}

TEST(CutAviFile, LeavesFinishedAndForeignFilesAlone) {
  TTempHome home;
  const QString full = home.File("full.avi");
  WriteAvi(full, 10, "25/1");
  const QByteArray before = Bytes(full);
  // A finished file is reported as not needing a mend and is left byte for byte as it was.
  EXPECT_FALSE(FinishCutAviFile(full));
  EXPECT_EQ(Bytes(full), before);
  home.Write("wave.wav", QByteArray("RIFF\x04\0\0\0WAVEdata", 16));
  EXPECT_FALSE(FinishCutAviFile(home.File("wave.wav")));
  // A missing file is not mended, and the mend must not create it.
  EXPECT_FALSE(FinishCutAviFile(home.File("missing.avi")));
  EXPECT_FALSE(QFileInfo::exists(home.File("missing.avi")));
}

}  // namespace
}  // namespace korvana
