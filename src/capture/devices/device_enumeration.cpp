/*
 * Builds the lists of video sources, audio sources and video encoders as TDeviceMoniker entries.
 * Each entry carries a stable name, a display name, a factory name, its caps and a function that
 * creates a fresh element. Real devices come from a one-shot device monitor probe, with their
 * names made stable through udev links. Test cameras described by an environment variable are
 * appended after them. Encoders are the encoder factories whose output avimux accepts on a video
 * pad, in rank order.
 */
#include "capture/devices/device_enumeration.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <memory>

#include "capture/devices/synthetic_light.h"
#include "capture/devices/synthetic_visitor.h"

namespace korvana {

namespace {

using TStructurePtr = std::unique_ptr<GstStructure, decltype(&gst_structure_free)>;
using TFactoryRef = TGstRef<GstElementFactory>;

// Takes over a new GstObject, sinking it first when it is still floating.
template <class T>
TGstRef<T> AdoptSunk(T* object) {
  // Floating references are sunk so the handle owns a full one; other references are taken over as
  // they are.
  if (object && g_object_is_floating(object)) gst_object_ref_sink(object);
  return TGstRef<T>::Adopt(object);
}

// Takes ownership of text and frees it after conversion; a null text gives an empty string.
QString FromUtf8Owned(gchar* text) {
  const QString result = QString::fromUtf8(text);
  g_free(text);
  return result;
}

// The udev link that names the same device node, by-id before by-path: /dev/videoN
// numbers change with the plugging order, the links do not.
QString StableDeviceLink(const QString& devicePath) {
  namespace fs = std::filesystem;
  std::error_code error;
  // canonical resolves every link, so the node and each udev link compare as real paths. A node
  // that cannot be resolved gives no link.
  const fs::path target = fs::canonical(devicePath.toStdString(), error);
  if (error) return {};
  // by-id is searched completely before by-path, and a missing folder is skipped.
  for (const char* folder : {"/dev/v4l/by-id", "/dev/v4l/by-path"}) {
    std::vector<fs::path> links;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      links.push_back(it->path());
    }
    // Sorting makes the choice repeatable when several links name the same node.
    std::sort(links.begin(), links.end());
    for (const fs::path& link : links) {
      std::error_code linkError;
      if (fs::canonical(link, linkError) == target && !linkError) {
        return QString::fromStdString(link.string());
      }
    }
  }
  return {};
}

QString DeviceIdentity(GstDevice* device, const QString& friendlyName) {
  const TStructurePtr properties(gst_device_get_properties(device), gst_structure_free);
  if (!properties) return friendlyName;
  // The first non-empty key wins. A /dev/ path is swapped for its stable link when one exists, and
  // any other path is used as given.
  for (const char* key : {"device.path", "api.v4l2.path", "object.path", "node.name"}) {
    const gchar* value = gst_structure_get_string(properties.get(), key);
    if (!value || !*value) continue;
    const QString path = QString::fromUtf8(value);
    if (path.startsWith("/dev/")) {
      const QString link = StableDeviceLink(path);
      if (!link.isEmpty()) return link;
    }
    return path;
  }
  // When no known key is present, the whole property structure, as text, is the identity.
  return FromUtf8Owned(gst_structure_to_string(properties.get()));
}

std::vector<TDeviceMoniker> EnumerateMonitoredDevices(const char* deviceClass) {
  EnsureGstInitialized();
  std::vector<TDeviceMoniker> result;
  const auto monitor = AdoptSunk(gst_device_monitor_new());
  if (!monitor || !gst_device_monitor_add_filter(monitor.Get(), deviceClass, nullptr)) {
    return result;
  }
  // Probes without starting the monitor: no provider thread is left behind, and a machine
  // without any provider or device simply gives an empty list.
  GList* devices = gst_device_monitor_get_devices(monitor.Get());
  // The list holds a reference to each device, which is taken over here; g_list_free afterwards
  // frees only the list itself.
  for (GList* item = devices; item; item = item->next) {
    const TDeviceRef device = TDeviceRef::Adopt(GST_DEVICE(item->data));
    // An element is made once to learn its factory and is dropped at the end of the iteration.
    // Devices that give no element or no factory are left out.
    const auto element = AdoptSunk(gst_device_create_element(device.Get(), nullptr));
    // The factory pointer is borrowed from element and used only while element lives.
    GstElementFactory* factory = element ? gst_element_get_factory(element.Get()) : nullptr;
    if (!factory) continue;
    TDeviceMoniker moniker;
    moniker.FriendlyName = FromUtf8Owned(gst_device_get_display_name(device.Get()));
    moniker.DisplayName = DeviceIdentity(device.Get(), moniker.FriendlyName);
    moniker.Clsid = QString::fromUtf8(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)));
    moniker.Caps = TCapsRef::Adopt(gst_device_get_caps(device.Get()));
    // The lambda's copy of device adds a reference, so the device lives as long as the moniker's
    // function does.
    moniker.CreateElement = [device](const char* name) {
      return gst_device_create_element(device.Get(), name);
    };
    result.push_back(std::move(moniker));
  }
  g_list_free(devices);
  // Stable sort: entries with equal display names keep the monitor's order.
  std::stable_sort(result.begin(), result.end(),
                   [](const auto& a, const auto& b) { return a.DisplayName < b.DisplayName; });
  return result;
}

bool IsVideoTestPattern(const QString& pattern) {
  const auto source = AdoptSunk(gst_element_factory_make("videotestsrc", nullptr));
  if (!source) return false;
  // A videotestsrc instance is made only to read its pattern enumeration; without that plugin,
  // nothing counts as a pattern.
  GParamSpec* param = g_object_class_find_property(G_OBJECT_GET_CLASS(source.Get()), "pattern");
  if (!param || !G_IS_PARAM_SPEC_ENUM(param)) return false;
  GEnumClass* patterns = G_PARAM_SPEC_ENUM(param)->enum_class;
  const QByteArray name = pattern.toUtf8();
  // Both the short nick and the full enum name are accepted.
  return g_enum_get_value_by_nick(patterns, name.constData()) ||
         g_enum_get_value_by_name(patterns, name.constData());
}

// A camera that compresses its pictures itself, as USB cameras do at their larger sizes.
GstElement* CreateJpegTestSource(const char* name, const QByteArray& pattern) {
  const QByteArray description =
      "videotestsrc is-live=true pattern=" + pattern + " ! jpegenc quality=80";
  // TRUE ghosts the encoder's unlinked output, so the bin has a source pad.
  GstElement* bin = gst_parse_bin_from_description(description.constData(), TRUE, nullptr);
  if (bin && name) gst_element_set_name(bin, name);
  return bin;
}

TCapsRef SyntheticCameraCaps(const QStringList& formats) {
  struct TSize {
    int Width;
    int Height;
  };
  // Four sizes, each at 25 frames per second.
  static constexpr std::array<TSize, 4> kSizes{{{640, 480}, {320, 240}, {160, 120}, {1280, 720}}};
  GstCaps* caps = gst_caps_new_empty();
  // JPEG caps are used only when the format list is exactly MJPG; the format list built below is
  // then freed instead of set.
  const bool jpeg = formats == QStringList{"MJPG"};
  for (const TSize& size : kSizes) {
    GstStructure* structure = gst_structure_new_empty(jpeg ? "image/jpeg" : "video/x-raw");
    GValue list = G_VALUE_INIT;
    gst_value_list_init(&list, guint(formats.size()));
    for (const QString& format : formats) {
      GValue value = G_VALUE_INIT;
      g_value_init(&value, G_TYPE_STRING);
      g_value_set_string(&value, format.toUtf8().constData());
      // The list takes value over, so value is not unset here.
      gst_value_list_append_and_take_value(&list, &value);
    }
    if (jpeg)
      g_value_unset(&list);
    else
      gst_structure_take_value(structure, "format", &list);
    gst_structure_set(structure, "width", G_TYPE_INT, size.Width, "height", G_TYPE_INT, size.Height,
                      "framerate", GST_TYPE_FRACTION, 25, 1, nullptr);
    gst_caps_append_structure(caps, structure);
  }
  return TCapsRef::Adopt(caps);
}

// A name may appear twice ("ball,ball"); the occurrence number keeps both apart and keeps
// each identity when other patterns are added to or taken from the variable. "ball/YUY2" is a
// camera that offers only that format, as a USB camera offers YUY2; "ball/MJPG" sends JPEGs.
std::vector<TDeviceMoniker> SyntheticCameras() {
  // Example: with the variable "ball,ball/YUY2,ball", the display names are korvana-test:ball:1,
  // korvana-test:ball/YUY2:1 and korvana-test:ball:2. The second camera is named Korvana test
  // camera (ball, YUY2) and has only YUY2 in its caps.
  std::vector<TDeviceMoniker> result;
  const QString variable = qEnvironmentVariable(kTestDevicesVariable);
  QStringList seen;
  for (const QString& part : variable.split(',', Qt::SkipEmptyParts)) {
    const QString entry = part.trimmed();
    const QString pattern = entry.section('/', 0, 0);
    const QString onlyFormat = entry.section('/', 1, 1);
    const bool visitor = pattern == kVisitorPattern;
    const bool light = IsLightClipPattern(pattern);
    // Kept entries are the visitor pattern, a light clip pattern or a known videotestsrc pattern;
    // anything else is skipped silently.
    if (pattern.isEmpty() || (!visitor && !light && !IsVideoTestPattern(pattern))) continue;
    // A format must be three to five ASCII letters or digits.
    if (!onlyFormat.isEmpty() && !onlyFormat.contains(QRegularExpression("^[A-Za-z0-9]{3,5}$")))
      continue;
    // Only accepted entries are counted, so skipped entries never shift the numbers.
    seen.append(entry);
    TDeviceMoniker moniker;
    const QString name = onlyFormat.isEmpty() ? pattern : pattern + ", " + onlyFormat;
    moniker.DisplayName = QString("korvana-test:%1:%2").arg(entry).arg(seen.count(entry));
    moniker.FriendlyName = QString("Korvana test camera (%1)").arg(name);
    moniker.Clsid = "videotestsrc";
    moniker.Caps = SyntheticCameraCaps(onlyFormat.isEmpty() ? QStringList{"BGRx", "I420", "YUY2"}
                                                            : QStringList{onlyFormat});
    // Builds a fresh source on each call. Visitor wins over light clip, light clip wins over JPEG,
    // and plain videotestsrc comes last.
    moniker.CreateElement = [pattern = pattern.toUtf8(), visitor, light,
                             jpeg = onlyFormat == "MJPG"](const char* name) {
      if (visitor) return CreateVisitorSource(name);
      if (light) return CreateLightClipSource(name, QString::fromUtf8(pattern));
      if (jpeg) return CreateJpegTestSource(name, pattern);
      GstElement* source = gst_element_factory_make("videotestsrc", name);
      if (source) {
        g_object_set(source, "is-live", TRUE, nullptr);
        // Set from a string, so either a nick or a full name parses into the enum.
        gst_util_set_object_arg(G_OBJECT(source), "pattern", pattern.constData());
      }
      return source;
    };
    result.push_back(std::move(moniker));
  }
  return result;
}

// Unites the caps of every src pad template. gst_caps_merge takes both arguments, so its result
// replaces caps each time. A factory with no src templates leaves the caps empty.
TCapsRef SourceTemplateCaps(GstElementFactory* factory) {
  GstCaps* caps = gst_caps_new_empty();
  for (const GList* item = gst_element_factory_get_static_pad_templates(factory); item;
       item = item->next) {
    auto* padTemplate = static_cast<GstStaticPadTemplate*>(item->data);
    if (padTemplate->direction != GST_PAD_SRC) continue;
    caps = gst_caps_merge(caps, gst_static_pad_template_get_caps(padTemplate));
  }
  return TCapsRef::Adopt(caps);
}

TCapsRef AviMuxVideoCaps() {
  // gst_element_factory_find returns a reference of its own, which is taken over here.
  const TFactoryRef mux = TFactoryRef::Adopt(gst_element_factory_find("avimux"));
  if (!mux) return {};
  for (const GList* item = gst_element_factory_get_static_pad_templates(mux.Get()); item;
       item = item->next) {
    auto* padTemplate = static_cast<GstStaticPadTemplate*>(item->data);
    // The first sink template named video_... gives the caps; the result is null when avimux or
    // such a template is absent.
    if (padTemplate->direction == GST_PAD_SINK &&
        g_str_has_prefix(padTemplate->name_template, "video_")) {
      return TCapsRef::Adopt(gst_static_pad_template_get_caps(padTemplate));
    }
  }
  return {};
}

}  // namespace

std::vector<TDeviceMoniker> EnumerateVideoSources() {
  std::vector<TDeviceMoniker> result = EnumerateMonitoredDevices("Video/Source");
  // Real devices come first, sorted, and test cameras follow in the variable's order.
  for (TDeviceMoniker& synthetic : SyntheticCameras()) result.push_back(std::move(synthetic));
  return result;
}

std::vector<TDeviceMoniker> EnumerateAudioSources() {
  return EnumerateMonitoredDevices("Audio/Source");
}

std::vector<TDeviceMoniker> EnumerateVideoEncoders() {
  EnsureGstInitialized();
  std::vector<TDeviceMoniker> result;
  const TCapsRef muxCaps = AviMuxVideoCaps();
  // Without avimux no encoder qualifies, and the list is empty.
  if (!muxCaps) return result;
  GList* factories = gst_element_factory_list_get_elements(
      GST_ELEMENT_FACTORY_TYPE_ENCODER | GST_ELEMENT_FACTORY_TYPE_MEDIA_VIDEO, GST_RANK_NONE);
  factories = g_list_sort(factories, gst_plugin_feature_rank_compare_func);
  for (GList* item = factories; item; item = item->next) {
    GstElementFactory* factory = GST_ELEMENT_FACTORY(item->data);
    const gchar* klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
    // Only factories whose class names a video encoder pass; those whose output cannot intersect
    // avimux's video caps are skipped next.
    if (!klass || !strstr(klass, "Encoder/Video")) continue;
    TCapsRef caps = SourceTemplateCaps(factory);
    if (!gst_caps_can_intersect(caps.Get(), muxCaps.Get())) continue;
    TDeviceMoniker moniker;
    moniker.DisplayName = QString::fromUtf8(gst_plugin_feature_get_name(factory));
    moniker.FriendlyName =
        QString::fromUtf8(gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_LONGNAME));
    moniker.Clsid = moniker.DisplayName;
    moniker.Caps = std::move(caps);
    // Share adds a reference, so the factory outlives the list freed below.
    moniker.CreateElement = [shared = TFactoryRef::Share(factory)](const char* name) {
      return gst_element_factory_create(shared.Get(), name);
    };
    result.push_back(std::move(moniker));
  }
  // Releases the list and the reference held on each factory in it.
  gst_plugin_feature_list_free(factories);
  return result;
}

}  // namespace korvana
