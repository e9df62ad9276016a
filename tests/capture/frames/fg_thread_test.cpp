// The frame thread: one notification for the frames delivered since the last one, as soon as a
// frame is ready, and an end when the graph stops, also while it has nothing to do.

#include "capture/frames/fg_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace korvana {
namespace {

using namespace std::chrono_literals;

bool Eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Frames that come while a notification is being handled give one more notification, not one
// each: the main thread always gets the newest frame.
TEST(FrameThread, FramesDuringANotificationGiveOneMore) {
  TFrameSignals signals;
  std::atomic<int> notified{0};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  TFGThread thread(signals, [&] {
    if (++notified == 1) released.wait();  // the main thread is busy with the first frame
  });
  signals.SetFrameReady();
  ASSERT_TRUE(Eventually([&] { return notified == 1; }));
  for (int i = 0; i < 5; ++i) signals.SetFrameReady();
  release.set_value();
  ASSERT_TRUE(Eventually([&] { return notified == 2; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(notified, 2);
  signals.SetStopGraph();
}

// No frame ever comes: the stop alone ends the thread, and a frame set with the stop is not
// notified any more.
TEST(FrameThread, TheStopEndsAnIdleThreadAndWinsOverAFrame) {
  TFrameSignals signals;
  std::atomic<int> notified{0};
  auto thread = std::make_unique<TFGThread>(signals, [&] { ++notified; });
  signals.SetStopGraph();
  signals.SetFrameReady();
  thread.reset();  // joins
  EXPECT_EQ(notified, 0);
}

}  // namespace
}  // namespace korvana
