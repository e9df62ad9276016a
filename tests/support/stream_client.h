#pragma once
// A client of a network camera as Korvana's source sees it: uridecodebin on the address, its
// video converted to 8-bit grey pictures the test pulls, its bus read for the end of the stream.
// RTSP is read interleaved over the TCP connection.

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <mutex>
#include <optional>

namespace korvana::test {

struct TPicture {
  int Width = 0;
  int Height = 0;
  QByteArray Grey;  // one byte a pixel, rows without padding
};

// How a stream ended: an error (its domain and code) or end-of-stream.
struct TStreamEnd {
  bool Ended = false;
  bool Eos = false;
  GQuark Domain = 0;
  int Code = 0;
  QString Message;

  bool Is(GQuark domain, int code) const {
    return Ended && !Eos && Domain == domain && Code == code;
  }
  QString Describe() const;
};

class TStreamClient {
 public:
  // user and password, when given, are set on the source element.
  explicit TStreamClient(const QString& uri, const QString& user = {},
                         const QString& password = {});
  ~TStreamClient();
  TStreamClient(const TStreamClient&) = delete;
  TStreamClient& operator=(const TStreamClient&) = delete;

  // The next picture, or none when the stream ends or nothing comes within the time.
  std::optional<TPicture> NextPicture(int timeoutMs = 5000);
  // Waits for the stream to end, dropping pictures meanwhile; Ended is false on a timeout.
  TStreamEnd WaitEnd(int timeoutMs = 5000);
  // The media types of the pads the decoder exposed, e.g. "video/x-raw".
  QStringList PadTypes() const;

 private:
  static void OnSourceSetup(GstElement* decoder, GstElement* source, TStreamClient* self);
  static void OnElementAdded(GstBin* bin, GstBin* inner, GstElement* element, gpointer);
  static void OnPadAdded(GstElement* decoder, GstPad* pad, TStreamClient* self);
  bool PopEnd(GstClockTime timeout);

  QByteArray FUser;
  QByteArray FPassword;
  GstElement* FPipeline;  // owned: unreferenced by the destructor
  GstElement* FConvert;   // owned by the pipeline
  GstElement* FSink;      // owned by the pipeline
  TStreamEnd FEnd;
  mutable std::mutex FPadsLock;
  QStringList FPadTypes;  // guarded by FPadsLock: pads come on streaming threads
};

}  // namespace korvana::test
