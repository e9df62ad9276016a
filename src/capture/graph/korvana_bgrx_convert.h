#pragma once
// korvanabgrxconvert: turns I420 and YV12 frames into BGRx with the pixels videoconvert would
// give, several times faster; frames of any other format pass unchanged, for a videoconvert
// behind it. It offers BGRx first, so a converter behind it has nothing left to do.

#include <gst/video/gstvideofilter.h>

G_BEGIN_DECLS

#define KORVANA_TYPE_BGRX_CONVERT (korvana_bgrx_convert_get_type())
G_DECLARE_FINAL_TYPE(KorvanaBgrxConvert, korvana_bgrx_convert, KORVANA, BGRX_CONVERT,
                     GstVideoFilter)

G_END_DECLS
