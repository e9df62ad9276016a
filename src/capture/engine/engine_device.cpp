// Selecting and loading the capture device, its one-time discovery and the size choice.
#include "capture/base/engine_registry.h"
#include "capture/devices/device_discovery.h"
#include "capture/devices/sync_manager.h"
#include "capture/engine/capture_engine.h"

namespace korvana {
namespace {

// The device list of the process-wide sync manager; FVideoDevice and FVideoDeviceLoadedIndex are
// indexes into it.
TDevices& VideoList() { return TSyncManager::Instance().Devices(dc_VideoDevices); }

// Clears a flag when the scope ends, also by an exception.
class TFlagScope {
 public:
  // The flag is raised at once, so a LoadVideoDevice reached again while this scope lives sees
  // FReloadingVideoDevice and returns false.
  explicit TFlagScope(bool& flag) : FFlag(flag) { FFlag = true; }
  ~TFlagScope() { FFlag = false; }

 private:
  bool& FFlag;
};

}  // namespace

// The network camera's masked address is added as the last line, so its position equals the device
// count and matches what VideoDevice reports; with two devices it is entry 2.
QString TCaptureEngine::VideoDevices() const {
  const QString devices = VideoList().ListText();
  return UsesNetworkCamera() ? devices + FNetworkAddress->Masked + "\r\n" : devices;
}

// A network camera is the entry after the devices of the list.
int TCaptureEngine::VideoDevice() const {
  return FVideoDevice == kNetworkDevice ? VideoList().Count() : FVideoDevice;
}

QString TCaptureEngine::VideoCompressors() const {
  return TSyncManager::Instance().Devices(dc_VideoCompressors).ListText();
}

void TCaptureEngine::SetVideoDevice(int value) {
  // Any exception is swallowed: the setter returns quietly and leaves whatever state it reached.
  try {
    if (UsesNetworkCamera()) {
      if (value == VideoList().Count()) return;  // the network camera's own entry
      SetNetworkCamera({}, {}, {});              // a device of the list replaces it
    }
    // The old index is kept so that a running graph is only reported as changed when the index
    // really differs.
    const int previous = FVideoDevice;
    FVideoDevice = value;
    // Any negative index becomes -1 and the loaded index is cleared too, so the next load cannot
    // take the early return for an already loaded device.
    if (value < 0) {
      FVideoDevice = -1;
      FVideoDeviceLoadedIndex = -1;
      if (FGraphType == cs_Preview || FGraphType == cs_Recording) StopGraph();
    } else if (FGraphType == cs_Down) {
      LoadVideoDevice();
    } else if (value != previous) {
      SettingChanged(ss_Preview | ss_Recording);
    }
  } catch (...) {
  }
}

bool TCaptureEngine::LoadVideoDevice() {
  if (UsesNetworkCamera()) return LoadNetworkCamera();
  // An empty device list is logged, handed to OnNoVideoDevices and fails the load.
  if (LogMessage(VideoList().Count() == 0, ll_Error, 0, "no video capture device selected",
                 e_no_device_available)) {
    if (Events.OnNoVideoDevices) Events.OnNoVideoDevices(IntfCb);
    return false;
  }
  // The same device already loaded returns true without reading the registry or discovering again.
  if (FVideoDevice >= 0 && FVideoDevice == FVideoDeviceLoadedIndex) return true;
  if (FReloadingVideoDevice) return false;
  TFlagScope reloading(FReloadingVideoDevice);
  FVideoDeviceName.clear();
  // An unset index of -1 falls back to the first device of the list.
  if (FVideoDevice == -1) FVideoDevice = 0;
  if (LogMessage(FVideoDevice >= VideoList().Count(), ll_Error, 0,
                 "index of video device out of range", e_index_out_of_range)) {
    return false;
  }
  // This runs before FLoadedRegistryId changes, so the settings of the device loaded until now are
  // written under that device's own id.
  SaveDeviceSettings();
  const TCapDeviceInfo& device = *VideoList().Info(FVideoDevice);
  FVideoDeviceLoadedIndex = FVideoDevice;
  FVideoDeviceName = VideoList().Name(FVideoDevice);
  FLoadedRegistryId = device.RegistrystringId;

  std::unique_ptr<QSettings> registry = OpenEngineRegistry();
  // A block that cannot be read gives way to defaults.
  if (!FVideoRegSave.Load(*registry, FLoadedRegistryId)) FVideoRegSave.Reset();
  FDeviceSettingsMaySave = true;
  FCapabilities = LoadCapabilityLists(*registry, FLoadedRegistryId);
  // The registry is closed before discovery, which opens it again itself when it saves.
  registry.reset();
  // Discovery runs only while the device's block has no discovered flag set, so a device that was
  // discovered once is not probed again.
  if (!FVideoRegSave.Boolean(kSettingDeviceDiscovered)) DiscoverLoadedDevice(device);
  // Without per-device storage the input, format, size and subtype indexes fall back to 0 and do
  // not carry over from the registry.
  if (!FSettings.FStoreDeviceSettingsInRegistry) {
    for (const char* name : {kSettingVideoInput, kSettingVideoFormat, kSettingVideoSize,
                             kSettingVideoSubtype}) {
      FVideoRegSave.SetInteger(name, 0);
    }
  }
  // A discovery that failed keeps the block from being saved, and the load ends without
  // UpdateSourceSize or OnVideoDeviceSelected.
  if (!FVideoRegSave.Boolean(kSettingDeviceDiscovered)) {
    FDeviceSettingsMaySave = false;  // tried again at the next load
    return true;
  }
  SaveDeviceSettings();
  UpdateSourceSize();
  if (Events.OnVideoDeviceSelected && !Destroying()) Events.OnVideoDeviceSelected(IntfCb);
  return true;
}

// FDiscovering stays set while DiscoverDevice runs; each message of discovery is sent to
// LogMessage with its own type and level.
void TCaptureEngine::DiscoverLoadedDevice(const TCapDeviceInfo& device) {
  FDiscovering = true;
  TDiscoveryOptions options;
  options.DeviceName = FVideoDeviceName;
  options.AnalogVideoStandard = FVideoRegSave.Integer(kSettingAnalogVideoStandard);
  options.HasAnalogVideoDecoder = FVideoRegSave.Boolean(kSettingIsAnalogVideoDecoderAvail);
  const TDiscoveryResult result =
      DiscoverDevice(device.Moniker, options, [this](TLogType type, int level, const QString& msg) {
        LogMessage(true, level, 0, msg, type);
      });
  FDiscovering = false;
  // The discovered lists replace those read from the registry even when discovery fails, but only
  // a successful discovery writes them back.
  FCapabilities = result.Lists;
  FVideoRegSave.SetBoolean(kSettingIsDigitalVideoIn, result.IsDigitalVideoIn);
  FVideoRegSave.SetBoolean(kSettingIsMpegStream, result.IsMpegStream);
  FVideoRegSave.SetBoolean(kSettingDeviceDiscovered, result.Discovered);
  if (!result.Discovered) return;
  std::unique_ptr<QSettings> registry = OpenEngineRegistry();
  SaveCapabilityLists(*registry, FLoadedRegistryId, FCapabilities);
}

void TCaptureEngine::SaveDeviceSettings() {
  // Nothing is written before a device has loaded, or while a failed discovery has blocked saving.
  if (FVideoDeviceLoadedIndex < 0 || !FDeviceSettingsMaySave) return;
  std::unique_ptr<QSettings> registry = OpenEngineRegistry();
  FVideoRegSave.Save(*registry, FLoadedRegistryId);
}

void TCaptureEngine::UpdateSourceSize() {
  const QSize size = FCapabilities.Sizes.SizeAt(VideoSize());
  // An invalid or zero-area size falls back to 320x240.
  FSourceSize = size.isValid() && !size.isEmpty() ? size : QSize(320, 240);
}

int TCaptureEngine::VideoSize() const {
  // The size index lives either in FVideoSize or in the loaded device's block; before any device
  // has loaded it is 0.
  if (!FSettings.FStoreDeviceSettingsInRegistry) return FVideoSize;
  return FVideoDeviceLoadedIndex < 0 ? 0 : FVideoRegSave.Integer(kSettingVideoSize);
}

QString TCaptureEngine::VideoSizes() const {
  // The text is empty until the engine is initialized and a device from a non-empty list has
  // loaded.
  if (!EngineInitialized() || VideoList().Count() == 0 || FVideoDeviceLoadedIndex < 0) return {};
  return FCapabilities.Sizes.Text();
}

void TCaptureEngine::SetVideoSize(int value) {
  try {
    if (value < 0) return;
    // A missing device is only logged; the range check below still decides.
    if (FVideoDeviceLoadedIndex < 0) {
      LogMessage(true, ll_Error, 0,
                 "NO VIDEO DEVICE SELECTED\r\nVideoSize depends on the current video capture "
                 "device.\r\nAssign VideoDevice with the index of the video capture device in "
                 "the VideoDevices list.\r\n",
                 e_no_device_selected);
    }
    if (value >= FCapabilities.Sizes.Count()) {
      // Index 0 on an empty size list returns without an error, because only a positive index is
      // reported.
      LogMessage(value > 0, ll_Error, 0, "VideoSize index out of range", e_index_out_of_range);
      return;
    }
    if (value == VideoSize()) return;
    if (FSettings.FStoreDeviceSettingsInRegistry) FVideoRegSave.SetInteger(kSettingVideoSize, value);
    else FVideoSize = value;
    // A new, non-default size sets the format index back to 0.
    if (value > 0) FVideoRegSave.SetInteger(kSettingVideoFormat, 0);
    // A running graph picks up the size through SettingChanged; otherwise FSourceSize is
    // recomputed at once.
    if (FGraphType == cs_Preview || FGraphType == cs_Recording) SettingChanged(ss_Preview | ss_Recording);
    else UpdateSourceSize();
  } catch (...) {
  }
}

void TCaptureEngine::Shutdown() {
  // A second call does nothing; the device settings are saved last, after the graph has stopped.
  if (FShutDown) return;
  FShutDown = true;
  TSyncManager::Instance().UnregisterGrabber(this);
  BeginDestroy();
  StopGraph();
  SetEngineInitialized(false);
  SaveDeviceSettings();
}

void TCaptureEngine::ResumeAfterDeviceReturn() {
  // A restart happens only when a state to go back to is recorded, no graph is running and the
  // engine is not being destroyed.
  if (FResumeOnReturn == cs_Down || FGraphType != cs_Down || FDestroying) return;
  const TCapDeviceInfo* device =
      TSyncManager::Instance().Devices(dc_VideoDevices).Info(FVideoDevice);
  // The selected device has to be in the list and connected again.
  if (!device || !device->Connected) return;
  const TCurrentState resume = FResumeOnReturn;
  LogMessage(true, ll_Info, 0,
             resume == cs_Recording ? "video device back: recording starts anew"
                                    : "video device back: preview starts anew",
             w_information);
  if (resume == cs_Recording) StartRecording();
  else StartPreview();
}

}  // namespace korvana
