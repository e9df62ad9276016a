#pragma once
// What a test server is told on its command line: where to listen, whom to let in, what to show.

#include <QString>

namespace korvana::test {

struct TServerOptions {
  quint16 Port = 0;  // 0: any free port
  QString User;      // empty: no authentication
  QString Password;
  int Width = 640;
  int Height = 480;
  int Fps = 25;
  // After this many pictures (0: never) the pictures change, as a camera going to night mode:
  // to one-channel grey JPEGs, or to another size.
  int SwitchAfter = 0;
  bool SwitchToGrey = false;
  int SwitchWidth = 0;  // 0: the size stays
  int SwitchHeight = 0;
  // After this many pictures (0: never) a client gets a part whose header claims
  // HugePartClaimBytes (or, unsized, no length at all), then HugePartSentBytes of it (all of it
  // at most), then nothing more.
  int HugePartAfter = 0;
  bool HugePartUnsized = false;
  qint64 HugePartClaimBytes = qint64(1000) << 20;
  qint64 HugePartSentBytes = qint64(48) << 20;

  // RTSP: "mjpeg", "h264" (x264, a key frame every two seconds, no B-frames) or "raw"
  // (uncompressed pictures, as no camera sends them: a stream nothing can record as it is).
  QString Codec = "mjpeg";
  // Every picture sent goes to this file too (see frame_dump.h); empty: none.
  QString DumpFile;

  bool NeedsAuth() const { return !User.isEmpty(); }
};

}  // namespace korvana::test
