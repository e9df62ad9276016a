/*
 * Maps caps to the four-character code an AVI video stream header carries. AviFourCCOfCaps fixates
 * a copy of the caps and reads the media name of the first structure. Fixed names map straight to
 * a code, raw video goes by its format string, and the versioned families go by their version
 * field, with "other" or "MPEG" when nothing matches. AviFourCCOfMuxInput finds the mux's first
 * sink pad whose name starts with video_. It intersects what that pad's peer offers with the pad
 * template in the peer's order and classifies the result.
 */
#include "capture/recording/avi_fourcc.h"

#include <cstring>

#include "capture/base/gst_handles.h"

namespace korvana {
namespace {

struct TVersionCode {
  int Version;
  const char* Code;
};

// A code chosen by a version field; fallback when the version is not listed.
QString ByVersion(const GstStructure* s, const char* field,
                  std::initializer_list<TVersionCode> codes, const char* fallback) {
  int version = 0;
  // A missing field or an unlisted version gives the fallback; e.g. divxversion 6 returns "other".
  if (gst_structure_get_int(s, field, &version)) {
    for (const TVersionCode& code : codes) {
      if (code.Version == version) return code.Code;
    }
  }
  return fallback;
}

QString RawVideoCode(const GstStructure* s) {
  const char* format = gst_structure_get_string(s, "format");
  // Raw video without a format string gets no code.
  if (!format) return "other";
  static constexpr std::pair<const char*, const char*> kCodes[] = {
      {"YUY2", "YUY2"}, {"UYVY", "UYVY"}, {"I420", "I420"}, {"GRAY8", "Y800"}, {"v210", "v210"}};
  for (const auto& [name, code] : kCodes) {
    if (std::strcmp(format, name) == 0) return code;
  }
  return "other";  // BGR, BGRx, BGRA: a bitmap without a code
}

}  // namespace

QString AviFourCCOfCaps(const GstCaps* caps) {
  // Null, empty or ANY caps give "other" without being fixated.
  if (!caps || gst_caps_is_empty(caps) || gst_caps_is_any(caps)) return "other";
  // Fixation works on a copy and settles every range or list to one value, so the version and
  // format fields read as single values; the adopted reference frees that copy.
  const TCapsRef fixed = TCapsRef::Adopt(gst_caps_fixate(gst_caps_copy(caps)));
  const GstStructure* s = gst_caps_get_structure(fixed.Get(), 0);
  const QString media = QString::fromUtf8(gst_structure_get_name(s));
  static constexpr std::pair<const char*, const char*> kPlain[] = {
      {"video/x-huffyuv", "HFYU"}, {"image/jpeg", "MJPG"},   {"video/x-dv", "DVSD"},
      {"video/x-h263", "H263"},    {"video/x-h264", "H264"}, {"image/x-jpc", "MJ2C"},
      {"video/x-vp8", "VP80"},     {"image/png", "png "}};
  for (const auto& [name, code] : kPlain) {
    if (media == name) return code;
  }
  if (media == "video/x-raw") return RawVideoCode(s);
  if (media == "video/x-divx")
    return ByVersion(s, "divxversion", {{3, "DIV3"}, {4, "DIVX"}, {5, "DX50"}}, "other");
  if (media == "video/x-msmpeg")
    return ByVersion(s, "msmpegversion", {{41, "MPG4"}, {42, "MP42"}, {43, "MP43"}}, "MPEG");
  // Version 4 gets the DivX code; any other version, such as 1, falls back to "MPEG".
  if (media == "video/mpeg") return ByVersion(s, "mpegversion", {{2, "MPG2"}, {4, "DIVX"}}, "MPEG");
  if (media == "video/x-wmv")
    return ByVersion(s, "wmvversion", {{1, "WMV1"}, {2, "WMV2"}, {3, "WMV3"}}, "other");
  return "other";
}

QString AviFourCCOfMuxInput(GstElement* mux) {
  if (!mux) return "other";
  TGstRef<GstPad> input;
  GST_OBJECT_LOCK(mux);
  // The object lock keeps the sink pad list stable while it is walked; the matching pad is shared
  // so it outlives the lock.
  for (GList* item = GST_ELEMENT(mux)->sinkpads; item && !input; item = item->next) {
    GstPad* pad = GST_PAD(item->data);
    if (g_str_has_prefix(GST_PAD_NAME(pad), "video_")) input = TGstRef<GstPad>::Share(pad);
  }
  GST_OBJECT_UNLOCK(mux);
  if (!input) return "other";
  // In the order the branch prefers, as its encoder negotiates: the mux's own order would put
  // "video/x-divx" before the "video/mpeg" an MPEG-4 encoder sends.
  const TCapsRef offered = TCapsRef::Adopt(gst_pad_peer_query_caps(input.Get(), nullptr));
  const TCapsRef accepted = TCapsRef::Adopt(gst_pad_get_pad_template_caps(input.Get()));
  const TCapsRef taken = TCapsRef::Adopt(
      gst_caps_intersect_full(offered.Get(), accepted.Get(), GST_CAPS_INTERSECT_FIRST));
  return AviFourCCOfCaps(taken.Get());
}

}  // namespace korvana
