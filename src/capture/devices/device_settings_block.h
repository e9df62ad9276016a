#pragma once
// The settings the engine keeps per capture device in its registry store
// ("Devices/<registry id>/..."): 56 named values, loaded only as a whole, and the cached
// size, subtype and format lists of the device.

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <span>
#include <vector>

#include "capture/devices/video_sizes.h"

namespace korvana {

enum class TDeviceSettingKind { Integer, Boolean, String, Binary };

struct TDeviceSettingDefinition {
  const char* Name;
  TDeviceSettingKind Kind;
  int Default;  // Integer and Boolean values; strings and binary values start empty
};

// The names the capture paths use.
inline constexpr char kSettingDeviceDiscovered[] = "_DeviceDiscovered";
inline constexpr char kSettingIsVfw[] = "_IsVfw";
inline constexpr char kSettingIsDigitalVideoIn[] = "_IsDigitalVideoIn";
inline constexpr char kSettingIsAnalogVideoDecoderAvail[] = "_IsAnalogVideoDecoderAvail";
inline constexpr char kSettingIsMpegStream[] = "_IsMpegStream";
inline constexpr char kSettingAnalogVideoStandard[] = "ANTVFormat";
inline constexpr char kSettingVideoFormat[] = "VideoFormat";
inline constexpr char kSettingVideoSize[] = "VideoSize";
inline constexpr char kSettingVideoSubtype[] = "VideoSubtype";
inline constexpr char kSettingVideoInput[] = "VideoInput";

class TDeviceSettingsBlock {
 public:
  TDeviceSettingsBlock();

  static std::span<const TDeviceSettingDefinition> Definitions();
  // The group of one device in the registry store: "Devices/<registry id>".
  static QString DeviceGroup(const QString& registryId);

  // True only when every value (and the size companion of each binary value) is present
  // and readable; otherwise the block holds its defaults.
  bool Load(QSettings& registry, const QString& registryId);
  void Save(QSettings& registry, const QString& registryId) const;
  void Reset();

  // Integer() also reads a Boolean as 0 or 1, as the registry stores it. Unknown names
  // and other kinds read as 0, false, empty; writing them does nothing.
  int Integer(const QString& name) const;
  bool Boolean(const QString& name) const;
  QString String(const QString& name) const;
  QByteArray Binary(const QString& name) const;
  void SetInteger(const QString& name, int value);
  void SetBoolean(const QString& name, bool value);
  void SetString(const QString& name, const QString& value);
  void SetBinary(const QString& name, const QByteArray& value);

 private:
  int IndexOf(const QString& name, TDeviceSettingKind kind) const;

  std::vector<QVariant> FValues;  // one per definition, same order
};

// "FMT000", "SUB000", "FORMAT000" ... in the device's group; reading stops at the first
// missing index of each list.
void SaveCapabilityLists(QSettings& registry, const QString& registryId,
                         const TCapabilityLists& lists);
TCapabilityLists LoadCapabilityLists(QSettings& registry, const QString& registryId);

}  // namespace korvana
