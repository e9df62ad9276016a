#pragma once
// Reads and patches, in place, the main header ("avih") and the video stream header ("strh")
// of a finished AVI file: the frame timing that the post-processing of a recording corrects,
// and what a check of a recording looks at (frames, rate, size, index).

#include <QFile>
#include <QString>

namespace korvana {

// One file at a time, by one thread.
class TAviHeader {
 public:
  TAviHeader() = default;
  ~TAviHeader() { Close(); }
  TAviHeader(const TAviHeader&) = delete;
  TAviHeader& operator=(const TAviHeader&) = delete;

  // False, with nothing kept open, when the file is not a finished AVI file with a video
  // stream: not RIFF AVI, a header cut short, chunks running past their parents or the file,
  // data behind the RIFF that is not an OpenDML extension (a muxer that never finished), or
  // no frames. Opened for writing when the file allows it.
  bool Open(const QString& fileName);
  void Close();
  bool IsOpen() const { return FFile.isOpen(); }
  bool Writable() const { return FFile.isWritable(); }

  // avih dwTotalFrames: the frames of the first RIFF only in an OpenDML file.
  quint32 TotalFrames() const { return FTotalFrames; }
  // The frames of the video stream (its strh dwLength), else TotalFrames().
  quint32 FrameCount() const { return FLength > 0 ? FLength : FTotalFrames; }
  quint32 MicroSecPerFrame() const { return FMicroSecPerFrame; }
  // The video stream's time base: Rate / Scale frames a second.
  quint32 Scale() const { return FScale; }
  quint32 Rate() const { return FRate; }
  double FrameRate() const;
  // FrameCount() frames at the stream's rate, in 100 ns units.
  qint64 Duration() const;
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  // An AVI 1.0 index ("idx1") follows the frames.
  bool HasIndex() const { return FHasIndex; }

  // Writes microSecPerFrame into avih and, as the same time base, into the video strh. With a
  // duration (100 ns units, >= 0) the stream length becomes duration / microSecPerFrame
  // frames, so FrameCount() * microSecPerFrame * 10 keeps the count; a negative duration
  // leaves the length. updateTotalFrames writes the length into avih dwTotalFrames and the
  // OpenDML dmlh as well. False when the file is not open for writing or a write fails.
  bool WriteTiming(quint32 microSecPerFrame, qint64 duration = -1, bool updateTotalFrames = false);

 private:
  bool ReadHeaders();
  bool ReadHdrl(qint64 begin, qint64 end);
  bool ReadStrl(qint64 begin, qint64 end);
  bool TrailerIsExtension(qint64 from);
  bool WriteU32(qint64 offset, quint32 value);

  QFile FFile;
  qint64 FFileSize = 0;
  qint64 FAvihOffset = -1;  // file offsets of the chunks' data
  qint64 FStrhOffset = -1;
  qint64 FDmlhOffset = -1;
  quint32 FMicroSecPerFrame = 0;
  quint32 FTotalFrames = 0;
  quint32 FScale = 0;
  quint32 FRate = 0;
  quint32 FLength = 0;
  int FWidth = 0;
  int FHeight = 0;
  bool FHasIndex = false;
};

}  // namespace korvana
