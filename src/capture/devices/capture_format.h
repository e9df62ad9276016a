#pragma once
// Which of a device's subtypes a capture at a given size asks for, and the frame rate that
// goes with it. Names are GStreamer's: "BGR" is the packed 24-bit RGB of a capture card.

#include <QSize>
#include <QString>
#include <QStringList>

namespace korvana {

inline constexpr int kDefaultFrameRate = 2500;  // hundredths of a frame per second

// The subtype the capture should use at size; empty when any subtype will do. frameRate
// (hundredths) is lowered for large sizes when the program set no rate of its own.
QString ChooseCaptureSubtype(const QStringList& subtypes, QSize size, const QString& deviceName,
                             bool frameRateSet, int& frameRate);

}  // namespace korvana
