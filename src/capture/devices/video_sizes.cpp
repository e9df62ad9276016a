/*
 * Keeps video sizes as padded text entries such as " 640x480", in a list sorted
 * case-insensitively. Its first entry is the default: a copy of a real entry with three more
 * leading spaces. Because a space sorts before any digit, the padding orders widths of one to four
 * digits by value, and the extra spaces put the default ahead of everything else.
 */
#include "capture/devices/video_sizes.h"

#include <algorithm>
#include <limits>

namespace korvana {

namespace {

constexpr char kDefaultPrefix[] = "   ";

int CompareEntries(const QString& a, const QString& b) {
  return QString::compare(a, b, Qt::CaseInsensitive);
}

}  // namespace

QString VideoSizeEntry(int width, int height) {
  // Widths under 100 get two spaces and widths under 1000 get one, so "  80x60" < " 640x480" <
  // "1280x720" in text order.
  const QString padding = width >= 1000 ? "" : width >= 100 ? " " : "  ";
  return QString("%1%2x%3").arg(padding).arg(width).arg(height);
}

QString VideoSizeEntry(QSize size) {
  return VideoSizeEntry(size.width(), size.height());
}

QSize VideoSizeOfEntry(const QString& entry) {
  const QStringList sides = entry.trimmed().split('x');
  // Named entries such as "   dc" contain no 'x' and give an empty QSize.
  if (sides.size() != 2) return {};
  bool widthOk = false;
  bool heightOk = false;
  const int width = sides[0].toInt(&widthOk);
  const int height = sides[1].toInt(&heightOk);
  if (!widthOk || !heightOk || width <= 0 || height <= 0) return {};
  return QSize(width, height);
}

std::vector<QSize> SizesOfCapability(const TVideoCapability& c) {
  std::vector<QSize> sizes;
  // 64-bit steps: a range may reach up to the largest int, and doubling must not overflow.
  const auto add = [&sizes](qint64 width, qint64 height) {
    constexpr qint64 kLargest = std::numeric_limits<int>::max();
    if (width > 0 && height > 0 && width <= kLargest && height <= kLargest) {
      sizes.emplace_back(static_cast<int>(width), static_cast<int>(height));
    }
  };
  // An unusable or inverted range yields only the nominal size, or nothing if that size is not
  // positive.
  if (c.Width <= 0 || c.Height <= 0 || c.MinWidth <= 0 || c.MinHeight <= 0 || c.MaxWidth <= 0 ||
      c.MaxHeight <= 0 || c.MaxWidth < c.MinWidth || c.MaxHeight < c.MinHeight) {
    add(c.Width, c.Height);
    return sizes;
  }
  const QSize starts[] = {
      {c.Width, c.Height}, {c.MinWidth, c.MinHeight}, {c.MaxWidth, c.MaxHeight}};
  for (const QSize start : starts) {
    const qint64 width = start.width();
    // A start that is taller than it is wide has its height halved before stepping.
    const qint64 height = start.width() < start.height() ? start.height() / 2 : start.height();
    add(width, height);
    // The four loops halve or double both sides together, bounded first by width and then by
    // height, so sizes repeat. With 640x480 in 160x120..1280x960, that start alone yields 320x240,
    // 160x120 and 1280x960 twice each. Add drops heights that halve to 0.
    for (qint64 w = width / 2, h = height / 2; w >= c.MinWidth; w /= 2, h /= 2) add(w, h);
    for (qint64 w = width / 2, h = height / 2; h >= c.MinHeight; w /= 2, h /= 2) add(w, h);
    for (qint64 w = width * 2, h = height * 2; w <= c.MaxWidth; w *= 2, h *= 2) add(w, h);
    for (qint64 w = width * 2, h = height * 2; h <= c.MaxHeight; w *= 2, h *= 2) add(w, h);
  }
  return sizes;
}

bool TVideoSizeList::Add(const QString& entry) {
  // The binary search needs FEntries sorted; insertions happen only here, so the order holds.
  const auto place = std::lower_bound(FEntries.begin(), FEntries.end(), entry,
                                      [](const QString& listed, const QString& added) {
                                        return CompareEntries(listed, added) < 0;
                                      });
  if (place != FEntries.end() && CompareEntries(*place, entry) == 0) return false;
  FEntries.insert(place, entry);
  return true;
}

bool TVideoSizeList::AddSize(QSize size, bool withDefaultCopy) {
  if (size.width() <= 0 || size.height() <= 0) return false;
  const QString entry = VideoSizeEntry(size);
  // The first size added to an empty list also becomes the default.
  if (withDefaultCopy && FEntries.isEmpty()) Add(kDefaultPrefix + entry);
  return Add(entry);
}

void TVideoSizeList::ChooseCapabilityDefault(int analogVideoStandard) {
  // A nonzero standard with no NTSC bits prefers 352x288; otherwise, or when that size is absent,
  // 320x240 is used.
  const bool otherStandard =
      analogVideoStandard != 0 && (analogVideoStandard & kAnalogVideoNtscMask) == 0;
  QString wanted = otherStandard ? " 352x288" : " 320x240";
  int index = IndexOf(wanted);
  if (index < 0 && otherStandard) {
    wanted = " 320x240";
    index = IndexOf(wanted);
  }
  // At index 1 the size is already the smallest real entry; the first size found stays
  // the default then.
  if (index < 2) return;
  // Drops the old default at index 0; the new copy, with its extra spaces, sorts back to the
  // front.
  FEntries.removeFirst();
  Add(kDefaultPrefix + wanted);
}

void TVideoSizeList::SetEntries(const QStringList& entries) {
  FEntries.clear();
  // Entries come out sorted and without duplicates whatever the input order, so the most-padded
  // entry becomes the default.
  for (const QString& entry : entries) Add(entry);
}

int TVideoSizeList::IndexOf(const QString& entry) const {
  const auto found = std::find_if(FEntries.begin(), FEntries.end(), [&entry](const QString& e) {
    return CompareEntries(e, entry) == 0;
  });
  return found == FEntries.end() ? -1 : static_cast<int>(found - FEntries.begin());
}

QString TVideoSizeList::Text() const {
  QString text;
  for (int i = 0; i < Count(); ++i)
    text += (i == 0 ? QString("default") : FEntries[i].trimmed()) + "\r\n";
  return text;
}

QSize TVideoSizeList::SizeAt(int index) const {
  if (index < 0 || index >= Count()) return {};
  // Index 0 parses to the default's size, because its padding is trimmed.
  return VideoSizeOfEntry(FEntries[index]);
}

QStringList DigitalVideoSizeEntries() {
  // "    half" is " half" with the three-space default prefix, so half is the default here; these
  // named entries parse to no QSize.
  return {"    half", "   dc", "  quarter", " half", "full"};
}

QStringList MpegStreamSizeEntries() {
  // "   full" is the default copy of "full".
  return {"   full", "  quarter", " half", "full"};
}

}  // namespace korvana
