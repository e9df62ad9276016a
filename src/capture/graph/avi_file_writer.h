#pragma once
// The end of a recording branch: the AVI muxer and the file writer of one file. Every file gets
// a pair of its own: avimux keeps its streams' OpenDML super index count from one file to the
// next (a restart clears the entries, not their number), so a muxer used again lists the last
// file's standard indexes in the new file as entries at offset 0, and beyond 32 entries leaves
// out the new file's own, where GStreamer's players stop.

#include <QString>
#include <cstdint>
#include <memory>

#include "capture/base/gst_handles.h"

namespace korvana {

// Main thread; its probes run on the branch's streaming thread.
class TAviFileWriter {
 public:
  // The muxer, with its video input requested, and the writer for fileName, not yet in a
  // pipeline; null when GStreamer cannot make them.
  static std::unique_ptr<TAviFileWriter> Create(const QString& fileName);
  ~TAviFileWriter();
  TAviFileWriter(const TAviFileWriter&) = delete;
  TAviFileWriter& operator=(const TAviFileWriter&) = delete;

  GstElement* Mux() const { return FMux.Get(); }
  // Puts both into bin as "Mux" and "Writer", the muxer linked to the writer.
  bool AddTo(GstBin* bin);
  // What feeds the muxer's video input; null before it is linked.
  TGstRef<GstPad> Feed() const;
  // Links feed to the muxer's video input and brings both to the state of their bin.
  bool JoinRunning(GstPad* feed);
  // From the first to the last frame time that reached the muxer, 100 ns units; -1 before a
  // frame came.
  int64_t RecordedTime() const;
  // End-of-stream into the muxer, which writes its indexes and final headers on it; true once
  // the writer has it, false after timeoutMs.
  bool Finish(int timeoutMs);
  // Out of bin, its file closed.
  void Remove(GstBin* bin);

 private:
  struct TShared;
  TAviFileWriter() = default;

  TElementRef FMux;
  TElementRef FWriter;
  TGstRef<GstPad> FInput;            // the muxer's video input
  std::shared_ptr<TShared> FShared;  // shared with the probes, which may outlive the writer
};

}  // namespace korvana
