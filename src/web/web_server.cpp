/*
 * Runs a libsoup HTTP(S) server on its own thread and GMainContext and routes its requests. Start
 * checks the settings, then prepares the lock-out and the per-camera picture slots, creates the
 * context and loop, and starts the thread. It blocks until Run reports the result of Listen. With
 * a password set, an auth domain filters each request through NeedsLogin and checks credentials in
 * Authorized, which counts failures in the lock-out. HandleRequest then passes the request to
 * Handle, which serves pages, status JSON and metrics, or hands camera paths to HandleCamera.
 * Publish and CopySnapshot share the snapshot under SnapshotLock across threads.
 */
#include "web/web_server.h"

#include <pthread.h>

#include <QFile>
#include <QStringList>
#include <algorithm>
#include <chrono>

#include "web/recordings_list.h"
#include "web/web_server_impl.h"

namespace korvana {
namespace {

constexpr guint kStatusTooManyRequests = 429;  // libsoup 3.2 names no such status

// The libsoup callbacks receive TImpl as their user data and forward to its members.
gboolean CheckPassword(SoupAuthDomain*, SoupServerMessage* msg, const char* user,
                       const char* password, gpointer impl) {
  return static_cast<TWebServer::TImpl*>(impl)->Authorized(msg, user, password);
}

// A locked-out address gets its 429 from the handler, without a password being checked.
gboolean NeedsLogin(SoupAuthDomain*, SoupServerMessage* msg, gpointer impl) {
  auto* server = static_cast<TWebServer::TImpl*>(impl);
  // Returning FALSE exempts the message from the auth domain, so the message goes on to Handle,
  // whose own IsLocked check answers it.
  return !server->Lockout->IsLocked(soup_server_message_get_remote_host(msg));
}

void HandleRequest(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                   gpointer impl) {
  static_cast<TWebServer::TImpl*>(impl)->Handle(msg, path);
}

// Pages come from the Qt resources under :/web/. A missing one is served as an empty body with
// status 200.
QByteArray PageFile(const QString& name) {
  QFile file(":/web/" + name);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct TPageFile {
  const char* Path;
  const char* Name;
  const char* Type;
};
// Paths match exactly, so "/" and "/index.html" serve the same file and "/index.html?x" goes
// through the same lookup only if libsoup passes the path without its query.
const TPageFile kPageFiles[] = {
    {"/", "index.html", "text/html; charset=utf-8"},
    {"/index.html", "index.html", "text/html; charset=utf-8"},
    {"/app.js", "app.js", "text/javascript; charset=utf-8"},
    {"/style.css", "style.css", "text/css; charset=utf-8"},
};

}  // namespace

qint64 WebMonotonicMs() {
  using namespace std::chrono;
  // The steady clock keeps wall-clock changes from stretching or shortening lock-outs and picture
  // freshness.
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Everything served is live or private: no cache on the way keeps it.
SoupMessageHeaders* ResponseHeaders(SoupServerMessage* msg) {
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  soup_message_headers_replace(headers, "X-Content-Type-Options", "nosniff");
  return headers;
}

void Respond(SoupServerMessage* msg, guint status, const QByteArray& type, const QByteArray& body) {
  // ResponseHeaders is called here only to set the common headers; its return value is not needed.
  ResponseHeaders(msg);
  soup_server_message_set_status(msg, status, nullptr);
  soup_server_message_set_response(msg, type.constData(), SOUP_MEMORY_COPY, body.constData(),
                                   gsize(body.size()));
}

TWebServer::TWebServer(TWebSettings settings, std::vector<TLiveFeeds::TPictureFn> pictures,
                       TMemoFn memo)
    : FImpl(std::make_unique<TImpl>()) {
  FImpl->Settings = std::move(settings);
  FImpl->Pictures = std::move(pictures);
  FImpl->Memo = std::move(memo);
  // This default is copied into the TWebLockout at Start, so SetLockoutClock takes effect only
  // when called before Start.
  FImpl->LockoutClock = &WebMonotonicMs;
}

TWebServer::~TWebServer() {
  // Stopping here joins the thread before FImpl and everything the thread uses are destroyed.
  Stop();
}

void TWebServer::SetLockoutClock(TClockMs nowMs) {
  FImpl->LockoutClock = std::move(nowMs);
}

quint16 TWebServer::Port() const {
  return FImpl->Port.load();
}

void TWebServer::Publish(TWebSnapshot snapshot) {
  const std::lock_guard lock(FImpl->SnapshotLock);
  FImpl->Snapshot = std::move(snapshot);
}

QString TWebServer::Start() {
  // A refusal returns before anything is created, so there is nothing for Stop to undo.
  if (const QString refusal = WebRefusal(FImpl->Settings); !refusal.isEmpty()) return refusal;
  TImpl& impl = *FImpl;
  impl.Lockout = std::make_unique<TWebLockout>(impl.LockoutClock);
  const size_t cameras = impl.Pictures.size();
  // One slot per camera, indexed by camera number; Handle admits only numbers below
  // Pictures.size().
  impl.Latest.assign(cameras, {});
  impl.LatestMs.assign(cameras, 0);
  impl.Context = g_main_context_new();
  impl.Loop = g_main_loop_new(impl.Context, FALSE);
  std::promise<QString> started;
  std::future<QString> result = started.get_future();
  // The thread captures started, a local of Start, by reference. Start stays blocked on
  // result.get() until Run has set the value.
  impl.Thread = std::thread([&impl, &started] {
    pthread_setname_np(pthread_self(), "web server");
    impl.Run(started);
  });
  const QString error = result.get();
  // After a failed Listen, Run returns without running the loop, so Stop only joins the thread and
  // frees the context and loop.
  if (!error.isEmpty()) Stop();
  return error;
}

void TWebServer::Stop() {
  TImpl& impl = *FImpl;
  if (impl.Feeds) impl.Feeds->Stop();  // no picture is handed over from here on
  if (impl.Thread.joinable()) {
    // The quit request is queued on the server's own context, since the loop runs there; join then
    // waits for Run's teardown to finish.
    g_main_context_invoke(
        impl.Context,
        [](gpointer loop) {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        impl.Loop);
    impl.Thread.join();
  }
  impl.Feeds.reset();
  if (impl.Loop) g_main_loop_unref(impl.Loop);
  if (impl.Context) g_main_context_unref(impl.Context);
  impl.Loop = nullptr;
  impl.Context = nullptr;
  // Every step checks or resets its state, so a second Stop, such as the destructor's after an
  // explicit one, does nothing.
  impl.Port = 0;
}

void TWebServer::TImpl::Run(std::promise<QString>& started) {
  // Making Context this thread's default lets the sources libsoup creates here attach to it rather
  // than to the main context.
  g_main_context_push_thread_default(Context);
  const QString error = Listen();
  if (error.isEmpty()) {
    // Feeds exists only once listening has succeeded. Its callback posts each picture back into
    // Context through PostPicture.
    Feeds = std::make_unique<TLiveFeeds>(
        Pictures, [this](int camera, const QByteArray& jpeg) { PostPicture(camera, jpeg); });
  }
  // Start returns after this and its promise is destroyed, so started must not be touched again
  // below.
  started.set_value(error);
  if (error.isEmpty()) g_main_loop_run(Loop);
  // Clients are dropped before the server is disconnected, so no handler of ours runs while
  // libsoup closes their messages.
  DropClients();
  if (Server) {
    soup_server_disconnect(Server);
    g_object_unref(Server);
    Server = nullptr;
  }
  // Pictures handed over but not delivered go with their sources.
  while (g_main_context_iteration(Context, FALSE)) {
  }
  g_main_context_pop_thread_default(Context);
}

QString TWebServer::TImpl::Listen() {
  const QString off = "Web server not started: ";
  GError* error = nullptr;
  GTlsCertificate* certificate = nullptr;
  if (Settings.Https()) {
    certificate = g_tls_certificate_new_from_files(qUtf8Printable(Settings.CertFile),
                                                   qUtf8Printable(Settings.KeyFile), &error);
    if (!certificate) {
      const QString why = off + QString("the certificate %1 with key %2 cannot be used: %3")
                                    .arg(Settings.CertFile, Settings.KeyFile, error->message);
      g_error_free(error);
      return why;
    }
    // The server keeps its own reference to the certificate, so the local one is released.
    Server = soup_server_new("server-header", "Korvana", "tls-certificate", certificate, nullptr);
    g_object_unref(certificate);
  } else {
    Server = soup_server_new("server-header", "Korvana", nullptr);
  }
  // With no password, no auth domain is added and every request reaches Handle directly;
  // WebRefusal allows this only on loopback.
  if (!Settings.Password.isEmpty()) {
    SoupAuthDomain* domain = soup_auth_domain_basic_new("realm", "Korvana", nullptr);
    soup_auth_domain_basic_set_auth_callback(domain, CheckPassword, this, nullptr);
    soup_auth_domain_add_path(domain, "/");
    soup_auth_domain_set_filter(domain, NeedsLogin, this, nullptr);
    soup_server_add_auth_domain(Server, domain);
    g_object_unref(domain);
  }
  soup_server_add_handler(Server, nullptr, HandleRequest, this, nullptr);
  // Bind was already checked by WebRefusal to parse as an IP address, so host is not expected to
  // be null here.
  GInetAddress* host = g_inet_address_new_from_string(qUtf8Printable(Settings.Bind.trimmed()));
  GSocketAddress* address = g_inet_socket_address_new(host, guint16(Settings.Port));
  g_object_unref(host);
  const auto options = Settings.Https() ? SOUP_SERVER_LISTEN_HTTPS : SoupServerListenOptions(0);
  const bool listening = soup_server_listen(Server, address, options, &error);
  g_object_unref(address);
  if (!listening) {
    const QString why =
        off + QString("port %1 on %2: %3").arg(Settings.Port).arg(Settings.Bind, error->message);
    g_error_free(error);
    return why;
  }
  // Port is set only after listening succeeds, and stays 0 otherwise.
  Port = quint16(Settings.Port);
  return {};
}

bool TWebServer::TImpl::Authorized(SoupServerMessage* msg, const char* user, const char* password) {
  // Both compared, always: the time taken tells nothing about which one was wrong.
  const bool userOk = ConstantTimeEquals(user, Settings.User.toUtf8());
  const bool passwordOk = ConstantTimeEquals(password, Settings.Password.toUtf8());
  if (userOk && passwordOk) return true;
  const QString address = soup_server_message_get_remote_host(msg);
  // Memo is called only on the failure that locks the address, not on every wrong password.
  if (Lockout->CountFailure(address) && Memo) {
    Memo(QString("Web: %1 sent %2 wrong passwords within a minute and is refused for %3 s")
             .arg(address)
             .arg(TWebLockout::kMaxFailures)
             .arg(TWebLockout::kLockMs / 1000));
  }
  return false;
}

TWebSnapshot TWebServer::TImpl::CopySnapshot() {
  const std::lock_guard lock(SnapshotLock);
  // A copy is returned so request handling works on it without holding the lock.
  return Snapshot;
}

void TWebServer::TImpl::Handle(SoupServerMessage* msg, const char* path) {
  const QByteArray method = soup_server_message_get_method(msg);
  if (method != "GET" && method != "HEAD") {
    soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Allow",
                                 "GET, HEAD");
    return Respond(msg, SOUP_STATUS_METHOD_NOT_ALLOWED, "text/plain", "GET or HEAD only\n");
  }
  // This also covers requests that skipped the auth domain: the ones NeedsLogin exempted and all
  // requests when there is no password.
  if (Lockout->IsLocked(soup_server_message_get_remote_host(msg))) {
    soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Retry-After",
                                 QByteArray::number(TWebLockout::kLockMs / 1000).constData());
    return Respond(msg, kStatusTooManyRequests, "text/plain",
                   "Too many wrong passwords; try again in a minute\n");
  }
  const QString route = QString::fromUtf8(path);
  for (const TPageFile& page : kPageFiles) {
    if (route == page.Path) return Respond(msg, SOUP_STATUS_OK, page.Type, PageFile(page.Name));
  }
  if (route == "/api/status")
    return Respond(msg, SOUP_STATUS_OK, "application/json", CopySnapshot().StatusJson);
  if (route == "/metrics") {
    return Respond(msg, SOUP_STATUS_OK, "text/plain; version=0.0.4; charset=utf-8",
                   MetricsText(CopySnapshot().Cameras));
  }
  // "/cameras/N/..." with N a plain camera number; each further part still percent-encoded.
  const QStringList parts = route.split('/');
  // "/cameras/2/recordings/x.avi" splits into "", "cameras", "2", "recordings" and "x.avi", and
  // parts.mid(3) passes on recordings and x.avi.
  if (parts.size() >= 4 && parts[0].isEmpty() && parts[1] == "cameras") {
    bool number = false;
    const int camera = parts[2].toInt(&number);
    // Requiring the number to print back the same rejects forms such as "02", which toInt would
    // accept as 2.
    if (number && parts[2] == QString::number(camera) && camera >= 0 &&
        camera < int(Pictures.size()))
      return HandleCamera(msg, camera, parts.mid(3));
  }
  Respond(msg, SOUP_STATUS_NOT_FOUND, "text/plain", "Not found\n");
}

void TWebServer::TImpl::HandleCamera(SoupServerMessage* msg, int camera, const QStringList& rest) {
  const QByteArray method = soup_server_message_get_method(msg);
  // Snapshot and live stream answer GET only; a HEAD to them falls through to 404.
  if (rest == QStringList{"snapshot.jpg"} && method == "GET") return StartSnapshot(msg, camera);
  if (rest == QStringList{"live.mjpg"} && method == "GET") return StartStream(msg, camera);
  // Recordings are looked up in the published snapshot; a camera missing from it gets 404 for
  // them.
  const TWebSnapshot snapshot = CopySnapshot();
  const auto found = std::find_if(snapshot.Cameras.begin(), snapshot.Cameras.end(),
                                  [camera](const TWebCamera& c) { return c.Number == camera; });
  if (found != snapshot.Cameras.end()) {
    const TWebCamera& info = *found;
    if (rest == QStringList{"recordings"}) {
      return Respond(msg, SOUP_STATUS_OK, "application/json",
                     RecordingsJson(ListRecordings(info.Folder, info.Prefix)));
    }
    if (rest.size() == 2 && rest[0] == "recordings") {
      // Only a name the camera's own listing holds, compared whole after decoding once.
      char* decoded = g_uri_unescape_string(qUtf8Printable(rest[1]), "/");
      const QString name = decoded ? QString::fromUtf8(decoded) : QString();
      g_free(decoded);
      const QString file =
          name.isEmpty() ? QString() : FindRecording(info.Folder, info.Prefix, name);
      if (!file.isEmpty()) return SendRecording(msg, file);
    }
  }
  Respond(msg, SOUP_STATUS_NOT_FOUND, "text/plain", "Not found\n");
}

}  // namespace korvana
