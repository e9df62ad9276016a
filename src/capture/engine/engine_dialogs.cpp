// The settings dialogs of the capture device and of the compressor, and the state each keeps
// in the engine's registry between graph builds.
#include <QSettings>

#include "capture/base/engine_registry.h"
#include "capture/devices/sync_manager.h"
#include "capture/engine/capture_engine.h"
#include "capture/engine/element_state.h"
#include "capture/graph/graph_wrapper.h"

namespace korvana {
namespace {

// The name of the value, inside a device's group, that holds the element state saved from its
// dialog.
constexpr char kElementState[] = "WDMState";

QByteArray LoadState(const QString& registryId) {
  std::unique_ptr<QSettings> registry = OpenEngineRegistry();
  // A missing value reads as an empty byte array.
  return registry->value(TDeviceSettingsBlock::DeviceGroup(registryId) + "/" + kElementState).toByteArray();
}

void SaveState(const QString& registryId, const QByteArray& state) {
  std::unique_ptr<QSettings> registry = OpenEngineRegistry();
  registry->setValue(TDeviceSettingsBlock::DeviceGroup(registryId) + "/" + kElementState, state);
}

// Which node a source opens is the device choice, never a kept setting.
QByteArray WithoutDeviceChoice(const QByteArray& state) {
  // Lines are split on '\n', empty lines and lines that begin with "device" are dropped, and each
  // kept line ends with '\n' again; "device=a\nhue=3" becomes "hue=3\n".
  QByteArray kept;
  for (const QByteArray& line : state.split('\n')) {
    if (!line.isEmpty() && !line.startsWith("device")) kept += line + '\n';
  }
  return kept;
}

// Null for an index with no entry in the compressor list, which every caller checks.
const TCapDeviceInfo* CompressorInfo(int index) {
  return TSyncManager::Instance().Devices(dc_VideoCompressors).Info(index);
}

}  // namespace

// The compressor is the one of FCurrentSettings, the snapshot of the graph being built.
void TCaptureEngine::RestoreCompressorSettings(GstElement* encoder) {
  if (const TCapDeviceInfo* compressor = CompressorInfo(FCurrentSettings.VideoCompressor)) {
    RestoreElementState(encoder, LoadState(compressor->RegistrystringId));
  }
}

void TCaptureEngine::RestoreDeviceSettings(GstElement* source) {
  // With no device loaded the registry id is empty and nothing is restored.
  if (!FLoadedRegistryId.isEmpty()) {
    RestoreElementState(source, WithoutDeviceChoice(LoadState(FLoadedRegistryId)));
  }
}

bool TCaptureEngine::ShowPropertyPages(GstElement* element) {
  // False when no property-page callback is set or the callback reports that it showed nothing;
  // both cases log a warning.
  if (!FPropertyPages || !FPropertyPages(element)) {
    LogMessage(true, ll_Warning, 0, "NO DIALOG AVAILABLE", e_no_dialog);
    return false;
  }
  return true;
}

bool TCaptureEngine::ShowDialog(TDialog dialog) {
  // Any exception makes the dialog count as not shown.
  try {
    if (dialog != dlg_VideoDevice && dialog != dlg_VideoCompressor) return false;
    if (dialog == dlg_VideoDevice && UsesNetworkCamera()) {  // and its picture runs on
      LogMessage(true, ll_Warning, 0,
                 "network camera: no settings dialog, its url, user and password are in "
                 "settings.xml",
                 e_no_dialog);
      return false;
    }
    // Taken before the dialog, because the compressor dialog stops the graph.
    const bool wasPreviewing = FGraphType == cs_Preview && FGraphState == gs_Running;
    const bool onLiveGraph = dialog == dlg_VideoDevice && LiveVideoSource();
    const bool shown = dialog == dlg_VideoDevice ? ShowDeviceDialog() : ShowCompressorDialog();
    // A device dialog on the live source leaves the graph as it was; in every other case a preview
    // that ran before is marked as preview once more and reported through SettingChanged.
    if (wasPreviewing && !onLiveGraph) {
      FGraphType = cs_Preview;  // no picture until the preview is started again
      SettingChanged(0);
    }
    return shown;
  } catch (...) {
    return false;
  }
}

GstElement* TCaptureEngine::LiveVideoSource() const {
  const bool live = (FGraphType == cs_Preview || FGraphType == cs_Recording) &&
                    FGraphState == gs_Running && FGraph && FGraph->Exists();
  // The running graph's source is looked up by the device name; null when no preview or recording
  // is running.
  return live ? FGraph->ReuseVideoDevice(FVideoDeviceName) : nullptr;
}

bool TCaptureEngine::ShowDeviceDialog() {
  // A live source is edited where it runs, and its state is stored once the dialog was shown.
  if (GstElement* live = LiveVideoSource()) {
    const bool shown = ShowPropertyPages(live);
    if (shown) SaveState(FLoadedRegistryId, SaveElementState(live));
    return shown;
  }
  if (LogMessage(TSyncManager::Instance().Devices(dc_VideoDevices).Count() == 0, ll_Error, 0, "no video capture device",
                 e_no_video_input_device)) {
    return false;
  }
  // A recording graph cannot share the device with a separate element, so the dialog is refused
  // then.
  if (FGraphType != cs_Down && FGraphType != cs_Preview) return false;
  if (!LoadVideoDevice()) return false;
  const TCapDeviceInfo* device =
      TSyncManager::Instance().Devices(dc_VideoDevices).Info(FVideoDeviceLoadedIndex);
  if (!device || !device->Moniker.CreateElement) return false;
  // The floating reference is sunk and adopted, so the element is released when source goes out of
  // scope.
  TElementRef source = TElementRef::Adopt(GST_ELEMENT(gst_object_ref_sink(device->Moniker.CreateElement(nullptr))));
  if (!source) return false;
  RestoreDeviceSettings(source.Get());
  const bool shown = ShowPropertyPages(source.Get());
  if (shown) SaveState(FLoadedRegistryId, SaveElementState(source.Get()));
  return shown;
}

// The encoder's settings need no running graph: the current one stops, and the encoder is made
// on its own, shown with its saved state and saved back.
bool TCaptureEngine::ShowCompressorDialog() {
  if (FGraphType != cs_Down) StopGraph(false, false);
  // The dialog uses the compressor of FSettings, the setting itself, not the snapshot of a graph.
  const TCapDeviceInfo* compressor = CompressorInfo(FSettings.FVideoCompressor);
  if (!compressor || !compressor->Moniker.CreateElement) return false;
  TElementRef encoder = TElementRef::Adopt(GST_ELEMENT(gst_object_ref_sink(compressor->Moniker.CreateElement(nullptr))));
  if (!encoder) return false;
  RestoreElementState(encoder.Get(), LoadState(compressor->RegistrystringId));
  const bool shown = ShowPropertyPages(encoder.Get());
  if (shown) SaveState(compressor->RegistrystringId, SaveElementState(encoder.Get()));
  return shown;
}

}  // namespace korvana
