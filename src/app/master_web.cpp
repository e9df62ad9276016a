// The web server beside the watchdog: its settings, its start once the cameras exist, the
// state it shows, refreshed from the main thread, and its stop before the cameras go.
#include <QTimer>

#include "app/master_window.h"
#include "camera/webcam_window.h"
#include "capture/engine/capture_engine.h"
#include "settings/settings_keys.h"
#include "settings/xml_document.h"
#include "web/web_server.h"

namespace korvana {

namespace key = settings;

namespace {

// The web server's snapshot is rebuilt twice a second.
constexpr int kWebPublishIntervalMs = 500;

// Copies the engine values into a plain snapshot on the main thread; Up means at least one frame
// arrived in the last 10 seconds.
TWebCamera WebCamera(int number, TFrmWebcam& window) {
  TCaptureEngine& engine = window.Engine();
  TWebCamera camera;
  camera.Number = number;
  camera.Folder = engine.Settings().FStoragePath;
  camera.Prefix = engine.Settings().FAutoFilePrefix;
  camera.FramesTotal = engine.FramesTotal();
  camera.Recording = engine.CurrentState() == cs_Recording;
  camera.Up = engine.FramesInLast10Seconds() > 0;
  camera.MotionEvents = window.MotionEvents();
  camera.FreeBytes = engine.StorageFreeBytes();
  return camera;
}

}  // namespace

// Only read here; StartWebServer decides from these values whether a server runs at all.
void TfrmMaster::ReadWebSettings(const TXmlNode& main) {
  FWebSettings.Port = main.ReadInteger(key::kWebPort, 0);
  FWebSettings.Bind = main.ReadString(key::kWebBind, key::kWebBindDefault);
  FWebSettings.User = main.ReadString(key::kWebUser, "");
  FWebSettings.Password = main.ReadString(key::kWebPassword, "");
  FWebSettings.CertFile = main.ReadString(key::kWebCert, "");
  FWebSettings.KeyFile = main.ReadString(key::kWebKey, "");
}

// Returns when the server is disabled or already exists, so another show does not start a second
// one.
void TfrmMaster::StartWebServer() {
  if (!FWebSettings.Enabled() || MyWeb) return;
  std::vector<TLiveFeeds::TPictureFn> pictures;
  // One picture function per slot, empty slots included: they answer an empty image, so a
  // function's position stays equal to its camera number.
  for (std::unique_ptr<TFrmWebcam>& window : CamWindows) {
    TCaptureEngine* engine = window ? &window->Engine() : nullptr;
    pictures.push_back([engine] { return engine ? engine->LatestPreviewFrame() : QImage(); });
    if (window) window->SetMotionIndex(true);
  }
  // Lines from the server's thread reach the memo through the event loop.
  auto memo = [this](const QString& line) {
    // The lambda runs in the event loop of this window's thread, so the memo and the log file are
    // only ever touched from the main thread.
    QMetaObject::invokeMethod(
        this,
        [this, line] {
          AddMemoLine(line);
          Log(line, false);
        },
        Qt::QueuedConnection);
  };
  // The memo callback is handed to the server, which calls it from its own thread.
  MyWeb = std::make_unique<TWebServer>(FWebSettings, std::move(pictures), memo);
  // Publishing before Start gives the server a snapshot from its very first request.
  PublishWebState();
  // A failed start destroys the server and reports the error; no publish timer is created, so
  // PublishWebState is not driven by a timer.
  if (const QString error = MyWeb->Start(); !error.isEmpty()) {
    MyWeb.reset();
    AddMemoLine(error);
    Log(error, false);
    return;
  }
  const QString line = QString("Web server on %1://%2:%3/")
                           .arg(FWebSettings.Https() ? "https" : "http", FWebSettings.Bind)
                           .arg(MyWeb->Port());
  AddMemoLine(line);
  Log(line, false);
  // Parented to this window, the timer is created only once the server actually runs.
  FWebPublish = new QTimer(this);
  FWebPublish->setInterval(kWebPublishIntervalMs);
  connect(FWebPublish, &QTimer::timeout, this, &TfrmMaster::PublishWebState);
  FWebPublish->start();
}

void TfrmMaster::PublishWebState() {
  if (!MyWeb) return;
  TWebSnapshot snapshot;
  snapshot.StatusJson = WebStatus();
  // Empty slots are skipped, but each camera keeps its index i as its number.
  for (size_t i = 0; i < CamWindows.size(); ++i) {
    if (CamWindows[i]) snapshot.Cameras.push_back(WebCamera(int(i), *CamWindows[i]));
  }
  MyWeb->Publish(std::move(snapshot));
}

void TfrmMaster::StopWebServer() {
  // The timer stops first, so no publish runs while the server shuts down.
  if (FWebPublish) FWebPublish->stop();
  if (MyWeb) MyWeb->Stop();
  MyWeb.reset();
  // Cameras stop keeping their motion index once no server reads it.
  for (std::unique_ptr<TFrmWebcam>& window : CamWindows) {
    if (window) window->SetMotionIndex(false);
  }
}

}  // namespace korvana
