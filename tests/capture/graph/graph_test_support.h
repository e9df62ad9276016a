#pragma once
// Shared pieces of the element tests: the engine's side of the control block, hand-made
// frames with distinct pixels, and an owning harness handle.

#include <gst/check/gstharness.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "capture/graph/grabber_control.h"
#include "capture/graph/korvana_elements.h"

namespace korvana::test {

inline void EnsureKorvanaElements() {
  ASSERT_TRUE(RegisterKorvanaElements(nullptr));
}

struct THarnessDeleter {
  void operator()(GstHarness* h) const { gst_harness_teardown(h); }
};
using THarnessPtr = std::unique_ptr<GstHarness, THarnessDeleter>;

// A harness around a new element of the factory, given the block before it starts.
inline THarnessPtr HarnessWithControl(const char* factory, TGrabberControl* control, int role) {
  GstElement* element = gst_element_factory_make(factory, nullptr);
  EXPECT_TRUE(element);
  if (control) {
    EXPECT_TRUE(SetGrabberControl(element, control, role));
  }
  THarnessPtr h(gst_harness_new_with_element(element, "sink", "src"));
  gst_object_unref(element);
  return h;
}

// The engine's side: the frames it was handed and the calls in the order they came.
struct TTestEngine {
  TGrabberControl Control;
  std::vector<std::string> Calls;
  int Width = 0, Height = 0, BitsPerPixel = 0;
  std::vector<int64_t> SampleTimes;
  bool HasFreeSample = true;
  bool CopySucceeds = true;
  GstBuffer* Taken = nullptr;  // the buffer DoCopySample was handed (not held)
  bool TakenWritable = false;  // whether it was mapped for writing
  int Stride = 0;
  std::vector<uint8_t> Input;  // the picture DoCopySample saw, rows Stride bytes apart
  // Runs inside ProcessRGBFrame: the engine's work on the frame.
  std::function<void(TTestEngine&)> OnProcess;

  TTestEngine() {
    Control.Component = this;
    Control.ChkAlIn = kGrabberCheckWord;
    Control.GetNext = [](TGrabberControl& c, int width, int height, int bpp) {
      TTestEngine& e = Of(c);
      e.Calls.push_back("GetNext");
      e.Width = width, e.Height = height, e.BitsPerPixel = bpp;
      return e.HasFreeSample;
    };
    Control.DoCopySample = [](TGrabberControl& c, GstVideoFrame* frame) {
      TTestEngine& e = Of(c);
      e.Calls.push_back("DoCopySample");
      if (!e.CopySucceeds) return TGrabberImage{};
      e.Taken = frame->buffer;
      e.TakenWritable = (frame->map[0].flags & GST_MAP_WRITE) != 0;
      e.Stride = GST_VIDEO_FRAME_PLANE_STRIDE(frame, 0);
      const auto* bits = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(frame, 0));
      e.Input.assign(bits, bits + static_cast<size_t>(e.Stride) * GST_VIDEO_FRAME_HEIGHT(frame));
      return TGrabberImage{bits, e.Stride};
    };
    Control.ProcessRGBFrame = [](TGrabberControl& c, int64_t, int64_t sampleTime, GstVideoFrame*) {
      TTestEngine& e = Of(c);
      e.Calls.push_back("ProcessRGBFrame");
      e.SampleTimes.push_back(sampleTime);
      if (e.OnProcess) e.OnProcess(e);
    };
    Control.RelCurrent = [](TGrabberControl& c) { Of(c).Calls.push_back("RelCurrent"); };
    Control.DeliveredFrame = [](TGrabberControl& c, int64_t, int64_t, int64_t) {
      Of(c).Calls.push_back("DeliveredFrame");
    };
  }

  static TTestEngine& Of(TGrabberControl& c) { return *static_cast<TTestEngine*>(c.Component); }
};

// Byte b of pixel (x, y) of a hand-made frame: distinct for every byte of the picture.
inline uint8_t PixelByte(int x, int y, int b) {
  return static_cast<uint8_t>((y * 16 + x) * 4 + b + 1);
}

inline GstVideoInfo VideoInfo(GstVideoFormat format, int width, int height) {
  GstVideoInfo info;
  gst_video_info_set_format(&info, format, width, height);
  return info;
}

inline GstBuffer* MakeFrame(const GstVideoInfo& info, GstClockTime pts = 0) {
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
  gst_buffer_memset(buffer, 0, 0xAA, GST_VIDEO_INFO_SIZE(&info));  // row padding
  GstVideoFrame frame;
  gst_video_frame_map(&frame, const_cast<GstVideoInfo*>(&info), buffer, GST_MAP_WRITE);
  const int pixelBytes = GST_VIDEO_FRAME_COMP_PSTRIDE(&frame, 0);
  auto* bits = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
  for (int y = 0; y < info.height; ++y)
    for (int x = 0; x < info.width; ++x)
      for (int b = 0; b < pixelBytes; ++b)
        bits[y * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0) + x * pixelBytes + b] = PixelByte(x, y, b);
  gst_video_frame_unmap(&frame);
  GST_BUFFER_PTS(buffer) = pts;
  return buffer;
}

// The picture of a frame as rows of pixels without padding, rows from the top.
inline std::vector<uint8_t> PictureOf(const GstVideoInfo& info, GstBuffer* buffer) {
  GstVideoFrame frame;
  EXPECT_TRUE(gst_video_frame_map(&frame, const_cast<GstVideoInfo*>(&info), buffer, GST_MAP_READ));
  const int rowBytes = info.width * GST_VIDEO_FRAME_COMP_PSTRIDE(&frame, 0);
  std::vector<uint8_t> picture;
  const auto* bits = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
  for (int y = 0; y < info.height; ++y) {
    const uint8_t* row = bits + y * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
    picture.insert(picture.end(), row, row + rowBytes);
  }
  gst_video_frame_unmap(&frame);
  return picture;
}

// The same for an engine image.
inline std::vector<uint8_t> PictureOf(const std::vector<uint8_t>& image, int stride, int rowBytes,
                                      int height) {
  std::vector<uint8_t> picture;
  for (int y = 0; y < height; ++y)
    picture.insert(picture.end(), image.begin() + y * stride,
                   image.begin() + y * stride + rowBytes);
  return picture;
}

// The hand-made picture as it should look after the flips.
inline std::vector<uint8_t> ExpectedPicture(int width, int height, int pixelBytes, bool leftRight,
                                            bool topDown) {
  std::vector<uint8_t> picture;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int b = 0; b < pixelBytes; ++b)
        picture.push_back(
            PixelByte(leftRight ? width - 1 - x : x, topDown ? height - 1 - y : y, b));
  return picture;
}

}  // namespace korvana::test
