#pragma once
// One grabber's GStreamer pipeline: created anew for every build and released by every
// teardown. Its bus messages are handed to the engine; a recording is finished by draining
// end-of-stream through the muxer before the pipeline stops.

#include <QString>
#include <cfenv>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "capture/base/engine_types.h"
#include "capture/base/gst_handles.h"

namespace korvana {

class TGraph {
 public:
  // onMessage receives the error messages, on the thread that posts them (a GStreamer thread).
  using TBusHandler = std::function<void(TGstRef<GstMessage>)>;

  explicit TGraph(TBusHandler onMessage);
  ~TGraph();
  TGraph(const TGraph&) = delete;
  TGraph& operator=(const TGraph&) = delete;

  bool CreateGraph();
  // Stops and frees the pipeline; the device source element is kept for the next build.
  void Release();
  GstElement* Pipeline() const { return FPipeline.Get(); }
  bool Exists() const { return bool(FPipeline); }

  // Adds a new (floating) element under name; false when it could not be added.
  bool AddFilter(GstElement* element, const char* name);
  // The device source of the last build, when it was made for the same device.
  GstElement* ReuseVideoDevice(const QString& deviceName);
  void KeepVideoDevice(GstElement* source, const QString& deviceName);

  // Links out to in: with caps, then without, then through a videoconvert.
  bool Connect(GstElement* out, GstElement* in, GstCaps* caps);

  // Pipeline state; does not wait for an asynchronous change to finish.
  bool ChangeState(TGraphState newState);
  TGraphState CurrentGraphState() const { return FCurrentGraphState; }

  // Sends end-of-stream into the entry pad and waits for it to leave through the sinks.
  bool DrainEndOfStream(GstPad* entry, int timeoutMs);

  // Floating-point environment guard around calls into the media libraries.
  void PushCw();
  void PopCw();

 private:
  static GstBusSyncReply OnBusMessage(GstBus* bus, GstMessage* message, gpointer self);

  TBusHandler FOnMessage;
  TElementRef FPipeline;
  TGraphState FCurrentGraphState = gs_Stopped;
  TElementRef F_VideoDevice;
  QString F_VideoDevice_BindedName;
  std::fenv_t FCW{};
  int FCWCount = 0;

  std::mutex FEosMutex;  // guards FEosSeen
  std::condition_variable FEosChanged;
  bool FEosSeen = false;
};

}  // namespace korvana
