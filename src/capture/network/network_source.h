#pragma once
// The source element of a network camera: uridecodebin for the address, then a steady frame
// rate, in a bin with one pad of raw video, so the rest of the graph treats it like a device.
// Asked to, the bin stops before the decoder and gives the compressed stream on a second pad,
// decoding a copy of it for the first.

#include <gst/gst.h>

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "capture/network/network_address.h"

namespace korvana {

// Written by the source's streaming threads, read by the main thread's watch.
struct TNetworkSourceState {
  std::atomic<int64_t> LastFrameMs{0};  // monotonic time of the newest frame, 0 before one
  std::atomic<bool> Answered{false};    // the server sent something: a stream, or data
  std::atomic<bool> AnyStream{false};   // the decoder found a stream of some kind
  std::atomic<bool> VideoLinked{false};  // a video stream feeds the bin's pads
  // With a copy asked for, the media type of a stream that cannot be copied; empty otherwise.
  QString RefusedMedia() const {
    const std::lock_guard lock(FLock);
    return FRefusedMedia;
  }
  void SetRefusedMedia(const QString& media) {
    const std::lock_guard lock(FLock);
    FRefusedMedia = media;
  }

 private:
  mutable std::mutex FLock;
  QString FRefusedMedia;
};

struct TNetworkSourceOptions {
  int FrameRate = 25;        // the rate recorded: AVI files keep one fixed rate
  unsigned LatencyMs = 500;  // the RTSP jitter buffer: smooths, never grows
  unsigned ConnectTimeoutSeconds = 10;
  // Also give the camera's own MJPEG or H.264 stream, parsed, on a second pad "copy"; for a
  // camera that sends something else the state notes its media type and CopyRefused is called
  // (on a streaming thread).
  bool CopyStream = false;
  std::function<void()> CopyRefused;
};

// The largest part of an MJPEG stream taken, far above any camera's picture: the demuxer keeps a
// part whole until its end, so a camera that announces a gigabyte would have it all in memory.
inline constexpr int64_t kMaxNetworkPartBytes = int64_t(16) << 20;

// The source's own errors, beside GStreamer's.
GQuark NetworkSourceErrorQuark();
enum TNetworkSourceError { nse_PartTooLarge = 1 };

// A floating element; nullptr when GStreamer lacks a piece. A stream that ends, or that holds
// no video, is posted on the bus as an error of the bin, as a lost device would be.
GstElement* CreateNetworkSource(const TNetworkAddress& address,
                                const TNetworkSourceOptions& options,
                                std::shared_ptr<TNetworkSourceState> state);

// nf_Stalled is the engine's own finding: the source sent nothing for too long.
enum TNetworkFailure {
  nf_Lost,
  nf_NoConnection,
  nf_NotAuthorized,
  nf_NoVideo,
  nf_Stalled,
  nf_PartTooLarge
};

// What a bus error of the source means for people, given what the source had done before it.
TNetworkFailure ClassifyNetworkError(const GError* error, const TNetworkSourceState& state);

}  // namespace korvana
