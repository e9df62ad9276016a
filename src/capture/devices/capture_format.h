#pragma once
// Which of a device's subtypes a capture at a given size asks for, and the frame rate that
// goes with it. Names are GStreamer's: "BGR" is the packed 24-bit RGB of a capture card.

#include <gst/gst.h>

#include <QSize>
#include <QString>
#include <QStringList>

#include "capture/base/gst_handles.h"
#include "capture/devices/device_log_fn.h"

namespace korvana {

inline constexpr int kDefaultFrameRate = 2500;  // hundredths of a frame per second

// The subtype the capture should use at size; empty when any subtype will do. frameRate
// (hundredths) is lowered for large sizes when the program set no rate of its own.
QString ChooseCaptureSubtype(const QStringList& subtypes, QSize size, const QString& deviceName,
                             bool frameRateSet, int& frameRate);

// The format the capture pin is set to from what the device offers: the first capability of
// subtype (any when empty) that offers size, at frameRate (hundredths) when it allows; else size
// forced into the first capability of subtype, or plain raw video of that size. A size chosen by
// its index in the size list (sizeIndex above 0) that the subtype offers only at other sizes is
// first reported by the warning "the size selected is not available ...". Null without a size
// when nothing is offered.
TCapsRef ChooseCaptureFormat(const GstCaps* offered, const QString& subtype, QSize size,
                             int sizeIndex, int frameRate, const TLogFn& log);

}  // namespace korvana
