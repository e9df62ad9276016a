#include "capture/graph/frame_meta.h"

#include <new>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace korvana {
namespace {

// Buffers move between streaming threads through GStreamer's own locks, and metas are recycled
// by GLib's allocator; ThreadSanitizer sees neither, so the handovers are told to it here.
void Acquire([[maybe_unused]] const TFrameMeta* meta) {
#if defined(__SANITIZE_THREAD__)
  __tsan_acquire(const_cast<TFrameMeta*>(meta));
#endif
}

void Release([[maybe_unused]] const TFrameMeta* meta) {
#if defined(__SANITIZE_THREAD__)
  __tsan_release(const_cast<TFrameMeta*>(meta));
#endif
}

gboolean InitFrameMeta(GstMeta* meta, gpointer, GstBuffer*) {
  auto* frame = reinterpret_cast<TFrameMeta*>(meta);
  Acquire(frame);
  new (&frame->Info) TFrameInfo();
  frame->Overlay = nullptr;
  return TRUE;
}

void FreeFrameMeta(GstMeta* meta, GstBuffer*) {
  auto* frame = reinterpret_cast<TFrameMeta*>(meta);
  Acquire(frame);
  if (frame->Overlay) gst_video_overlay_composition_unref(frame->Overlay);
  frame->Overlay = nullptr;
  Release(frame);
}

// Copies travel along (a converter's new buffer, a gate that makes a buffer writable); a scaled
// or cropped frame would put the overlay in the wrong place, so nothing else carries it.
gboolean TransformFrameMeta(GstBuffer* dest, GstMeta* meta, GstBuffer*, GQuark type, gpointer) {
  if (!GST_META_TRANSFORM_IS_COPY(type)) return FALSE;
  const auto* from = reinterpret_cast<TFrameMeta*>(meta);
  Acquire(from);
  TFrameMeta* to = AddFrameMeta(dest);
  if (!to) return FALSE;
  to->Info = from->Info;
  if (from->Overlay) to->Overlay = gst_video_overlay_composition_ref(from->Overlay);
  Release(to);
  return TRUE;
}

const GstMetaInfo* FrameMetaInfo() {
  static const GstMetaInfo* info =
      gst_meta_register(FrameMetaApiType(), "KorvanaFrameMeta", sizeof(TFrameMeta), InitFrameMeta,
                        FreeFrameMeta, TransformFrameMeta);
  return info;
}

}  // namespace

// No tags: converters keep metas that say nothing about the picture's layout.
GType FrameMetaApiType() {
  static const GType type = [] {
    static const gchar* tags[] = {nullptr};
    return gst_meta_api_type_register("KorvanaFrameMetaAPI", tags);
  }();
  return type;
}

TFrameMeta* AddFrameMeta(GstBuffer* buffer) {
  return reinterpret_cast<TFrameMeta*>(gst_buffer_add_meta(buffer, FrameMetaInfo(), nullptr));
}

TFrameMeta* FrameMetaOf(GstBuffer* buffer) {
  auto* meta = reinterpret_cast<TFrameMeta*>(gst_buffer_get_meta(buffer, FrameMetaApiType()));
  if (meta) Acquire(meta);
  return meta;
}

void PublishFrameMeta(TFrameMeta* meta) {
  Release(meta);
}

}  // namespace korvana
