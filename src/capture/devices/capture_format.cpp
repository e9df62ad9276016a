/*
 * Picks the subtype and the caps that a capture asks of a device. ChooseCaptureSubtype works from
 * the size and the device name alone. ChooseCaptureFormat then walks the capabilities read from
 * the offered caps, where index i is structure i of those caps, and builds the result through
 * FormatFor.
 */
#include "capture/devices/capture_format.h"

#include "capture/base/engine_log.h"
#include "capture/devices/device_discovery.h"

namespace korvana {
namespace {

// A copy of structure fixed to size, at frameRate when the device allows it.
TCapsRef FormatFor(const GstStructure* structure, QSize size, int frameRate) {
  // The copy is owned by the caps made from it below.
  GstStructure* chosen = gst_structure_copy(structure);
  if (size.isValid() && !size.isEmpty()) {
    gst_structure_set(chosen, "width", G_TYPE_INT, size.width(), "height", G_TYPE_INT,
                      size.height(), nullptr);
  }
  TCapsRef caps = TCapsRef::Adopt(gst_caps_new_full(chosen, nullptr));
  TCapsRef rate = TCapsRef::Adopt(gst_caps_copy(caps.Get()));
  // The frame rate is in hundredths: 2500 becomes 2500/100, which is 25 frames per second.
  gst_caps_set_simple(rate.Get(), "framerate", GST_TYPE_FRACTION, frameRate, 100, nullptr);
  // The rate is kept only when it fits what the structure offers; otherwise the caps go out with
  // the structure's own framerate field.
  if (gst_caps_can_intersect(rate.Get(), caps.Get())) return rate;
  return caps;
}

// The intersection succeeds when size equals the structure's fixed size or lies inside its ranges
// or lists.
bool HasSize(const GstStructure* structure, QSize size) {
  TCapsRef wanted = TCapsRef::Adopt(gst_caps_new_simple(gst_structure_get_name(structure), "width",
                                                        G_TYPE_INT, size.width(), "height",
                                                        G_TYPE_INT, size.height(), nullptr));
  TCapsRef offered = TCapsRef::Adopt(gst_caps_new_full(gst_structure_copy(structure), nullptr));
  return gst_caps_can_intersect(wanted.Get(), offered.Get());
}

}  // namespace

// Large sizes prefer uncompressed 24-bit and fewer frames: USB bandwidth runs out first.
QString ChooseCaptureSubtype(const QStringList& subtypes, QSize size, const QString& deviceName,
                             bool frameRateSet, int& frameRate) {
  QString chosen;
  const int width = size.width(), height = size.height();
  // Example: 1280x720 takes YUY2 here, then BGR below if offered, and an unset rate becomes 1500
  // because 720 is under 768. A size of 1280x1024 gets 500. A size of 640x480 passes both tests
  // untouched.
  if (width > 640 && height > 480 && subtypes.contains("YUY2")) chosen = "YUY2";
  if (width >= 800 && height >= 600) {
    if (subtypes.contains("BGR")) chosen = "BGR";
    if (!frameRateSet) frameRate = (width < 1024 || height < 768) ? 1500 : 500;
  }
  if (deviceName.contains("IEI") && subtypes.contains("YUY2")) chosen = "YUY2";
  if (!chosen.isEmpty()) return chosen;
  // Otherwise the first subtype whose trimmed, uppercased name contains RGB is returned, spelled
  // as it is in the list.
  for (const QString& subtype : subtypes) {
    if (subtype.trimmed().toUpper().contains("RGB")) return subtype;
  }
  return {};
}

TCapsRef ChooseCaptureFormat(const GstCaps* offered, const QString& subtype, QSize size,
                             int sizeIndex, int frameRate, const TLogFn& log) {
  const std::vector<TCapsCapability> capabilities = CapabilitiesOfCaps(offered);
  auto ofSubtype = [&](size_t i) {
    return subtype.isEmpty() || capabilities[i].Subtype == subtype;
  };
  for (size_t i = 0; i < capabilities.size(); ++i) {
    const GstStructure* structure = gst_caps_get_structure(offered, guint(i));
    // An invalid size matches the first capability of the subtype.
    if (ofSubtype(i) && (!size.isValid() || HasSize(structure, size))) {
      return FormatFor(structure, size, frameRate);
    }
  }
  if (!size.isValid()) return {};
  for (size_t i = 0; i < capabilities.size(); ++i) {
    if (!ofSubtype(i)) continue;
    // Only a size the operator picked from the list is news; the default size is forced quietly.
    if (sizeIndex > 0 && log) {
      log(e_set_format, ll_Warning,
          "the size selected is not available for this analog video standard or this subtype");
    }
    // Only the first capability of the subtype is used, and FormatFor writes size over that
    // capability's own size.
    return FormatFor(gst_caps_get_structure(offered, guint(i)), size, frameRate);
  }
  // Reached when no capability has the subtype, or when the caps held no capabilities at all.
  return TCapsRef::Adopt(gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, size.width(),
                                             "height", G_TYPE_INT, size.height(), nullptr));
}

}  // namespace korvana
