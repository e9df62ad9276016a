// A source whose pictures change while its graph runs: a new format is absorbed where the
// source ends; a new size goes on in a new file, with one line, and a preview simply shows it.
#include "capture/engine/capture_engine.h"

namespace korvana {

bool TCaptureEngine::InsertCapsKeeper() {
  GstElement* pin = F_VideoPin;
  if (!Chain(pin, gst_element_factory_make("videoconvert", nullptr), "Source Converter")) {
    return false;
  }
  GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
  if (!Chain(pin, filter, "Source Format")) return false;
  F_VideoPin = pin;
  TSourceCapsKeeper::TSizeChanged onSizeChanged;
  if (FGraphType == cs_Recording) {
    // The wake-up carries no data: the size waits in the keeper.
    onSizeChanged = [this] {
      QMetaObject::invokeMethod(
          this, [this] { GoOnInNewFile(); }, Qt::QueuedConnection);
    };
  }
  FCapsKeeper = std::make_unique<TSourceCapsKeeper>(filter, std::move(onSizeChanged));
  return true;
}

// Main thread. A wake-up of a graph that has gone or restarted since finds nothing held. The
// chain behind the source, like an AVI file, holds one size: the recording is built anew, into
// a new file, and goes on writing when it was; the new keeper takes the new size.
void TCaptureEngine::GoOnInNewFile() {
  const std::optional<QSize> size = FCapsKeeper ? FCapsKeeper->HeldSize() : std::nullopt;
  if (!size || Destroying() || FGraphType != cs_Recording) return;
  LogMessage(true, ll_Info, 0,
             QString("picture size changed to %1x%2: recording goes on in a new file")
                 .arg(size->width())
                 .arg(size->height()),
             w_generate_new_file);
  RecordAnew();
}

// The recording is built anew, and writes again at once when it was writing.
void TCaptureEngine::RecordAnew() {
  const bool writing = FIsRecordingRunning && !FIsRecordingPaused;
  SendTask(WMStopGraph, false);
  if (StartRecording() && writing) ResumeRecording();
}

}  // namespace korvana
