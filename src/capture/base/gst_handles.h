#pragma once
// Owning handles for GStreamer references: every ref taken in Korvana is released by one
// of these, never by a manual unref.

#include <gst/gst.h>

#include <utility>

namespace korvana {

template <class T>
struct TGstTraits;

template <>
struct TGstTraits<GstCaps> {
  static void Ref(GstCaps* p) { gst_caps_ref(p); }
  static void Unref(GstCaps* p) { gst_caps_unref(p); }
};
template <>
struct TGstTraits<GstMessage> {
  static void Ref(GstMessage* p) { gst_message_ref(p); }
  static void Unref(GstMessage* p) { gst_message_unref(p); }
};
template <>
struct TGstTraits<GstBuffer> {
  static void Ref(GstBuffer* p) { gst_buffer_ref(p); }
  static void Unref(GstBuffer* p) { gst_buffer_unref(p); }
};
template <>
struct TGstTraits<GstSample> {
  static void Ref(GstSample* p) { gst_sample_ref(p); }
  static void Unref(GstSample* p) { gst_sample_unref(p); }
};

// GObject-derived types (elements, pads, buses, devices, factories).
struct TGObjectTraits {
  static void Ref(gpointer p) { g_object_ref(p); }
  static void Unref(gpointer p) { g_object_unref(p); }
};
template <>
struct TGstTraits<GstElement> : TGObjectTraits {};
template <>
struct TGstTraits<GstPad> : TGObjectTraits {};
template <>
struct TGstTraits<GstBus> : TGObjectTraits {};
template <>
struct TGstTraits<GstDevice> : TGObjectTraits {};
template <>
struct TGstTraits<GstDeviceMonitor> : TGObjectTraits {};
template <>
struct TGstTraits<GstElementFactory> : TGObjectTraits {};
template <>
struct TGstTraits<GstPluginFeature> : TGObjectTraits {};

// A counted reference: Adopt() takes over a reference the caller owns, Share() adds one.
template <class T>
class TGstRef {
 public:
  TGstRef() = default;
  static TGstRef Adopt(T* p) { return TGstRef(p); }
  static TGstRef Share(T* p) {
    if (p) TGstTraits<T>::Ref(p);
    return TGstRef(p);
  }
  TGstRef(const TGstRef& other) : FPtr(other.FPtr) {
    if (FPtr) TGstTraits<T>::Ref(FPtr);
  }
  TGstRef(TGstRef&& other) noexcept : FPtr(std::exchange(other.FPtr, nullptr)) {}
  TGstRef& operator=(TGstRef other) noexcept {
    std::swap(FPtr, other.FPtr);
    return *this;
  }
  ~TGstRef() { Reset(); }

  void Reset() {
    if (FPtr) TGstTraits<T>::Unref(std::exchange(FPtr, nullptr));
  }
  T* Get() const { return FPtr; }
  T* operator->() const { return FPtr; }
  explicit operator bool() const { return FPtr != nullptr; }
  // Hands the reference to a call that takes ownership ("transfer full").
  T* Release() { return std::exchange(FPtr, nullptr); }

 private:
  explicit TGstRef(T* p) : FPtr(p) {}
  T* FPtr = nullptr;
};

using TCapsRef = TGstRef<GstCaps>;
using TElementRef = TGstRef<GstElement>;
using TDeviceRef = TGstRef<GstDevice>;

// gst_init once per process, before the first use of GStreamer.
void EnsureGstInitialized();

}  // namespace korvana
