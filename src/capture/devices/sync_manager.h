#pragma once
// The one engine registry of the process: every grabber's engine with its unique number, the
// device and compressor lists, and the watch for devices that are plugged in or removed.

#include <QObject>
#include <QString>
#include <memory>
#include <mutex>
#include <vector>

#include "capture/base/gst_handles.h"
#include "capture/devices/devices.h"
#include "capture/recording/file_counters.h"

namespace korvana {

class TCaptureEngine;

class TSyncManager : public QObject {
  Q_OBJECT
 public:
  // Created with the first grabber on the main thread; kept to the end of the process.
  static TSyncManager& Instance();

  // Adds engine once and gives it the next number: 2 for the first, back to 1 after the largest.
  int RegisterGrabber(TCaptureEngine* engine);
  void UnregisterGrabber(TCaptureEngine* engine);
  std::vector<TCaptureEngine*> Grabbers() const;

  TDevices& Devices(TDeviceClass deviceClass);
  QString _Sync_GetList(TDeviceClass deviceClass);
  QString _Sync_GetDeviceName(TDeviceClass deviceClass, int index);
  int _Sync_GetCount(TDeviceClass deviceClass);

  // The numbers of sequentially named recordings, shared by every grabber.
  TFileCounters& FileCounters() { return FFileCounters; }

  // Rebuilds the video and audio device lists (not the compressors).
  void RebuildCaptureDeviceLists();
  // A device was plugged in or removed: every grabber rebuilds on its main-thread queue.
  void NotifyDeviceChange();

 signals:
  // Main thread. Each engine listens to it, so this folder needs none of the engine's types.
  void DeviceChanged();

 private:
  TSyncManager();
  void StartDeviceWatch();
  static GstBusSyncReply OnDeviceBusMessage(GstBus* bus, GstMessage* message, gpointer self);

  mutable std::mutex FGrabbersMutex;  // guards FCaptureGrabberList and FUniqueIdCount
  std::vector<TCaptureEngine*> FCaptureGrabberList;
  int FUniqueIdCount = 1;

  std::vector<std::unique_ptr<TDevices>> FLists;  // index = TDeviceClass
  TGstRef<GstDeviceMonitor> FDeviceWatch;
  TFileCounters FFileCounters;  // main thread only
};

}  // namespace korvana
