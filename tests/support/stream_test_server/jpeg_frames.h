#pragma once
// A live moving ball encoded as JPEG pictures at the frame rate, handed to the main thread one
// picture at a time. The encoder runs only once someone has asked for pictures. The options'
// switch turns it to grey pictures or to another size after that many pictures.

#include <gst/gst.h>

#include <QByteArray>
#include <QObject>

#include "frame_dump.h"
#include "gst_unref.h"
#include "server_options.h"

namespace korvana::test {

class TJpegFrames : public QObject {
  Q_OBJECT

 public:
  TJpegFrames(const TServerOptions& options, QObject* parent);
  ~TJpegFrames() override;

  // Starts the encoder on first use; false when its pipeline cannot run.
  bool Start();

 Q_SIGNALS:
  void frameReady(const QByteArray& jpeg);

 private:
  bool Launch(int width, int height, bool grey);
  void Deliver(const QByteArray& jpeg);
  static GstFlowReturn OnNewSample(GstElement* sink, gpointer self);

  TServerOptions FOptions;
  TGObjectPtr<GstElement> FPipeline;  // main thread only
  int FPictures = 0;                  // main thread: delivered since the start
  TFrameDump FDump;
};

}  // namespace korvana::test
