#pragma once
// The four-character code avimux writes into a video stream's header for given caps: what a
// recording's file will say it holds, known before its first frame.

#include <gst/gst.h>

#include <QString>

namespace korvana {

// "MJPG", "H264", "YUY2" ... as avimux names the stream; "other" for a stream without a code
// (uncompressed RGB) and for caps avimux does not take. The first structure decides, fixated.
QString AviFourCCOfCaps(const GstCaps* caps);

// The same for what the branch linked to the multiplexer's video input can deliver.
QString AviFourCCOfMuxInput(GstElement* mux);

}  // namespace korvana
