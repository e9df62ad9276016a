// The engine's own elements in their slots: the frame grabber and the pause gates.
#include "capture/engine/capture_engine.h"
#include "capture/graph/graph_wrapper.h"
#include "capture/graph/korvana_elements.h"

namespace korvana {

bool TCaptureEngine::InsertGrabber(GstElement*& pin, int slot, int role) {
  TGrabberHandler& handler = FGrabberHandlers[size_t(slot)];
  if (handler.Grabber) return true;  // already in this graph
  handler.Control = std::make_unique<TGrabberControl>();
  TGrabberControl& control = *handler.Control;
  control.ChkAlIn = kGrabberCheckWord;
  // Only the gate in front of the compressor cuts paused time out, so the compressor and the
  // muxer both see one continuous time line; a second shift would cut each pause twice.
  control.LockShf = slot == kSlotUncompressedGate && FGraphType == cs_Recording &&
                    FCurrentSettings.RecordingCanPause &&
                    !FCurrentSettings.RecordingPauseCreatesNewFile;
  control.ForceRGBFormat = fgf_RGB32;
  if (slot == kSlotUncompressedGate) {
    control.CopyStream = FCurrentSettings.CopyStream;
    KeepPreMotionFrames(control);
  }
  const bool frameGrabber = role == kRoleFrameGrabber;
  if (frameGrabber) {
    ConnectFrameCallbacks(control);
    FSmpBuffer.InitAll(FCurrentSettings.MotionDetectorEnabled);
  }
  GstElement* element =
      gst_element_factory_make(frameGrabber ? kFrameGrabberElement : kPauseGateElement, nullptr);
  bool ok = element && SetGrabberControl(element, &control, role) &&
            CheckGrabberControl(control, LogFn());
  const QByteArray name = QByteArray("grb") + QByteArray::number(slot);
  if (ok && frameGrabber) {
    // The fast converter takes the usual 4:2:0 frames; videoconvert behind it has the others.
    TCapsRef bgrx = TCapsRef::Adopt(gst_caps_from_string("video/x-raw,format=BGRx"));
    ok = Chain(pin, gst_element_factory_make(kBgrxConvertElement, nullptr),
               "Color Space Converter") &&
         Chain(pin, gst_element_factory_make("videoconvert", nullptr), "Other Formats Converter") &&
         Chain(pin, element, name.constData(), bgrx.Get());
  } else if (ok) {
    ok = Chain(pin, element, name.constData());
  } else if (element) {
    gst_object_unref(gst_object_ref_sink(element));
  }
  if (!ok) {
    handler = TGrabberHandler();
    return false;
  }
  handler.Grabber = TElementRef::Share(element);
  return true;
}

// The pipeline is gone or stopped by now: no element reads a control block any more.
void TCaptureEngine::ReleaseSlots() {
  for (TGrabberHandler& handler : FGrabberHandlers) {
    if (handler.Control) {
      const std::lock_guard lastUse(handler.Control->InUse);
    }
    handler = TGrabberHandler();
  }
}

}  // namespace korvana
