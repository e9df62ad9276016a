/*
 * Holds the process-wide registry: the grabber engines and their running numbers under one mutex,
 * the seven device and compressor lists indexed by device class, and a GStreamer device monitor.
 * Additions and removals of devices arrive on a GStreamer thread, are posted to the main thread,
 * and come out there as the DeviceChanged signal.
 */
#include "capture/devices/sync_manager.h"

#include <QCoreApplication>
#include <algorithm>
#include <climits>

namespace korvana {
TSyncManager& TSyncManager::Instance() {
  // Never destroyed: grabbers of other objects may still reach it while the process ends.
  static TSyncManager* instance = new TSyncManager;
  return *instance;
}

TSyncManager::TSyncManager() {
  EnsureGstInitialized();
  // Devices() dereferences the slot, so the audio list must already exist when the video list is
  // built and asks for it as its alternate.
  FLists.resize(7);
  // Built in this order; the video list puts its audio-capable devices into the audio list.
  for (TDeviceClass cls : {dc_AudioDevices, dc_AudioRenderers, dc_VideoDevices, dc_VideoCompressors,
                           dc_AudioCompressors, dc_ExternalRenderers, dc_Multiplexers}) {
    TDevices* alternate = cls == dc_VideoDevices ? &Devices(dc_AudioDevices) : nullptr;
    FLists[size_t(cls)] = std::make_unique<TDevices>(cls, DefaultDeviceEnumerator(cls), alternate);
  }
  StartDeviceWatch();
}

int TSyncManager::RegisterGrabber(TCaptureEngine* engine) {
  std::lock_guard lock(FGrabbersMutex);
  if (std::find(FCaptureGrabberList.begin(), FCaptureGrabberList.end(), engine) ==
      FCaptureGrabberList.end()) {
    FCaptureGrabberList.push_back(engine);
  }
  // The number advances even when engine was already registered, so registering the same engine
  // twice yields two numbers.
  FUniqueIdCount = FUniqueIdCount == INT_MAX ? 1 : FUniqueIdCount + 1;
  return FUniqueIdCount;
}

void TSyncManager::UnregisterGrabber(TCaptureEngine* engine) {
  std::lock_guard lock(FGrabbersMutex);
  std::erase(FCaptureGrabberList, engine);
}

std::vector<TCaptureEngine*> TSyncManager::Grabbers() const {
  std::lock_guard lock(FGrabbersMutex);
  // Returns a copy, so callers can walk it without holding the lock.
  return FCaptureGrabberList;
}

// There is no range check: deviceClass must be one of the seven enum values.
TDevices& TSyncManager::Devices(TDeviceClass deviceClass) { return *FLists[size_t(deviceClass)]; }

QString TSyncManager::_Sync_GetList(TDeviceClass deviceClass) {
  return Devices(deviceClass).ListText();
}

QString TSyncManager::_Sync_GetDeviceName(TDeviceClass deviceClass, int index) {
  return Devices(deviceClass).Name(index);
}

int TSyncManager::_Sync_GetCount(TDeviceClass deviceClass) { return Devices(deviceClass).Count(); }

void TSyncManager::RebuildCaptureDeviceLists() {
  Devices(dc_VideoDevices).RebuildDeviceList();
  Devices(dc_AudioDevices).RebuildDeviceList();
}

void TSyncManager::NotifyDeviceChange() {
  emit DeviceChanged();
}

void TSyncManager::StartDeviceWatch() {
  FDeviceWatch = TGstRef<GstDeviceMonitor>::Adopt(gst_device_monitor_new());
  gst_device_monitor_add_filter(FDeviceWatch.Get(), "Video/Source", nullptr);
  gst_device_monitor_add_filter(FDeviceWatch.Get(), "Audio/Source", nullptr);
  TGstRef<GstBus> bus = TGstRef<GstBus>::Adopt(gst_device_monitor_get_bus(FDeviceWatch.Get()));
  // A sync handler runs on whichever thread posts the message, not on the main loop.
  gst_bus_set_sync_handler(bus.Get(), &TSyncManager::OnDeviceBusMessage, this, nullptr);
  // If the monitor cannot start, the watch is dropped, and plugged or removed devices are then
  // never reported.
  if (!gst_device_monitor_start(FDeviceWatch.Get())) FDeviceWatch.Reset();
}

// Runs on a GStreamer thread: only hands the change over to the main thread.
GstBusSyncReply TSyncManager::OnDeviceBusMessage(GstBus*, GstMessage* message, gpointer self) {
  const GstMessageType type = GST_MESSAGE_TYPE(message);
  if (type == GST_MESSAGE_DEVICE_ADDED || type == GST_MESSAGE_DEVICE_REMOVED) {
    auto* manager = static_cast<TSyncManager*>(self);
    // The functor runs in the manager's own thread, the main thread where Instance() created it.
    QMetaObject::invokeMethod(manager, [manager] { manager->NotifyDeviceChange(); },
                              Qt::QueuedConnection);
  }
  // Each message is dropped once it has been handled, so none collects on the bus.
  return GST_BUS_DROP;
}

}  // namespace korvana
