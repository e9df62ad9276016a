#pragma once
// The process-wide lists of capture devices and encoders that the camera windows offer:
// how their entries are named, numbered and ordered, and how they follow devices that
// come and go. Entries are never removed, so an index stays valid for the whole run.

#include <QSettings>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "capture/devices/device_enumeration.h"

namespace korvana {

enum TDeviceClass {
  dc_VideoDevices,
  dc_AudioDevices,
  dc_AudioRenderers,
  dc_VideoCompressors,
  dc_AudioCompressors,
  dc_Multiplexers,
  dc_ExternalRenderers
};

// One entry of a list.
struct TCapDeviceInfo {
  QString RegistrystringId;  // the entry's key in the engine's registry store
  QString DisplayName;       // identifies the device across rebuilds
  QString OriginalName;      // the friendly name as reported
  bool WDM = true;
  bool WasConnected = false;
  bool IgnoreConnected = false;  // a copy held in the alternate list
  bool IsDVDevice = false;
  bool HasAudio = false;
  bool HasVideo = false;
  bool Connected = true;
  bool FromWaveIns = false;
  int ItemNumber = 0;        // 1 for the first device of a name
  QString ClsidDeviceClass;  // the GStreamer class it was found in ("Video/Source")
  bool isDummy = false;
  QString FilterCLSID;  // the factory that serves it
  TDeviceMoniker Moniker;
};

using TDeviceEnumerator = std::function<std::vector<TDeviceMoniker>()>;

// What GStreamer offers for the class; the lists Korvana does not use enumerate nothing.
TDeviceEnumerator DefaultDeviceEnumerator(TDeviceClass deviceClass);

// One list. Read and rebuilt on the main thread only; it has no lock.
class TDevices {
 public:
  // Builds the list at once. The alternate list (for the video devices: the audio
  // devices) receives the video devices that also deliver audio; it must outlive this one.
  TDevices(TDeviceClass deviceClass, TDeviceEnumerator enumerator,
           TDevices* alternateDevices = nullptr);
  ~TDevices();
  TDevices(const TDevices&) = delete;
  TDevices& operator=(const TDevices&) = delete;

  // Re-enumerates: known devices become connected again, new ones are appended. Returns
  // at once when called inside a rebuild.
  void RebuildDeviceList();

  TDeviceClass DeviceClass() const { return FDeviceClass; }
  const QString& DeviceClassName() const { return FDeviceClassName; }
  int Count() const { return static_cast<int>(FDevices.size()); }
  // Empty when out of range.
  QString Name(int index) const;
  // nullptr when out of range.
  TCapDeviceInfo* Info(int index);
  const TCapDeviceInfo* Info(int index) const;
  // Each name followed by CR LF, in index order.
  QString ListText() const;
  int IndexOfDisplayName(const QString& displayName) const;
  int IndexOfName(const QString& name) const;
  // The entries' registry ids, in index order.
  const QStringList& DevicesIds() const { return FDevicesIds; }

 private:
  struct TEntry {
    QString Name;
    std::unique_ptr<TCapDeviceInfo> Info;
  };

  int NextItemNumber(const QString& name) const;
  bool IsExcluded(const QString& name) const;
  bool AddAlternateCopy(const QString& name, const TCapDeviceInfo& info);
  void ReadDeviceKinds(TCapDeviceInfo& info, std::unique_ptr<QSettings>& registry) const;
  void ApplyPreferenceOrder();

  const TDeviceClass FDeviceClass;
  QString FDeviceClassName;   // used in messages
  QString FclsidDeviceClass;  // the GStreamer class enumerated
  TDeviceEnumerator FEnumerator;
  std::vector<TEntry> FDevices;
  QStringList FDevicesIds;
  QString FExclusionList;  // "!"-separated upper-case words
  bool FPreferenceOrder = false;
  bool FRebuildingList = false;
  TDevices* FAlternateDevices = nullptr;
};

}  // namespace korvana
