/*
 * Holds a fixed table of per-device settings and moves it between memory and a QSettings store.
 * FValues mirrors kDefinitions index for index: Reset fills it with defaults, Load replaces it
 * only when every entry reads back, Save writes every entry under the device's group, and the
 * typed getters and setters find a slot by name and kind through IndexOf. Binary values travel
 * with a "<name>Size" companion that Load requires and Save rewrites. The capability lists are
 * saved and loaded as numbered keys in the same group, apart from the block.
 */
#include "capture/devices/device_settings_block.h"

#include <array>
#include <limits>

namespace korvana {

namespace {

// The default of the entries that start at the largest int rather than 0.
constexpr int kLargestInteger = std::numeric_limits<int>::max();
// One-letter aliases keep each row of the table on one line.
constexpr auto I = TDeviceSettingKind::Integer;
constexpr auto B = TDeviceSettingKind::Boolean;
constexpr auto S = TDeviceSettingKind::String;
constexpr auto Bin = TDeviceSettingKind::Binary;

// Index i here is index i of FValues, so reordering, adding or removing a row changes which slot
// every getter and setter reaches. The names are also the keys Load and Save use, so renaming one
// makes earlier stores fail to load as a whole.
constexpr std::array<TDeviceSettingDefinition, 56> kDefinitions{{
    {"_DeviceDiscovered", B, 0},
    {"_IsVfw", B, 0},
    {"_IsAudioCrossbarAvail", B, 0},
    {"_IsAudioEmbedded", B, 0},
    {"_IsDigitalVideoIn", B, 0},
    {"_DVWidth", I, 0},
    {"_IsPVR", B, 0},
    {"_IsMpegTransport", B, 0},
    {"_IsMpegProgram", B, 0},
    {"_IsAdVOH", B, 0},
    {"_IsDVPal", B, 0},
    {"_IsHigd", B, 0},
    {"_IsVideoPortAvailable", B, 0},
    {"_IsVideoInterlaced", B, 0},
    {"_IsTVTunerAvail", B, 0},
    {"_IsTVAudioAvail", B, 0},
    {"_IsAnalogVideoDecoderAvail", B, 0},
    {"_IsVCRHorizontalLockingAvail", B, 0},
    {"_IsVideoCrossbarAvail", B, 0},
    {"_IsVideoQualityAvail", B, 0},
    {"_IsCameraControlAvail", B, 0},
    {"_IsDeviceAlternateInput", B, 0},
    {"_IsVideoControlAvail", B, 0},
    {"_IsMpegStream", B, 0},
    {"_VfwCaptureDialogFormat", B, 0},
    {"_VfwCaptureDialogSource", B, 0},
    {"_VfwCaptureDialogDisplay", B, 0},
    {"_VideoControlCaps", I, 0},
    {"DummyMAYNOTBESAVED", I, kLargestInteger},
    {"ExtTransportAvail", B, 0},
    {"TimeCodeReaderAvail", B, 0},
    {"VideoFormat", I, 0},
    {"VideoInput", I, 0},
    {"VideoInputs", S, 0},
    {"VideoSize", I, 0},
    {"VideoSubtype", I, 0},
    {"_VideoControlMode", I, 0},
    {"_VideoControlModePrev", I, 0},
    {"TVChannel", I, 0},
    {"FMChannel", I, 0},
    {"AMChannel", I, 0},
    {"SATChannel", I, 0},
    {"TVChannelFreq", I, 0},
    {"TVInputType", I, 0},
    {"TVConnectInput", I, kLargestInteger},
    {"TVTuningSpace", I, 0},
    {"TVCountryCode", I, 0},
    {"TVMode", I, 0},
    {"ANTVFormat", I, 1},
    {"ANTVFormats", I, 0},
    {"ANVVCRHorzLocking", I, 0},
    {"ANVOutputEnable", I, kLargestInteger},
    {"ANVOutput", I, kLargestInteger},
    {"AnalogNumberOfLines", I, 0},
    {"VideoQualityValues", Bin, 0},
    {"CameraControlValues ", Bin, 0},
}};

// Appended to a binary value's name for the key that holds its byte count, e.g.
// "VideoQualityValuesSize".
constexpr char kSizeSuffix[] = "Size";

// Boolean defaults stay plain ints, matching the 0 or 1 that SetBoolean writes.
QVariant DefaultValue(const TDeviceSettingDefinition& definition) {
  switch (definition.Kind) {
    case TDeviceSettingKind::Integer:
    case TDeviceSettingKind::Boolean:
      return definition.Default;
    case TDeviceSettingKind::String:
      return QString();
    case TDeviceSettingKind::Binary:
      return QByteArray();
  }
  return {};
}

// Fails on a missing key and on text toInt can't parse, so a stored "abc" counts as absent; value
// is overwritten even when it fails.
bool ReadInteger(const QSettings& registry, const QString& name, int& value) {
  if (!registry.contains(name)) return false;
  bool ok = false;
  value = registry.value(name).toInt(&ok);
  return ok;
}

// Reads one value as the registry would: a missing value or one of another type fails.
bool ReadValue(const QSettings& registry, const TDeviceSettingDefinition& definition,
               QVariant& value) {
  const QString name = QString::fromLatin1(definition.Name);
  switch (definition.Kind) {
    case TDeviceSettingKind::Integer:
    case TDeviceSettingKind::Boolean: {
      int number = 0;
      if (!ReadInteger(registry, name, number)) return false;
      value = number;
      return true;
    }
    case TDeviceSettingKind::String:
      // Any present value converts to text, so a string never fails once its key exists.
      if (!registry.contains(name)) return false;
      value = registry.value(name).toString();
      return true;
    case TDeviceSettingKind::Binary: {
      int size = 0;
      // The size companion only has to exist and read as a number; its value is never compared
      // with the array's length.
      if (!ReadInteger(registry, name + kSizeSuffix, size)) return false;
      const QVariant stored = registry.value(name);
      // A value stored as some other type fails here rather than being converted.
      if (stored.typeId() != QMetaType::QByteArray) return false;
      value = stored.toByteArray();
      return true;
    }
  }
  return false;
}

// Zero-padded to at least three digits: prefix "SUB" with index 7 gives "SUB007", and index 1234
// gives "SUB1234".
QString ListKey(const char* prefix, int index) {
  return QString("%1%2").arg(QLatin1String(prefix)).arg(index, 3, 10, QChar('0'));
}

void SaveList(QSettings& registry, const char* prefix, const QStringList& entries) {
  for (int i = 0; i < entries.size(); ++i) registry.setValue(ListKey(prefix, i), entries[i]);
  // A shorter list than last time must not read back the old tail.
  for (int i = static_cast<int>(entries.size()); registry.contains(ListKey(prefix, i)); ++i) {
    registry.remove(ListKey(prefix, i));
  }
}

QStringList LoadList(const QSettings& registry, const char* prefix) {
  QStringList entries;
  // A gap ends the list, so entries after a missing index are never read.
  for (int i = 0; registry.contains(ListKey(prefix, i)); ++i) {
    entries.append(registry.value(ListKey(prefix, i)).toString());
  }
  return entries;
}

}  // namespace

// Fills FValues so every index is valid before any Load.
TDeviceSettingsBlock::TDeviceSettingsBlock() {
  Reset();
}

std::span<const TDeviceSettingDefinition> TDeviceSettingsBlock::Definitions() {
  return kDefinitions;
}

QString TDeviceSettingsBlock::DeviceGroup(const QString& registryId) {
  return "Devices/" + registryId;
}

// Rebuilds FValues from scratch, so its size always equals the table's.
void TDeviceSettingsBlock::Reset() {
  FValues.clear();
  for (const TDeviceSettingDefinition& definition : kDefinitions) {
    FValues.push_back(DefaultValue(definition));
  }
}

bool TDeviceSettingsBlock::Load(QSettings& registry, const QString& registryId) {
  // Reading into a scratch vector means a failed load leaves no mix of stored and earlier values.
  std::vector<QVariant> values(kDefinitions.size());
  registry.beginGroup(DeviceGroup(registryId));
  bool complete = true;
  // Stops at the first value that fails to read; the rest stay unread.
  for (size_t i = 0; i < kDefinitions.size() && complete; ++i) {
    complete = ReadValue(registry, kDefinitions[i], values[i]);
  }
  registry.endGroup();
  // Any failure discards everything and returns the block to its defaults, not to what it held
  // before the call.
  if (!complete) {
    Reset();
    return false;
  }
  FValues = std::move(values);
  return true;
}

void TDeviceSettingsBlock::Save(QSettings& registry, const QString& registryId) const {
  registry.beginGroup(DeviceGroup(registryId));
  for (size_t i = 0; i < kDefinitions.size(); ++i) {
    const QString name = QString::fromLatin1(kDefinitions[i].Name);
    // Writes every slot, defaults included, so a later Load of this group finds every key.
    registry.setValue(name, FValues[i]);
    if (kDefinitions[i].Kind == TDeviceSettingKind::Binary) {
      // The companion is written for every binary slot, even an empty one (size 0), which keeps
      // Load's check satisfied.
      registry.setValue(name + kSizeSuffix, FValues[i].toByteArray().size());
    }
  }
  registry.endGroup();
}

// The name match is exact and case-sensitive, and a name found with the wrong kind gives -1
// without searching further. The one widening is an Integer request for a Boolean slot, so
// Integer() and SetInteger() reach Boolean entries, while Boolean() on an Integer slot does not.
int TDeviceSettingsBlock::IndexOf(const QString& name, TDeviceSettingKind kind) const {
  for (size_t i = 0; i < kDefinitions.size(); ++i) {
    if (name == QLatin1String(kDefinitions[i].Name)) {
      const TDeviceSettingKind stored = kDefinitions[i].Kind;
      const bool numeric =
          kind == TDeviceSettingKind::Integer && stored == TDeviceSettingKind::Boolean;
      return stored == kind || numeric ? static_cast<int>(i) : -1;
    }
  }
  return -1;
}

int TDeviceSettingsBlock::Integer(const QString& name) const {
  const int index = IndexOf(name, TDeviceSettingKind::Integer);
  // Unknown or mismatched names read as 0.
  return index < 0 ? 0 : FValues[index].toInt();
}

bool TDeviceSettingsBlock::Boolean(const QString& name) const {
  const int index = IndexOf(name, TDeviceSettingKind::Boolean);
  // Any nonzero stored int reads as true.
  return index >= 0 && FValues[index].toInt() != 0;
}

QString TDeviceSettingsBlock::String(const QString& name) const {
  const int index = IndexOf(name, TDeviceSettingKind::String);
  return index < 0 ? QString() : FValues[index].toString();
}

QByteArray TDeviceSettingsBlock::Binary(const QString& name) const {
  const int index = IndexOf(name, TDeviceSettingKind::Binary);
  return index < 0 ? QByteArray() : FValues[index].toByteArray();
}

// On a Boolean slot this stores the raw int, so SetInteger(name, 5) reads back as Integer 5 and
// Boolean true.
void TDeviceSettingsBlock::SetInteger(const QString& name, int value) {
  const int index = IndexOf(name, TDeviceSettingKind::Integer);
  if (index >= 0) FValues[index] = value;
}

void TDeviceSettingsBlock::SetBoolean(const QString& name, bool value) {
  const int index = IndexOf(name, TDeviceSettingKind::Boolean);
  // Stored as 0 or 1, the same type Load produces, so Save writes a number either way.
  if (index >= 0) FValues[index] = value ? 1 : 0;
}

void TDeviceSettingsBlock::SetString(const QString& name, const QString& value) {
  const int index = IndexOf(name, TDeviceSettingKind::String);
  if (index >= 0) FValues[index] = value;
}

void TDeviceSettingsBlock::SetBinary(const QString& name, const QByteArray& value) {
  const int index = IndexOf(name, TDeviceSettingKind::Binary);
  if (index >= 0) FValues[index] = value;
}

// Sizes is written through its Entries() text; Subtypes and Formats are plain string lists.
void SaveCapabilityLists(QSettings& registry, const QString& registryId,
                         const TCapabilityLists& lists) {
  registry.beginGroup(TDeviceSettingsBlock::DeviceGroup(registryId));
  SaveList(registry, "FMT", lists.Sizes.Entries());
  SaveList(registry, "SUB", lists.Subtypes);
  SaveList(registry, "FORMAT", lists.Formats);
  registry.endGroup();
}

// Missing lists come back empty rather than failing, unlike the block's Load.
TCapabilityLists LoadCapabilityLists(QSettings& registry, const QString& registryId) {
  TCapabilityLists lists;
  registry.beginGroup(TDeviceSettingsBlock::DeviceGroup(registryId));
  lists.Sizes.SetEntries(LoadList(registry, "FMT"));
  lists.Subtypes = LoadList(registry, "SUB");
  lists.Formats = LoadList(registry, "FORMAT");
  registry.endGroup();
  return lists;
}

}  // namespace korvana
