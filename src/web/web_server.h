#pragma once
// The web server: a page with the cameras' live pictures, state and recordings, their JSON,
// MJPEG streams, the recordings themselves and Prometheus metrics. It runs libsoup on its own
// thread and main context, so no viewer, however slow, holds up the main thread or a camera.

#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "web/live_feeds.h"
#include "web/web_settings.h"
#include "web/web_state.h"

namespace korvana {

class TWebServer {
 public:
  static constexpr int kMaxStreams = 16;  // live streams at once; the next one gets 503
  static constexpr int kSnapshotWaitMs = 10 * 1000;
  using TMemoFn = std::function<void(const QString&)>;  // called on the server's thread
  using TClockMs = std::function<qint64()>;

  // pictures: one per camera, by camera number.
  TWebServer(TWebSettings settings, std::vector<TLiveFeeds::TPictureFn> pictures, TMemoFn memo);
  ~TWebServer();
  TWebServer(const TWebServer&) = delete;
  TWebServer& operator=(const TWebServer&) = delete;

  // Listens on its thread; why it could not, empty when it does.
  QString Start();
  quint16 Port() const;
  // The cameras' state as the pages show it; main thread, as often as it changes.
  void Publish(TWebSnapshot snapshot);
  // The monotonic clock of the wrong-password lock-out; before Start.
  void SetLockoutClock(TClockMs nowMs);
  void Stop();

  struct TImpl;

 private:
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace korvana
