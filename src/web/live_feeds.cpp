#include "web/live_feeds.h"

#include <pthread.h>

#include <QBuffer>
#include <algorithm>
#include <chrono>

namespace korvana {

QByteArray EncodeJpeg(const QImage& picture, int quality) {
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  if (!picture.save(&buffer, "JPG", quality)) return {};
  return jpeg;
}

TLiveFeeds::TLiveFeeds(std::vector<TPictureFn> pictures, TReadyFn ready)
    : FPictures(std::move(pictures)), FReady(std::move(ready)), FViewers(FPictures.size(), 0) {
  FThread = std::thread([this] {
    pthread_setname_np(pthread_self(), "web pictures");  // as top -H and the benchmark show it
    Run();
  });
}

TLiveFeeds::~TLiveFeeds() {
  Stop();
}

void TLiveFeeds::Watch(int camera, int change) {
  if (camera < 0 || camera >= CameraCount()) return;
  {
    const std::lock_guard lock(FLock);
    FViewers[size_t(camera)] = std::max(0, FViewers[size_t(camera)] + change);
  }
  FWake.notify_all();
}

void TLiveFeeds::Stop() {
  {
    const std::lock_guard lock(FLock);
    FStopping = true;
  }
  FWake.notify_all();
  if (FThread.joinable()) FThread.join();
}

bool TLiveFeeds::AnyViewer() const {
  return std::any_of(FViewers.begin(), FViewers.end(), [](int n) { return n > 0; });
}

// Sleeps without a viewer; with one, encodes each watched camera's newest picture once per
// interval. The picture is read and encoded without the lock, so viewers come and go freely.
void TLiveFeeds::Run() {
  using Clock = std::chrono::steady_clock;
  std::unique_lock lock(FLock);
  while (!FStopping) {
    FWake.wait(lock, [this] { return FStopping || AnyViewer(); });
    if (FStopping) break;
    const Clock::time_point next = Clock::now() + std::chrono::milliseconds(kFrameIntervalMs);
    for (size_t camera = 0; camera < FPictures.size() && !FStopping; ++camera) {
      if (FViewers[camera] == 0) continue;
      lock.unlock();
      const QImage picture = FPictures[camera]();
      const QByteArray jpeg = picture.isNull() ? QByteArray() : EncodeJpeg(picture, kJpegQuality);
      if (!jpeg.isEmpty()) FReady(int(camera), jpeg);
      lock.lock();
    }
    FWake.wait_until(lock, next, [this] { return FStopping; });
  }
}

}  // namespace korvana
