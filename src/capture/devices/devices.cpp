/*
 * Keeps the list of one device class and refreshes it from an enumerator of monikers. Each rebuild
 * first marks known entries disconnected, then walks the monikers: numbered names separate
 * duplicates, excluded and nameless ones are dropped, a display name already listed only marks its
 * entry connected, and new ones become entries with a registry id. For video devices the audio, DV
 * and video kinds come from a cached registry group or from caps, and audio-capable devices are
 * copied into an alternate list, which is then rebuilt. Compressor classes are reordered by
 * preferred words, and FDevicesIds follows the final order.
 */
#include "capture/devices/devices.h"

#include <algorithm>
#include <utility>

#include "capture/base/engine_registry.h"

namespace korvana {

namespace {

// Per-class constants the constructor copies: a readable class name, the category string stored on
// each entry, a '!'-separated list of upper-case exclusion words, and whether ApplyPreferenceOrder
// runs.
struct TClassTraits {
  const char* Name;
  const char* Category;
  const char* ExclusionList;
  bool PreferenceOrder;
};

// A class outside the switch gets empty strings and no reordering.
TClassTraits TraitsOf(TDeviceClass deviceClass) {
  switch (deviceClass) {
    case dc_VideoDevices:
      return {"video device", "Video/Source", "", false};
    case dc_AudioDevices:
      return {"audio device", "Audio/Source", "", false};
    case dc_AudioRenderers:
      return {"audio renderer", "Audio/Sink", "", false};
    case dc_VideoCompressors:
      return {"video compressor", "Encoder/Video", "ENCODER DMO!XLDECOMPRESS!FFDSHOW VIDEO CODEC",
              true};
    case dc_AudioCompressors:
      return {"audio compressor", "Encoder/Audio", "", true};
    case dc_Multiplexers:
      return {"multiplexers", "Muxer", "", false};
    case dc_ExternalRenderers:
      return {"external renderers", "Sink", "", false};
  }
  return {"", "", "", false};
}

// Compressors whose names hold these words move to the front, one pass per word.
const char* const kPreferredWords[] = {"MPEG-4", "MPEG", "DIVX", "XVID", "MJPEG"};

// Appends the friendly name only when the display name doesn't already hold it, then keeps
// letters, digits, space, '-' and braces. E.g. "/dev/v4l/by-id/usb-Cam_1-video" with "Cam" keeps
// the display name alone and yields "devv4lby-idusb-Cam1-video".
QString RegistryIdOf(const QString& displayName, const QString& friendlyName) {
  const QString joined =
      displayName.contains(friendlyName) ? displayName : displayName + friendlyName;
  QString id;
  for (const QChar c : joined) {
    if (c.isLetter() || c.isDigit() || c == u' ' || c == u'-' || c == u'{' || c == u'}') {
      id.append(c);
    }
  }
  return id;
}

// -1 unknown, 0 no, 1 yes: the values stored under DevicesA.
struct TDeviceKinds {
  int Audio = -1;
  int DigitalVideo = -1;
  int Video = -1;
};

// What the device's caps reveal; unknown when it offers anything or tells nothing.
TDeviceKinds KindsOfCaps(const GstCaps* caps) {
  if (!caps || gst_caps_is_any(caps)) return {};
  // Once caps are specific, each kind starts at 0 and becomes 1 only when a structure shows it.
  TDeviceKinds kinds{0, 0, 0};
  for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
    const QString mediaType =
        QString::fromUtf8(gst_structure_get_name(gst_caps_get_structure(caps, i)));
    if (mediaType.startsWith("audio/")) kinds.Audio = 1;
    // A DV structure also counts as video, since it starts with "video/"; image media types count
    // as video too.
    if (mediaType == "video/x-dv") kinds.DigitalVideo = 1;
    if (mediaType.startsWith("video/") || mediaType.startsWith("image/")) kinds.Video = 1;
  }
  return kinds;
}

// Absent or non-numeric values fail, like the settings block's reader.
bool ReadKind(const QSettings& registry, const char* name, int& value) {
  if (!registry.contains(name)) return false;
  bool ok = false;
  value = registry.value(name).toInt(&ok);
  return ok;
}

// Keeps FRebuildingList set for one rebuild, also when it leaves early.
class TRebuildGuard {
 public:
  explicit TRebuildGuard(bool& flag) : FFlag(flag) { FFlag = true; }
  ~TRebuildGuard() { FFlag = false; }
  TRebuildGuard(const TRebuildGuard&) = delete;
  TRebuildGuard& operator=(const TRebuildGuard&) = delete;

 private:
  bool& FFlag;
};

}  // namespace

// Only the video, audio and video-compressor classes enumerate anything; every other class gets an
// enumerator that returns an empty list.
TDeviceEnumerator DefaultDeviceEnumerator(TDeviceClass deviceClass) {
  switch (deviceClass) {
    case dc_VideoDevices:
      return EnumerateVideoSources;
    case dc_AudioDevices:
      return EnumerateAudioSources;
    case dc_VideoCompressors:
      return EnumerateVideoEncoders;
    default:
      return [] { return std::vector<TDeviceMoniker>(); };
  }
}

TDevices::TDevices(TDeviceClass deviceClass, TDeviceEnumerator enumerator,
                   TDevices* alternateDevices)
    : FDeviceClass(deviceClass),
      FEnumerator(std::move(enumerator)),
      FAlternateDevices(alternateDevices) {
  // The traits are copied before the first rebuild, which needs the exclusion list, category and
  // ordering flag; the enumerator therefore runs during construction.
  const TClassTraits traits = TraitsOf(deviceClass);
  FDeviceClassName = traits.Name;
  FclsidDeviceClass = traits.Category;
  FExclusionList = traits.ExclusionList;
  FPreferenceOrder = traits.PreferenceOrder;
  RebuildDeviceList();
}

TDevices::~TDevices() = default;

void TDevices::RebuildDeviceList() {
  // A nested call on the same object returns at once instead of rebuilding inside a rebuild.
  if (FRebuildingList) return;
  const TRebuildGuard guard(FRebuildingList);

  // Entries are never removed here: each entry not flagged IgnoreConnected moves Connected into
  // WasConnected and starts disconnected, and only a device found again below is marked connected.
  // Copies placed here by another list keep their flags.
  for (TEntry& entry : FDevices) {
    if (entry.Info->IgnoreConnected) continue;
    entry.Info->WasConnected = entry.Info->Connected;
    entry.Info->Connected = false;
  }

  // Opened at most once per rebuild and shared by every ReadDeviceKinds call in it.
  std::unique_ptr<QSettings> registry;  // opened when a new video device needs it
  bool copiedToAlternate = false;
  // A list without an enumerator rebuilds from nothing, which still refreshes the connection flags
  // and ids.
  std::vector<TDeviceMoniker> monikers =
      FEnumerator ? FEnumerator() : std::vector<TDeviceMoniker>();
  // DV camcorder naming and the " (vfw)" mark are Windows driver matters: no counterpart here.
  for (TDeviceMoniker& moniker : monikers) {
    QString name = moniker.FriendlyName;
    // Counts existing entries whose name begins with this friendly name: with "Cam" listed as item
    // 1, a second "Cam" becomes item 2, named "Cam #2". Being a prefix test, "Camera" at item 1
    // also counts for "Cam".
    const int itemNumber = NextItemNumber(name);
    if (itemNumber > 1) name += " #" + QString::number(itemNumber);
    // Exclusion is tested on the numbered name; a moniker with an empty friendly name is dropped
    // before anything is stored.
    if (moniker.FriendlyName.isEmpty() || IsExcluded(name)) continue;
    // A known device, matched by display name, keeps its old entry, name and item number; the
    // number just computed is discarded.
    const int known = IndexOfDisplayName(moniker.DisplayName);
    if (known >= 0) {
      FDevices[known].Info->Connected = true;
      continue;
    }

    auto info = std::make_unique<TCapDeviceInfo>();
    // Fields are taken from the moniker before it is moved into the entry.
    info->RegistrystringId = RegistryIdOf(moniker.DisplayName, moniker.FriendlyName);
    info->DisplayName = moniker.DisplayName;
    info->OriginalName = moniker.FriendlyName;
    info->ItemNumber = itemNumber;
    info->ClsidDeviceClass = FclsidDeviceClass;
    info->FilterCLSID = moniker.Clsid;
    info->Moniker = std::move(moniker);

    if (FDeviceClass == dc_VideoDevices) {
      // A video device whose name holds "AUDIO" goes only to the alternate list, without its kinds
      // being read.
      if (name.toUpper().contains("AUDIO")) {
        copiedToAlternate |= AddAlternateCopy(name, *info);
        continue;
      }
      ReadDeviceKinds(*info, registry);
      // An audio-capable video device stays in this list and is also copied to the alternate one.
      if (info->HasAudio) copiedToAlternate |= AddAlternateCopy(name, *info);
    }
    FDevices.push_back({name, std::move(info)});
  }

  // Reordering runs after all new entries are appended, so it covers old and new entries alike.
  if (FPreferenceOrder) ApplyPreferenceOrder();
  // Windows' dummy filters and second capture-category pass have no GStreamer counterpart.
  if (copiedToAlternate) FAlternateDevices->RebuildDeviceList();

  // Rebuilt last so the ids follow the final, reordered list index for index.
  FDevicesIds.clear();
  for (const TEntry& entry : FDevices) FDevicesIds.append(entry.Info->RegistrystringId);
}

// An out-of-range index gives an empty name here and nullptr from Info.
QString TDevices::Name(int index) const {
  return index >= 0 && index < Count() ? FDevices[index].Name : QString();
}

TCapDeviceInfo* TDevices::Info(int index) {
  return index >= 0 && index < Count() ? FDevices[index].Info.get() : nullptr;
}

const TCapDeviceInfo* TDevices::Info(int index) const {
  return index >= 0 && index < Count() ? FDevices[index].Info.get() : nullptr;
}

QString TDevices::ListText() const {
  QString text;
  // Each name ends with CRLF, the last one too; an empty list gives an empty string.
  for (const TEntry& entry : FDevices) text += entry.Name + "\r\n";
  return text;
}

int TDevices::IndexOfDisplayName(const QString& displayName) const {
  for (int i = 0; i < Count(); ++i) {
    if (FDevices[i].Info->DisplayName == displayName) return i;
  }
  return -1;
}

// Exact, case-sensitive match on the numbered name.
int TDevices::IndexOfName(const QString& name) const {
  for (int i = 0; i < Count(); ++i) {
    if (FDevices[i].Name == name) return i;
  }
  return -1;
}

int TDevices::NextItemNumber(const QString& name) const {
  int largest = 0;
  for (const TEntry& entry : FDevices) {
    if (entry.Name.startsWith(name, Qt::CaseSensitive)) {
      largest = std::max(largest, entry.Info->ItemNumber);
    }
  }
  return largest + 1;
}

bool TDevices::IsExcluded(const QString& name) const {
  const QString upper = name.toUpper();
  // Words are compared with the upper-cased name, so they match only when written in upper case;
  // an empty list excludes nothing.
  for (const QString& word : FExclusionList.split('!', Qt::SkipEmptyParts)) {
    if (upper.contains(word)) return true;
  }
  return false;
}

bool TDevices::AddAlternateCopy(const QString& name, const TCapDeviceInfo& info) {
  // Nothing is added without an alternate list or when it already holds this name, so a false
  // return also means no alternate rebuild.
  if (!FAlternateDevices || FAlternateDevices->IndexOfName(name) >= 0) return false;
  auto copy = std::make_unique<TCapDeviceInfo>(info);
  // IgnoreConnected keeps the alternate list's own rebuild from resetting the copy's connection
  // flags.
  copy->IgnoreConnected = true;
  FAlternateDevices->FDevices.push_back({name, std::move(copy)});
  return true;
}

// "DevicesA/<id>/A|D|V": 1 yes, 0 no, -1 unknown. Read from the store when all three are
// there, otherwise learned from the caps and written back.
void TDevices::ReadDeviceKinds(TCapDeviceInfo& info, std::unique_ptr<QSettings>& registry) const {
  // Opens the store on first use and hands it back through registry for later devices.
  if (!registry) registry = OpenEngineRegistry();
  registry->beginGroup("DevicesA/" + info.RegistrystringId);
  TDeviceKinds kinds;
  // All three keys must read; if any fails, all three are relearned from caps and overwritten, so
  // an unknown result (-1) is stored too and reused on later rebuilds.
  if (!ReadKind(*registry, "A", kinds.Audio) || !ReadKind(*registry, "D", kinds.DigitalVideo) ||
      !ReadKind(*registry, "V", kinds.Video)) {
    kinds = KindsOfCaps(info.Moniker.Caps.Get());
    registry->setValue("A", kinds.Audio);
    registry->setValue("D", kinds.DigitalVideo);
    registry->setValue("V", kinds.Video);
  }
  registry->endGroup();
  // Only a definite 1 sets a flag; 0 and -1 both read as false.
  info.HasAudio = kinds.Audio == 1;
  info.IsDVDevice = kinds.DigitalVideo == 1;
  info.HasVideo = kinds.Video == 1;
}

// Each pass walks the entries not yet moved and swaps every match into the next front
// position.
void TDevices::ApplyPreferenceOrder() {
  // E.g. ["A", "X MPEG", "B MPEG-4"]: the MPEG-4 pass swaps "B MPEG-4" to 0, giving ["B MPEG-4",
  // "X MPEG", "A"]; the MPEG pass then starts at 1 and keeps "X MPEG" in place. The swaps don't
  // keep the order of unmatched entries.
  size_t front = 0;
  for (const char* word : kPreferredWords) {
    for (size_t i = front; i < FDevices.size(); ++i) {
      if (FDevices[i].Name.toUpper().contains(QLatin1String(word))) {
        std::swap(FDevices[i], FDevices[front++]);
      }
    }
  }
}

}  // namespace korvana
