/*
 * Reads a device's caps into capabilities and turns them into the subtype, size and format lists
 * of a first discovery. DiscoverDevice uses the caps the device announced, or opens the device
 * briefly to query its source pad when those caps say nothing. Each capability then goes through
 * TDiscovery, which drops duplicates and logs every new entry. Sizes come from the device's own
 * bounds when it announced them, and from bounded ranges otherwise. DV and MPEG stream devices get
 * fixed size lists instead, and only the announced path picks a default by analog video standard.
 */
#include "capture/devices/device_discovery.h"

#include <algorithm>
#include <limits>

namespace korvana {

namespace {

// Bounds of the sizes tried when a device describes its formats without sizes.
constexpr QSize kMediaTypeMinSize(80, 60);
constexpr QSize kMediaTypeMaxSize(2048, 1536);

// Added without a default copy when the device has an analog video decoder.
constexpr QSize kAnalogDecoderSizes[] = {{176, 144}, {320, 240}, {352, 240}, {352, 288},
                                         {480, 288}, {480, 480}, {640, 480}, {704, 480},
                                         {720, 480}, {704, 576}, {720, 576}};

// Value is the size that stands for the field; Fixed is set only for a single int.
struct TDimension {
  int Value = 0;
  int Min = 0;
  int Max = 0;
  bool Fixed = false;
};

// A range has no size of its own. Its largest size stands for it: that is the device's
// full picture, and every size halved from it still lies inside the range.
TDimension ReadDimension(const GstStructure* structure, const char* field) {
  TDimension dimension;
  const GValue* value = gst_structure_get_value(structure, field);
  if (!value) return dimension;
  if (G_VALUE_HOLDS_INT(value)) {
    dimension.Value = dimension.Min = dimension.Max = g_value_get_int(value);
    dimension.Fixed = true;
  } else if (GST_VALUE_HOLDS_INT_RANGE(value)) {
    dimension.Min = gst_value_get_int_range_min(value);
    dimension.Max = dimension.Value = gst_value_get_int_range_max(value);
  } else if (GST_VALUE_HOLDS_LIST(value) && gst_value_list_get_size(value) > 0) {
    dimension.Min = std::numeric_limits<int>::max();
    for (guint i = 0; i < gst_value_list_get_size(value); ++i) {
      const GValue* item = gst_value_list_get_value(value, i);
      if (!G_VALUE_HOLDS_INT(item)) continue;
      dimension.Min = std::min(dimension.Min, g_value_get_int(item));
      dimension.Max = std::max(dimension.Max, g_value_get_int(item));
    }
    if (dimension.Max == 0) dimension.Min = 0;
    dimension.Value = dimension.Max;
  }
  return dimension;
}

QString SubtypeOf(const GstStructure* structure) {
  const char* mediaType = gst_structure_get_name(structure);
  // Examples: image/jpeg gives MJPG, and raw video with the format list {BGRx, I420} gives BGRx.
  // video/x-dv stays video/x-dv, and raw video without a string format falls back to video/x-raw.
  if (gst_structure_has_name(structure, "image/jpeg")) return "MJPG";
  if (gst_structure_has_name(structure, "video/x-raw")) {
    const GValue* format = gst_structure_get_value(structure, "format");
    if (format && GST_VALUE_HOLDS_LIST(format) && gst_value_list_get_size(format) > 0) {
      format = gst_value_list_get_value(format, 0);
    }
    if (format && G_VALUE_HOLDS_STRING(format))
      return QString::fromUtf8(g_value_get_string(format));
  }
  return QString::fromUtf8(mediaType);
}

QString FormatText(const GstCaps* caps, guint index) {
  GstCaps* single = gst_caps_copy_nth(caps, index);
  gchar* text = gst_caps_to_string(single);
  const QString result = QString::fromUtf8(text);
  g_free(text);
  gst_caps_unref(single);
  return result;
}

bool OffersDigitalVideo(const std::vector<TCapsCapability>& capabilities) {
  return std::any_of(capabilities.begin(), capabilities.end(),
                     [](const auto& c) { return c.Subtype == "video/x-dv"; });
}

bool OffersMpegStream(const GstCaps* caps) {
  for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
    const GstStructure* structure = gst_caps_get_structure(caps, i);
    gboolean systemStream = FALSE;
    if (gst_structure_has_name(structure, "video/mpegts") ||
        (gst_structure_has_name(structure, "video/mpeg") &&
         gst_structure_get_boolean(structure, "systemstream", &systemStream) && systemStream)) {
      return true;
    }
  }
  return false;
}

// What the source pad offers once the device is open: the caps of a device that
// describes nothing in advance.
TCapsRef QueryOpenedDeviceCaps(const TDeviceMoniker& device) {
  if (!device.CreateElement) return {};
  const TElementRef element = AdoptCreatedElement(device.CreateElement(nullptr));
  if (!element) return {};
  TCapsRef caps;
  // READY opens the device, which lets its src pad answer a caps query.
  if (gst_element_set_state(element.Get(), GST_STATE_READY) != GST_STATE_CHANGE_FAILURE) {
    const TGstRef<GstPad> pad =
        TGstRef<GstPad>::Adopt(gst_element_get_static_pad(element.Get(), "src"));
    if (pad) caps = TCapsRef::Adopt(gst_pad_query_caps(pad.Get(), nullptr));
  }
  // Returns to NULL in every case, even after a failed READY, before the element's reference is
  // dropped.
  gst_element_set_state(element.Get(), GST_STATE_NULL);
  return caps;
}

// Null, ANY and empty caps all count as saying nothing.
bool IsDescriptive(const GstCaps* caps) {
  return caps && !gst_caps_is_any(caps) && !gst_caps_is_empty(caps);
}

// The sizes of a media type are tried between fixed bounds; an open range is brought into
// them first, or its largest int would become a size.
TVideoCapability MediaTypeCapability(const TCapsCapability& capability) {
  // Example: an open width range up to 32767 becomes 2048, and such a height becomes 1536. A fixed
  // size is kept even outside the bounds, while min and max are always the bounds.
  TVideoCapability size = capability.Size;
  if (!capability.FixedSize) {
    size.Width = std::clamp(size.Width, kMediaTypeMinSize.width(), kMediaTypeMaxSize.width());
    size.Height = std::clamp(size.Height, kMediaTypeMinSize.height(), kMediaTypeMaxSize.height());
  }
  size.MinWidth = kMediaTypeMinSize.width();
  size.MinHeight = kMediaTypeMinSize.height();
  size.MaxWidth = kMediaTypeMaxSize.width();
  size.MaxHeight = kMediaTypeMaxSize.height();
  return size;
}

class TDiscovery {
 public:
  // Holds references, so result and log must outlive it.
  TDiscovery(TDiscoveryResult& result, const TLogFn& log) : FResult(result), FLog(log) {}

  void AddSubtype(const QString& subtype) {
    // Empty and repeated subtypes are dropped, so each subtype is logged once.
    if (subtype.isEmpty() || FResult.Lists.Subtypes.contains(subtype)) return;
    FResult.Lists.Subtypes.append(subtype);
    Log(1, i_discovering_device, "video format: " + subtype);
  }

  void AddSize(QSize size, bool withDefaultCopy) {
    // Logged only when the size list reports the size as newly added.
    if (FResult.Lists.Sizes.AddSize(size, withDefaultCopy)) {
      Log(1, i_discovering_device, "video size: " + VideoSizeEntry(size));
    }
  }

  void Log(int level, TLogType type, const QString& message) const {
    // The callback takes type, level and message in that order; a null one makes discovery silent.
    if (FLog) FLog(type, level, message);
  }

 private:
  TDiscoveryResult& FResult;
  const TLogFn& FLog;
};

}  // namespace

// One entry per structure, in order, so entry i describes structure i, which ChooseCaptureFormat
// relies on. Null or ANY caps give an empty list, and so do empty caps, which have no structures.
std::vector<TCapsCapability> CapabilitiesOfCaps(const GstCaps* caps) {
  std::vector<TCapsCapability> capabilities;
  if (!caps || gst_caps_is_any(caps)) return capabilities;
  for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
    const GstStructure* structure = gst_caps_get_structure(caps, i);
    const TDimension width = ReadDimension(structure, "width");
    const TDimension height = ReadDimension(structure, "height");
    TCapsCapability capability;
    capability.Subtype = SubtypeOf(structure);
    capability.Size = {width.Value, height.Value, width.Min, height.Min, width.Max, height.Max};
    capability.FixedSize = width.Fixed && height.Fixed;
    capability.Format = FormatText(caps, i);
    capabilities.push_back(std::move(capability));
  }
  return capabilities;
}

TDiscoveryResult DiscoverDevice(const TDeviceMoniker& device, const TDiscoveryOptions& options,
                                const TLogFn& log) {
  TDiscoveryResult result;
  TDiscovery discovery(result, log);
  discovery.Log(1, i_begin_discovering_device,
                "one-time video device discovery:\r\n" + options.DeviceName + "\r\nplease wait...");

  TCapsRef caps = device.Caps;
  // True when the announced caps describe formats. In that case their own bounds are used below
  // and a default size is chosen at the end.
  const bool capabilityPath = IsDescriptive(caps.Get());
  if (!capabilityPath) caps = QueryOpenedDeviceCaps(device);
  const std::vector<TCapsCapability> capabilities =
      IsDescriptive(caps.Get()) ? CapabilitiesOfCaps(caps.Get()) : std::vector<TCapsCapability>{};
  // Nothing was learned: the error is logged and Discovered stays false.
  if (capabilities.empty()) {
    discovery.Log(3, e_get_video_format, "get Video format");
    discovery.Log(1, i_end_discovering_device, "end of video device discovery");
    return result;
  }

  for (const TCapsCapability& capability : capabilities) {
    discovery.AddSubtype(capability.Subtype);
    const TVideoCapability size =
        capabilityPath ? capability.Size : MediaTypeCapability(capability);
    for (const QSize found : SizesOfCapability(size)) discovery.AddSize(found, true);
    // Formats keeps one text per capability, duplicates included.
    result.Lists.Formats.append(capability.Format);
  }
  if (options.HasAnalogVideoDecoder) {
    for (const QSize size : kAnalogDecoderSizes) discovery.AddSize(size, false);
  }

  result.IsDigitalVideoIn = OffersDigitalVideo(capabilities);
  result.IsMpegStream = !result.IsDigitalVideoIn && OffersMpegStream(caps.Get());
  // DV is checked first, and MPEG only without DV. Either fixed list replaces every size gathered
  // above, the analog decoder sizes included.
  if (result.IsDigitalVideoIn) {
    result.Lists.Sizes.SetEntries(DigitalVideoSizeEntries());
  } else if (result.IsMpegStream) {
    result.Lists.Sizes.SetEntries(MpegStreamSizeEntries());
  } else if (capabilityPath) {
    result.Lists.Sizes.ChooseCapabilityDefault(options.AnalogVideoStandard);
  }
  result.Discovered = true;
  discovery.Log(1, i_end_discovering_device, "end of video device discovery");
  return result;
}

}  // namespace korvana
