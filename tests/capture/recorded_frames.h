#pragma once
// The camera's frames that enter a recording's compressor, by the numbers the synthetic camera
// gives them, and whether each is bright anywhere (the ball, white, on black) (videotestsrc numbers
// its buffers in their offset, which the elements in between carry along). Frames lost at a file
// switch leave a gap in the numbers; a camera restarted for the switch starts them again.

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "avi_playback.h"
#include "capture/graph/probe_share.h"

namespace korvana::test {

class TRecordedFrames {
 public:
  // Watches the compressor of pipeline from now on; false when it has none.
  bool Watch(GstElement* pipeline) {
    GstElement* compressor =
        pipeline ? gst_bin_get_by_name(GST_BIN(pipeline), "Compressor") : nullptr;
    if (!compressor) return false;
    GstPad* pad = gst_element_get_static_pad(compressor, "sink");
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo* info, gpointer data) {
          return TProbeShare<TNumbers>::Call(data, [info](TNumbers& numbers) {
            GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
            const std::lock_guard lock(numbers.Lock);  // the streaming thread adds, the test reads
            numbers.Values.push_back(GST_BUFFER_OFFSET(buffer));
            numbers.Bright.push_back(AnyBright(buffer));
            return GST_PAD_PROBE_OK;
          });
        },
        TProbeShare<TNumbers>::Share(FNumbers), &TProbeShare<TNumbers>::Unshare);
    gst_object_unref(pad);
    gst_object_unref(compressor);
    return true;
  }

  std::vector<uint64_t> Numbers() const {
    const std::lock_guard lock(FNumbers->Lock);
    return FNumbers->Values;
  }
  std::vector<bool> Bright() const {
    const std::lock_guard lock(FNumbers->Lock);
    return FNumbers->Bright;
  }

  // Every camera frame from the first that entered to the last, each once and in order.
  ::testing::AssertionResult Consecutive() const {
    const std::vector<uint64_t> numbers = Numbers();
    if (numbers.empty()) return ::testing::AssertionFailure() << "no frame entered";
    for (size_t i = 1; i < numbers.size(); ++i) {
      if (numbers[i] != numbers[i - 1] + 1) {
        return ::testing::AssertionFailure() << "camera frame " << numbers[i] << " follows "
                                             << numbers[i - 1] << " (entered frame " << i << ")";
      }
    }
    return ::testing::AssertionSuccess();
  }

 private:
  static bool AnyBright(GstBuffer* buffer) {
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return false;
    const bool bright =
        std::any_of(map.data, map.data + map.size, [](guint8 v) { return v > 200; });
    gst_buffer_unmap(buffer, &map);
    return bright;
  }
  struct TNumbers {
    mutable std::mutex Lock;  // guards Values and Bright
    std::vector<uint64_t> Values;
    std::vector<bool> Bright;
  };
  std::shared_ptr<TNumbers> FNumbers = std::make_shared<TNumbers>();
};

// The files a recording left, played one after the other: each to its end, starting with a key
// frame, its frame times from 0 in even steps; together they hold as many frames as entered the
// compressor.
inline void ExpectFramesInFiles(const QStringList& files, const TRecordedFrames& recorded) {
  size_t played = 0;
  for (const QString& file : files) {
    SCOPED_TRACE(file.toStdString());
    const TPlayback playback = Play(file);
    ASSERT_TRUE(playback.ReachedEnd);
    ASSERT_GT(playback.Timestamps.size(), 2u);
    EXPECT_TRUE(playback.KeyFrames[0]);
    EXPECT_EQ(playback.Timestamps[0], 0);
    const int64_t step = playback.Timestamps[1] - playback.Timestamps[0];
    EXPECT_GT(step, 0);
    for (size_t i = 1; i < playback.Timestamps.size(); ++i) {
      ASSERT_EQ(playback.Timestamps[i] - playback.Timestamps[i - 1], step) << i;
    }
    played += playback.Timestamps.size();
  }
  EXPECT_EQ(played, recorded.Numbers().size());
}

}  // namespace korvana::test
