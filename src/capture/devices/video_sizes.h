#pragma once
// The video size list of a capture device: entries padded so that a text sort orders them by
// width, the default entry at index 0, and the sizes one capability of a device stands for.

#include <QSize>
#include <QString>
#include <QStringList>
#include <vector>

namespace korvana {

// "ANTVFormat" values (analog video standards): NTSC M is the block's default; the three
// low bits are the NTSC family.
inline constexpr int kAnalogVideoNtscM = 1;
inline constexpr int kAnalogVideoNtscMask = 0x7;

// One stream capability: the size of its media type and the range of sizes it accepts.
struct TVideoCapability {
  int Width = 0;
  int Height = 0;
  int MinWidth = 0;
  int MinHeight = 0;
  int MaxWidth = 0;
  int MaxHeight = 0;
};

// " 320x240", "  96x72", "1280x720".
QString VideoSizeEntry(int width, int height);
QString VideoSizeEntry(QSize size);
// The size an entry stands for, padding and default blanks ignored; invalid for the named
// entries of the DV and MPEG lists ("half", "full" ...).
QSize VideoSizeOfEntry(const QString& entry);
// Every size the capability yields, in the order they are found, repeats included.
std::vector<QSize> SizesOfCapability(const TVideoCapability& capability);

// Sorted without regard to case, duplicates ignored; index 0 is the default entry.
class TVideoSizeList {
 public:
  // Puts the entry in its sorted place; false when it was there already.
  bool Add(const QString& entry);
  // Adds the size's entry, and when the list was empty also the default copy of it; true
  // when the size's entry is new.
  bool AddSize(QSize size, bool withDefaultCopy);
  // After a discovery through the capabilities: 320x240 (352x288 under a non-NTSC analog
  // standard) becomes the default when the list holds it beyond the first real entry.
  void ChooseCapabilityDefault(int analogVideoStandard);
  void SetEntries(const QStringList& entries);
  void Clear() { FEntries.clear(); }

  int Count() const { return static_cast<int>(FEntries.size()); }
  bool IsEmpty() const { return FEntries.isEmpty(); }
  const QStringList& Entries() const { return FEntries; }
  int IndexOf(const QString& entry) const;
  // Entries trimmed, entry 0 read as "default", each followed by CR LF.
  QString Text() const;
  // The width and height of an entry (entry 0: the default size); invalid out of range.
  QSize SizeAt(int index) const;

 private:
  QStringList FEntries;
};

// The fixed lists of a digital video input and of an MPEG stream device.
QStringList DigitalVideoSizeEntries();
QStringList MpegStreamSizeEntries();

// What discovery learns about a device and what the engine caches per device.
struct TCapabilityLists {
  TVideoSizeList Sizes;
  QStringList Subtypes;  // "YUY2", "MJPG", "video/x-h264": one per distinct subtype
  QStringList Formats;   // one caps text per capability, in the device's order
};

}  // namespace korvana
