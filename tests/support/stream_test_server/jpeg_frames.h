#pragma once
// A live moving ball encoded as JPEG pictures at the frame rate, handed to the main thread one
// picture at a time. The encoder runs only once someone has asked for pictures.

#include <gst/gst.h>

#include <QByteArray>
#include <QObject>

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
  static GstFlowReturn OnNewSample(GstElement* sink, gpointer self);

  TServerOptions FOptions;
  TGObjectPtr<GstElement> FPipeline;  // main thread only
};

}  // namespace korvana::test
