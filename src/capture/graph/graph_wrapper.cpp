/*
 * Builds and tears down one GStreamer pipeline per build. CreateGraph releases any earlier
 * pipeline, makes a new one and installs a synchronous bus handler. Release sets the pipeline to
 * NULL, removes that handler and unwinds the floating-point guard. The bus handler runs on
 * whichever thread posts; it sets the end-of-stream flag that DrainEndOfStream waits on under
 * FEosMutex, and hands errors to the engine. The device source is taken out of the pipeline before
 * the pipeline goes, so the reference kept by KeepVideoDevice can be returned by ReuseVideoDevice
 * for the same device name.
 */
#include "capture/graph/graph_wrapper.h"

#include <chrono>

namespace korvana {

TGraph::TGraph(TBusHandler onMessage) : FOnMessage(std::move(onMessage)) {}

TGraph::~TGraph() {
  Release();
  F_VideoDevice.Reset();
}

// Only the outermost push saves the environment into FCW; nested pushes only count, so the
// environment from before the first push is restored when the count is back at zero.
void TGraph::PushCw() {
  if (FCWCount == 0) std::fegetenv(&FCW);
  std::fenv_t masked;
  std::feholdexcept(&masked);  // every floating-point exception masked
  ++FCWCount;
}

// Extra pops are ignored, so the count never goes below zero.
void TGraph::PopCw() {
  if (FCWCount <= 0) return;
  if (--FCWCount == 0) std::fesetenv(&FCW);
}

bool TGraph::CreateGraph() {
  Release();
  PushCw();
  // gst_object_ref_sink turns the new pipeline's floating reference into a full one, which Adopt
  // then owns.
  FPipeline = TElementRef::Adopt(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr))));
  if (!FPipeline) return false;
  {
    std::lock_guard lock(FEosMutex);
    FEosSeen = false;
  }
  TGstRef<GstBus> bus = TGstRef<GstBus>::Adopt(gst_element_get_bus(FPipeline.Get()));
  // With a sync handler, messages are handled on the posting thread instead of queuing on the bus.
  // The handler holds this, so Release removes it before the pipeline is freed.
  gst_bus_set_sync_handler(bus.Get(), &TGraph::OnBusMessage, this, nullptr);
  return true;
}

void TGraph::Release() {
  if (FPipeline) {
    gst_element_set_state(FPipeline.Get(), GST_STATE_NULL);
    // The kept device source is stopped and taken out before the pipeline is freed, so it survives
    // the teardown instead of going down with the bin.
    if (F_VideoDevice && GST_OBJECT_PARENT(F_VideoDevice.Get()) == GST_OBJECT(FPipeline.Get())) {
      gst_element_set_state(F_VideoDevice.Get(), GST_STATE_NULL);
      gst_bin_remove(GST_BIN(FPipeline.Get()), F_VideoDevice.Get());
    }
    TGstRef<GstBus> bus = TGstRef<GstBus>::Adopt(gst_element_get_bus(FPipeline.Get()));
    gst_bus_set_sync_handler(bus.Get(), nullptr, nullptr, nullptr);
    FPipeline.Reset();
  }
  // The state reads stopped even when there was no pipeline, and every PushCw left unmatched is
  // popped, so the environment saved before the first one comes back.
  FCurrentGraphState = gs_Stopped;
  while (FCWCount > 0) PopCw();
}

bool TGraph::AddFilter(GstElement* element, const char* name) {
  if (!element || !FPipeline) return false;
  if (name && *name) gst_object_set_name(GST_OBJECT(element), name);
  return gst_bin_add(GST_BIN(FPipeline.Get()), element);
}

GstElement* TGraph::ReuseVideoDevice(const QString& deviceName) {
  // A different name also drops the kept source, so it is never reused for another device.
  if (!F_VideoDevice || F_VideoDevice_BindedName != deviceName) {
    F_VideoDevice.Reset();
    return nullptr;
  }
  return F_VideoDevice.Get();
}

void TGraph::KeepVideoDevice(GstElement* source, const QString& deviceName) {
  F_VideoDevice = TElementRef::Share(source);
  F_VideoDevice_BindedName = deviceName;
}

bool TGraph::Connect(GstElement* out, GstElement* in, GstCaps* caps) {
  if (!out || !in || !FPipeline) return false;
  if (caps && gst_element_link_filtered(out, in, caps)) return true;
  if (gst_element_link(out, in)) return true;
  GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
  if (!convert || !gst_bin_add(GST_BIN(FPipeline.Get()), convert)) return false;
  if (gst_element_link_many(out, convert, in, nullptr)) return true;
  gst_element_unlink(out, convert);
  gst_bin_remove(GST_BIN(FPipeline.Get()), convert);  // never left half connected
  return false;
}

bool TGraph::ChangeState(TGraphState newState) {
  if (!FPipeline) return false;
  // The table is indexed by newState, so only values 0 to 2 are valid. An ASYNC result is not a
  // failure, so the new state is recorded before the change has finished.
  static const GstState kStates[] = {GST_STATE_NULL, GST_STATE_PAUSED, GST_STATE_PLAYING};
  const GstStateChangeReturn result = gst_element_set_state(FPipeline.Get(), kStates[newState]);
  if (result == GST_STATE_CHANGE_FAILURE) return false;
  FCurrentGraphState = newState;
  return true;
}

bool TGraph::DrainEndOfStream(GstPad* entry, int timeoutMs) {
  if (!FPipeline || !entry) return false;
  {
    std::lock_guard lock(FEosMutex);
    FEosSeen = false;
  }
  gst_pad_send_event(entry, gst_event_new_eos());
  std::unique_lock lock(FEosMutex);
  return FEosChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [this] { return FEosSeen; });
}

GstBusSyncReply TGraph::OnBusMessage(GstBus*, GstMessage* message, gpointer self) {
  auto* graph = static_cast<TGraph*>(self);
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
    std::lock_guard lock(graph->FEosMutex);
    graph->FEosSeen = true;
    graph->FEosChanged.notify_all();
  }
  // A handler that drops a message owns it: the engine takes the errors, the rest goes now.
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR && graph->FOnMessage) {
    graph->FOnMessage(TGstRef<GstMessage>::Adopt(message));
  } else {
    gst_message_unref(message);
  }
  return GST_BUS_DROP;
}

}  // namespace korvana
