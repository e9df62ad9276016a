/*
 * Watches the src pad of a capsfilter and decides, at each caps event, whether the pictures keep
 * flowing. The first video caps after a reset fix FSize and pin the filter's format. Caps of
 * another size set FHeld and report through FOnSizeChanged; from then until Reset, every buffer
 * and every further caps event is dropped. Probe calls on the streaming thread meet Reset and
 * HeldSize under FLock.
 */
#include "capture/graph/source_caps_keeper.h"

namespace korvana {

TSourceCapsKeeper::TSourceCapsKeeper(GstElement* filter, TSizeChanged onSizeChanged)
    : FFilter(TElementRef::Share(filter)), FOnSizeChanged(std::move(onSizeChanged)) {
  TGstRef<GstPad> output = TGstRef<GstPad>::Adopt(gst_element_get_static_pad(filter, "src"));
  // Passes this without a destroy notify, so the destructor must remove the probe before the
  // keeper goes.
  FProbe =
      gst_pad_add_probe(output.Get(),
                        GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST |
                                        GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                        OnOutput, this, nullptr);
}

TSourceCapsKeeper::~TSourceCapsKeeper() {
  TGstRef<GstPad> output = TGstRef<GstPad>::Adopt(gst_element_get_static_pad(FFilter.Get(), "src"));
  if (output && FProbe) gst_pad_remove_probe(output.Get(), FProbe);
}

void TSourceCapsKeeper::Reset() {
  const std::lock_guard lock(FLock);
  FSize = FHeldSize = QSize();
  FPinned = false;
  FHeld = false;
  // Clearing the filter's caps lets the next run's first pictures choose the format again.
  g_object_set(FFilter.Get(), "caps", nullptr, nullptr);
}

std::optional<QSize> TSourceCapsKeeper::HeldSize() {
  const std::lock_guard lock(FLock);
  return FHeld.load() ? std::optional<QSize>(FHeldSize) : std::nullopt;
}

GstPadProbeReturn TSourceCapsKeeper::OnOutput(GstPad*, GstPadProbeInfo* info, gpointer self) {
  return static_cast<TSourceCapsKeeper*>(self)->Pass(info);
}

GstPadProbeReturn TSourceCapsKeeper::Pass(GstPadProbeInfo* info) {
  if (!(info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM)) {
    return FHeld.load() ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
  }
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS) return GST_PAD_PROBE_OK;
  GstCaps* caps = nullptr;
  gst_event_parse_caps(event, &caps);
  return PassCaps(caps);
}

// A caps event held back is sent again before every buffer, and held back again.
GstPadProbeReturn TSourceCapsKeeper::PassCaps(GstCaps* caps) {
  GstVideoInfo video;
  if (!caps || !gst_video_info_from_caps(&video, caps)) return GST_PAD_PROBE_OK;
  const QSize size(GST_VIDEO_INFO_WIDTH(&video), GST_VIDEO_INFO_HEIGHT(&video));
  const std::lock_guard lock(FLock);
  // Without a callback, FSize follows every caps event, so the size check below never holds
  // anything back.
  if (!FSize.isValid() || !FOnSizeChanged) FSize = size;
  if (FHeld.load()) return GST_PAD_PROBE_DROP;
  if (size != FSize) {
    FHeldSize = size;
    FHeld = true;
    // Runs with FLock held, so the callback must not call HeldSize or Reset on this thread.
    FOnSizeChanged();
    return GST_PAD_PROBE_DROP;
  }
  if (!FPinned) Pin(caps, video);
  return GST_PAD_PROBE_OK;
}

// Only what the converter can change is pinned. Grey first pictures (a camera started at
// night) are turned into a colour format first, so that the day's colours get through.
void TSourceCapsKeeper::Pin(GstCaps* caps, const GstVideoInfo& video) {
  // Grey caps are not pinned: the filter asks for I420, and the converter's I420 caps of the same
  // size then reach Pin while FPinned is still false.
  if (GST_VIDEO_INFO_IS_GRAY(&video)) {
    TCapsRef colour = TCapsRef::Adopt(gst_caps_from_string("video/x-raw,format=I420"));
    g_object_set(FFilter.Get(), "caps", colour.Get(), nullptr);
    return;  // pinned once the converter's colour pictures come
  }
  const GstStructure* first = gst_caps_get_structure(caps, 0);
  GstStructure* pinned = gst_structure_new_empty("video/x-raw");
  for (const char* field : {"format", "colorimetry", "chroma-site"}) {
    if (const GValue* value = gst_structure_get_value(first, field)) {
      gst_structure_set_value(pinned, field, value);
    }
  }
  // Width, height and frame rate stay unset, so the pinned caps fix only the format and colour
  // fields.
  TCapsRef filter = TCapsRef::Adopt(gst_caps_new_full(pinned, nullptr));
  g_object_set(FFilter.Get(), "caps", filter.Get(), nullptr);
  FPinned = true;
}

}  // namespace korvana
