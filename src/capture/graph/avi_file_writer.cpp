#include "capture/graph/avi_file_writer.h"

#include <QFile>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "capture/graph/probe_share.h"

namespace korvana {
namespace {

TElementRef MakeElement(const char* factory) {
  GstElement* element = gst_element_factory_make(factory, nullptr);
  return TElementRef::Adopt(element ? GST_ELEMENT(gst_object_ref_sink(element)) : nullptr);
}

}  // namespace

struct TAviFileWriter::TShared {
  // The earliest and latest frame time (ns) the muxer got: written by its input's streaming
  // thread only, read by the main thread while the frames are held or ended.
  std::atomic<int64_t> FirstPts{-1};
  std::atomic<int64_t> LastPts{-1};
  std::mutex Lock;  // guards Ended
  std::condition_variable Changed;
  bool Ended = false;  // end-of-stream reached the writer

  void Note(GstBuffer* buffer) {
    if (!buffer || !GST_BUFFER_PTS_IS_VALID(buffer)) return;
    const auto pts = int64_t(GST_BUFFER_PTS(buffer));
    // Reordered frames (B-frames) come out of order: the span is from the least to the most.
    if (FirstPts < 0 || pts < FirstPts) FirstPts = pts;
    if (pts > LastPts) LastPts = pts;
  }

  static GstPadProbeReturn OnFrame(GstPad*, GstPadProbeInfo* info, gpointer data) {
    return TProbeShare<TShared>::Call(data, [info](TShared& shared) {
      if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
        shared.Note(GST_PAD_PROBE_INFO_BUFFER(info));
      } else if (GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info)) {
        for (guint i = 0; i < gst_buffer_list_length(list); ++i)
          shared.Note(gst_buffer_list_get(list, i));
      }
      return GST_PAD_PROBE_OK;
    });
  }

  static GstPadProbeReturn OnEvent(GstPad*, GstPadProbeInfo* info, gpointer data) {
    if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) != GST_EVENT_EOS) return GST_PAD_PROBE_OK;
    return TProbeShare<TShared>::Call(data, [](TShared& shared) {
      {
        const std::lock_guard lock(shared.Lock);
        shared.Ended = true;
      }
      shared.Changed.notify_all();
      return GST_PAD_PROBE_OK;
    });
  }
};

std::unique_ptr<TAviFileWriter> TAviFileWriter::Create(const QString& fileName) {
  std::unique_ptr<TAviFileWriter> writer(new TAviFileWriter);
  writer->FMux = MakeElement("avimux");
  writer->FWriter = MakeElement("filesink");
  if (!writer->FMux || !writer->FWriter) return nullptr;
  // A writer that joins a running pipeline must not wait for a first frame: the pipeline would
  // lose its playing state until one came, and a held recording sends none.
  g_object_set(writer->FWriter.Get(), "location", QFile::encodeName(fileName).constData(), "async",
               FALSE, nullptr);
  // Every piece goes to the system at once, and the storage check puts it on the disk once a
  // second: a kill or a power cut then costs about a second of recording.
  gst_util_set_object_arg(G_OBJECT(writer->FWriter.Get()), "buffer-mode", "unbuffered");
  writer->FInput =
      TGstRef<GstPad>::Adopt(gst_element_request_pad_simple(writer->FMux.Get(), "video_%u"));
  TGstRef<GstPad> writerInput =
      TGstRef<GstPad>::Adopt(gst_element_get_static_pad(writer->FWriter.Get(), "sink"));
  if (!writer->FInput || !writerInput) return nullptr;
  writer->FShared = std::make_shared<TShared>();
  using TShare = TProbeShare<TShared>;
  gst_pad_add_probe(writer->FInput.Get(),
                    GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                    &TShared::OnFrame, TShare::Share(writer->FShared), &TShare::Unshare);
  gst_pad_add_probe(writerInput.Get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &TShared::OnEvent,
                    TShare::Share(writer->FShared), &TShare::Unshare);
  return writer;
}

TAviFileWriter::~TAviFileWriter() = default;

bool TAviFileWriter::AddTo(GstBin* bin) {
  gst_object_set_name(GST_OBJECT(FMux.Get()), "Mux");
  gst_object_set_name(GST_OBJECT(FWriter.Get()), "Writer");
  if (!gst_bin_add(bin, FMux.Get())) return false;
  if (!gst_bin_add(bin, FWriter.Get())) {
    gst_bin_remove(bin, FMux.Get());
    return false;
  }
  return gst_element_link(FMux.Get(), FWriter.Get());
}

TGstRef<GstPad> TAviFileWriter::Feed() const {
  return TGstRef<GstPad>::Adopt(gst_pad_get_peer(FInput.Get()));
}

bool TAviFileWriter::JoinRunning(GstPad* feed) {
  if (gst_pad_link(feed, FInput.Get()) != GST_PAD_LINK_OK) return false;
  // The writer first: its file is open before a frame can reach the muxer.
  return gst_element_sync_state_with_parent(FWriter.Get()) &&
         gst_element_sync_state_with_parent(FMux.Get());
}

int64_t TAviFileWriter::RecordedTime() const {
  const int64_t first = FShared->FirstPts;
  return first < 0 ? -1 : (FShared->LastPts - first) / 100;
}

bool TAviFileWriter::Finish(int timeoutMs) {
  gst_pad_send_event(FInput.Get(), gst_event_new_eos());
  std::unique_lock lock(FShared->Lock);
  return FShared->Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [this] { return FShared->Ended; });
}

void TAviFileWriter::Remove(GstBin* bin) {
  for (GstElement* element : {FMux.Get(), FWriter.Get()}) {
    gst_element_set_state(element, GST_STATE_NULL);
    if (GST_OBJECT_PARENT(element) == GST_OBJECT(bin)) gst_bin_remove(bin, element);
  }
}

}  // namespace korvana
