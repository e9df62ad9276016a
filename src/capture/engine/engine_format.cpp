// The capture format of the device's output and the compressor's settings.
#include <gst/gst.h>

#include "capture/engine/capture_engine.h"
#include "capture/devices/capture_format.h"
#include "capture/devices/device_discovery.h"
#include "capture/devices/encoder_settings.h"
#include "capture/graph/graph_wrapper.h"
#include "capture/devices/sync_manager.h"

namespace korvana {
namespace {

// The rate a format fixes, in hundredths of a frame per second; 0 when it leaves it open.
int FixedFrameRate(const GstCaps* format) {
  int numerator = 0, denominator = 0;
  const GstStructure* structure = gst_caps_get_structure(format, 0);
  if (!gst_structure_get_fraction(structure, "framerate", &numerator, &denominator)) return 0;
  if (numerator <= 0 || denominator <= 0) return 0;
  return int((int64_t(numerator) * 100 + denominator / 2) / denominator);
}

QStringList SubtypesOf(const std::vector<TCapsCapability>& capabilities) {
  QStringList subtypes;
  for (const TCapsCapability& capability : capabilities) {
    if (!subtypes.contains(capability.Subtype)) subtypes.append(capability.Subtype);
  }
  return subtypes;
}

}  // namespace

// Attempt 1 takes the first capability of the chosen subtype and size; attempt 2 forces the size
// into the first capability of the subtype; compressed camera formats get a decoder behind.
bool TCaptureEngine::SetCaptureFormat() {
  if (UsesNetworkCamera()) {  // its source delivers raw video at the whole rate asked for
    FCurrentSettings.FrameRate = std::max(1, (FCurrentSettings.FrameRate + 50) / 100) * 100;
    FCurrentSettings.AvgTimePerFrame = 1000000000LL / FCurrentSettings.FrameRate;
    FCurrentGraphData.VideoSubtype.clear();
    return true;
  }
  const TCapDeviceInfo* device =
      TSyncManager::Instance().Devices(dc_VideoDevices).Info(FVideoDeviceLoadedIndex);
  GstCaps* offered = device ? device->Moniker.Caps.Get() : nullptr;
  const std::vector<TCapsCapability> capabilities = CapabilitiesOfCaps(offered);
  TCurrentSettings& snapshot = FCurrentSettings;
  const QSize size = snapshot.VideoSize;
  const QString subtype = ChooseCaptureSubtype(SubtypesOf(capabilities), size, FVideoDeviceName,
                                               snapshot.FrameRateSet, snapshot.FrameRate);
  FCurrentGraphData.VideoSubtype = subtype;
  // A size index beyond the list was already reported and the default size taken instead.
  const int sizeIndex = FCapabilities.Sizes.SizeAt(VideoSize()).isValid() ? VideoSize() : 0;
  const TCapsRef format =
      ChooseCaptureFormat(offered, subtype, size, sizeIndex, snapshot.FrameRate, LogFn());
  const int rate = format ? FixedFrameRate(format.Get()) : 0;
  if (rate > 0 && rate != snapshot.FrameRate) {
    LogMessage(true, ll_Trace, 0, "failed to set frame rate", e_set_format);
    snapshot.FrameRate = rate;  // the file's header must tell the rate the device really runs at
  }
  snapshot.AvgTimePerFrame = (1000000000LL + snapshot.FrameRate / 2) / snapshot.FrameRate;
  GstElement* pin = F_VideoPin;
  GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
  if (filter && format) g_object_set(filter, "caps", format.Get(), nullptr);
  if (!Chain(pin, filter, "Capture Format")) return false;
  const char* media = format ? gst_structure_get_name(gst_caps_get_structure(format.Get(), 0)) : "";
  if (!InsertMjpegDecoder(pin, media)) return false;
  F_VideoPin = pin;
  return true;
}

void TCaptureEngine::ApplyCompressionSettings(GstElement* encoder) {
  TCompressionSettings settings;
  settings.KeyFrameRate = FSettings.FVideoCompression_KeyFrameRate;
  settings.Quality = FSettings.FVideoCompression_Quality;
  settings.DataRate = FSettings.FVideoCompression_DataRate;
  ApplyEncoderSettings(encoder, settings);
}

}  // namespace korvana
