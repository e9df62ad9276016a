#include "capture/devices/capture_format.h"

namespace korvana {

// Large sizes prefer uncompressed 24-bit and fewer frames: USB bandwidth runs out first.
QString ChooseCaptureSubtype(const QStringList& subtypes, QSize size, const QString& deviceName,
                             bool frameRateSet, int& frameRate) {
  QString chosen;
  const int width = size.width(), height = size.height();
  if (width > 640 && height > 480 && subtypes.contains("YUY2")) chosen = "YUY2";
  if (width >= 800 && height >= 600) {
    if (subtypes.contains("BGR")) chosen = "BGR";
    if (!frameRateSet) frameRate = (width < 1024 || height < 768) ? 1500 : 500;
  }
  if (deviceName.contains("IEI") && subtypes.contains("YUY2")) chosen = "YUY2";
  if (!chosen.isEmpty()) return chosen;
  for (const QString& subtype : subtypes) {
    if (subtype.trimmed().toUpper().contains("RGB")) return subtype;
  }
  return {};
}

}  // namespace korvana
