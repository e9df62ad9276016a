// Recording the camera's own compressed stream: the file takes the frames as the camera sent
// them, through the gate that begins each period at a key frame; the picture, the detector and
// the overlay work on a decoded copy, as in a preview.
#include "capture/engine/capture_engine.h"
#include "capture/graph/graph_wrapper.h"

namespace korvana {

// A local camera's MJPEG is decoded for the picture; copied, the tee ahead of the decoder gives
// the file its frames. Any other format is recorded with the compressor.
bool TCaptureEngine::InsertMjpegDecoder(GstElement*& pin, const char* media) {
  const bool jpeg = g_str_equal(media, "image/jpeg");
  if (FCurrentSettings.CopyStream && !jpeg) {
    FCurrentSettings.CopyStream = false;
    SayCopyRefused("the device sends " + FCurrentGraphData.VideoSubtype + " at this size");
  }
  if (!jpeg) return true;
  if (FCurrentSettings.CopyStream) {
    if (!Chain(pin, gst_element_factory_make("tee", nullptr), "Copy Tee")) return false;
    F_CopyTee = pin;
    g_object_set(F_CopyTee, "allow-not-linked", TRUE, nullptr);
  }
  return Chain(pin, gst_element_factory_make("jpegdec", nullptr), "MJPEG Decompressor");
}

bool TCaptureEngine::BuildCopyRecording() {
  const TGstRef<GstPad> copy = TGstRef<GstPad>::Adopt(
      F_CopyTee ? gst_element_request_pad_simple(F_CopyTee, "src_%u")
                : gst_element_get_static_pad(F_NetworkSource, "copy"));
  GstElement* queue = gst_element_factory_make("queue", nullptr);
  if (!copy || !queue) {
    if (queue) gst_object_unref(gst_object_ref_sink(queue));
    return false;
  }
  if (!FGraph->AddFilter(queue, "RecordingQueue")) return false;
  // While a switch to a new file holds the branch, the frames wait here: up to a second.
  g_object_set(queue, "max-size-bytes", 0u, nullptr);
  const TGstRef<GstPad> input = TGstRef<GstPad>::Adopt(gst_element_get_static_pad(queue, "sink"));
  if (gst_pad_link(copy.Get(), input.Get()) != GST_PAD_LINK_OK) return false;
  GstElement* pin = queue;
  // The gate is there even without pauses: a file must begin at a key frame.
  if (!InsertGrabber(pin, kSlotUncompressedGate, kRoleUncompressedGate) ||
      !FGraph->Connect(pin, F_AVIFileMux, nullptr)) {
    return false;
  }
  LogMessage(true, ll_Info, 0, "the camera's own stream is recorded: no text overlay in the file",
             w_information);
  return true;  // the picture's chain is built on the decoded side, as for a preview
}

// Main thread. A camera that sends neither MJPEG nor H.264 is recorded anew with the encoder;
// a graph built since has nothing to refuse.
void TCaptureEngine::RefuseCopyStream() {
  const QString media = FNetworkState ? FNetworkState->RefusedMedia() : QString();
  if (media.isEmpty() || Destroying() || FGraphType != cs_Recording ||
      !FCurrentSettings.CopyStream) {
    return;
  }
  FCopyStreamRefused = true;
  SayCopyRefused("it sends " + media);
  RecordAnew();
}

void TCaptureEngine::SayCopyRefused(const QString& why) {
  LogMessage(true, ll_Warning, 0,
             QString("the camera's own stream cannot be recorded (%1): recorded with %2")
                 .arg(why, FCurrentSettings.VideoCompressorName),
             w_information);
}

}  // namespace korvana
