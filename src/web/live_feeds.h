#pragma once
// The cameras' pictures for web viewers: a JPEG at most kFrameIntervalMs apart per camera,
// encoded once for all of that camera's viewers, on this object's own thread, and only while
// somebody watches.

#include <QByteArray>
#include <QImage>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace korvana {

class TLiveFeeds {
 public:
  static constexpr int kFrameIntervalMs = 200;  // 5 pictures a second
  static constexpr int kJpegQuality = 80;
  // The camera's newest picture with its overlay, null without one; called on this thread.
  using TPictureFn = std::function<QImage()>;
  // A new JPEG of camera; called on this thread.
  using TReadyFn = std::function<void(int camera, const QByteArray& jpeg)>;

  TLiveFeeds(std::vector<TPictureFn> pictures, TReadyFn ready);
  ~TLiveFeeds();
  TLiveFeeds(const TLiveFeeds&) = delete;
  TLiveFeeds& operator=(const TLiveFeeds&) = delete;

  int CameraCount() const { return int(FPictures.size()); }
  // One viewer more (+1) or less (-1) of camera; any thread.
  void Watch(int camera, int change);
  // Ends the thread; no ready call follows.
  void Stop();

 private:
  void Run();
  bool AnyViewer() const;  // FLock held

  const std::vector<TPictureFn> FPictures;
  const TReadyFn FReady;
  mutable std::mutex FLock;
  std::condition_variable FWake;
  std::vector<int> FViewers;  // guarded by FLock
  bool FStopping = false;     // guarded by FLock
  std::thread FThread;
};

QByteArray EncodeJpeg(const QImage& picture, int quality);

}  // namespace korvana
