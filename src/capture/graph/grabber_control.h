#pragma once
// The control block that the engine shares with one of its grabber elements: the settings
// the element reads, the answers it writes back and the engine callbacks it makes per frame.

#include <gst/gst.h>
#include <gst/video/video.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace korvana {

// The engine keeps one grabber handler per role of the graph, in 33 slots.
inline constexpr int kGrabberSlotCount = 33;
inline constexpr int kSlotFrameGrabber = 4;      // behind the capture pin
inline constexpr int kSlotCompressedGate = 5;    // between the compressor and avimux
inline constexpr int kSlotAudioGate = 6;         // never filled: no audio here
inline constexpr int kSlotUncompressedGate = 8;  // in front of the compressor
inline constexpr int kSlotConversion = 21;       // videoconvert in front of a picky compressor
inline constexpr int kRoleFrameGrabber = 11;     // the modifying grabber
inline constexpr int kRoleUncompressedGate = 8;  // below 11: a non-modifying grabber
inline constexpr int kRoleCompressedGate = 2;
inline constexpr int kTransformRoleConversion = 4;

// An element built against this header answers with these; anything else is a stale element.
inline constexpr int kGrabberCheckVersion = 7298;
inline constexpr uint32_t kGrabberCheckWord = 0x4B525641u;  // the engine's ChkAlIn

// Time values of the callbacks are 100 ns units; this one means the buffer carried no time.
inline constexpr int64_t kGrabberNoTime = -1;

enum TFrameGrabberRGBFormat : int {
  fgf_Default,  // same as fgf_RGB32
  fgf_RGB24,    // BGR, 3 bytes a pixel
  fgf_RGB32,    // BGRx, 4 bytes a pixel
};

// Video effects and flips, as the engine keeps them. The setters write it on the main thread
// while other threads may read it, so every field is atomic; a copy moves the fields one by
// one, each old or new, never torn.
struct TVideoEffects {
  std::atomic<int32_t> Brightness{0};
  std::atomic<int32_t> Contrast{0};
  std::atomic<int32_t> Saturation{0};
  std::atomic<int32_t> Hue{0};
  std::atomic<bool> GrayScale{false};
  std::atomic<bool> InvertColors{false};
  std::atomic<bool> Deinterlacing{false};
  std::atomic<bool> LeftRight{false};  // mirror horizontally
  std::atomic<bool> TopDown{false};    // mirror vertically
  std::atomic<bool> Enabled{false};    // a colour effect is on; the flips do not count

  TVideoEffects() = default;
  TVideoEffects(const TVideoEffects& other) { *this = other; }
  TVideoEffects& operator=(const TVideoEffects& other);

  // What Enabled has to say for the current colour-effect fields.
  bool AnyColourEffect() const;
};

inline TVideoEffects& TVideoEffects::operator=(const TVideoEffects& other) {
  constexpr auto r = std::memory_order_relaxed;
  Brightness.store(other.Brightness.load(r), r);
  Contrast.store(other.Contrast.load(r), r);
  Saturation.store(other.Saturation.load(r), r);
  Hue.store(other.Hue.load(r), r);
  GrayScale.store(other.GrayScale.load(r), r);
  InvertColors.store(other.InvertColors.load(r), r);
  Deinterlacing.store(other.Deinterlacing.load(r), r);
  LeftRight.store(other.LeftRight.load(r), r);
  TopDown.store(other.TopDown.load(r), r);
  Enabled.store(other.Enabled.load(r), r);
  return *this;
}

inline bool TVideoEffects::AnyColourEffect() const {
  return Brightness != 0 || Contrast != 0 || Saturation != 0 || Hue != 0 || GrayScale ||
         InvertColors;
}

// One picture of the engine: rows from the top, Stride bytes apart. Bits is null when the
// engine has none to give.
struct TGrabberImage {
  const uint8_t* Bits = nullptr;
  int Stride = 0;
};

// Shared between the engine and the element of one slot. The engine fills it on the main
// thread while the graph is stopped and keeps it alive for as long as the element holds it.
// Fields that change while the graph runs are atomic; the rest are written only while it is
// stopped. The callbacks run on the element's streaming thread, must not throw, and find the
// engine through Component.
struct TGrabberControl {
  TGrabberControl() = default;
  TGrabberControl(const TGrabberControl&) = delete;
  TGrabberControl& operator=(const TGrabberControl&) = delete;

  // Number of the next frame a pause gate passes: counted up by the gate on its streaming
  // thread, reset to 1 by the engine when the graph stops.
  std::atomic<int64_t> LockAVIFrameNumber{1};
  // Total paused time a gate subtracts with LockShf, 100 ns units; grows at every resume
  // (main thread) while the gate reads it.
  std::atomic<int64_t> DeltaTime{0};
  int32_t CheckVersion = 0;   // written by the element: kGrabberCheckVersion
  int32_t CheckSize = 0;      // written by the element: sizeof(TGrabberControl)
  void* Component = nullptr;  // the engine

  // Frame grabber, once per frame, in this order: GetNext, DoCopySample, ProcessRGBFrame,
  // RelCurrent, DeliveredFrame. GetNext false (no free sample): the frame goes on without
  // further calls. DoCopySample without a picture: RelCurrent only. The element never writes
  // to the frame: what is shown and recorded is the frame as it came.
  std::function<bool(TGrabberControl&, int width, int height, int bitsPerPixel)> GetNext;
  // The sample takes the frame (a reference to its buffer, no copy); returns its picture.
  std::function<TGrabberImage(TGrabberControl&, GstVideoFrame* frame)> DoCopySample;
  // refTime is for players only (0 here); sampleTime is the running time of the buffer's
  // PTS in 100 ns units, or kGrabberNoTime. frame is the mapped, read-only picture.
  std::function<void(TGrabberControl&, int64_t refTime, int64_t sampleTime, GstVideoFrame* frame)>
      ProcessRGBFrame;
  std::function<void(TGrabberControl&)> RelCurrent;
  // The three values pace players; a capture graph passes 0.
  std::function<void(TGrabberControl&, int64_t, int64_t, int64_t)> DeliveredFrame;

  // Held by the element while it handles a buffer; the engine takes it once more before the
  // block goes, so the last use of the block is ordered before its end.
  std::mutex InUse;

  // Pause gate: true holds every buffer back. Toggled on the main thread while running.
  std::atomic<bool> LockState{false};
  // Pause gate: subtract DeltaTime from the time stamps it passes.
  bool LockShf = false;
  // Uncompressed gate: ask the encoder behind it for a key frame ahead of the next buffer
  // it passes. Set by the engine at a resume, cleared by the gate.
  std::atomic<bool> ClearFrame{false};
  // Uncompressed gate: frames kept while closed, passed first when it opens (0: none, and
  // the gate shifts by DeltaTime). Set before streaming, like LockShf.
  int PreMotionFrames = 0;
  size_t PreMotionMaxBytes = 0;
  // Uncompressed gate on the camera's own compressed stream: it keeps the frames since the
  // last key frame too, and begins every file and period at a key frame. Set before streaming.
  bool CopyStream = false;
  // Uncompressed gate with kept frames: the next opening starts a file, whose first frame
  // goes to time 0. Set by the engine before it opens the gate, cleared by the gate.
  std::atomic<bool> FileStart{false};
  // Uncompressed gate: the frames it could keep when the byte bound shortened them, once per
  // start; 0 otherwise. Written by the gate, taken by the engine.
  std::atomic<int> PreMotionShortenedTo{0};
  // Uncompressed gate: the time of the kept frames it passed (100 ns units), which the
  // engine's frame times do not count; zeroed by the engine when a file starts.
  std::atomic<int64_t> KeptTime{0};
  // Uncompressed gate, asked by the engine: the running time (100 ns, after the gate's shift,
  // as the file places the frame) of the next live frame it passes when a period begins, and
  // when a file begins; -1 until it passed.
  std::atomic<bool> NoteNextPassed{false};
  std::atomic<int64_t> PassedRunningTime{-1};
  std::atomic<bool> NoteFileStart{false};
  std::atomic<int64_t> FileStartRunningTime{-1};
  TFrameGrabberRGBFormat ForceRGBFormat = fgf_RGB32;
  uint32_t ChkAlIn = 0;   // the engine's check word
  uint32_t ChkAlOut = 0;  // written by the element: ChkAlIn
};

}  // namespace korvana
