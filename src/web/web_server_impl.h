#pragma once
// The web server's insides, shared by its source files. From Context on, the fields belong to
// the server's thread, but for Port (atomic), and Feeds, Context, Loop and Thread, which the
// caller's thread uses only once the server's thread has started or ended.

#include <libsoup/soup.h>

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <atomic>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "web/web_lockout.h"
#include "web/web_server.h"

namespace korvana {

struct TWebServer::TImpl {
  // A client of a live stream: it gets a picture only when it took the one before.
  struct TStream {
    TImpl* Server;
    SoupServerMessage* Msg;
    int Camera;
    bool PicturePending = false;
  };
  // A snapshot request waiting for the camera's next picture.
  struct TSnapshotWait {
    TImpl* Server;
    SoupServerMessage* Msg;
    int Camera;
    GSource* Timeout = nullptr;
  };
  // A recording (or a range of it) on its way, one block at a time.
  struct TFileSend {
    TImpl* Server;
    SoupServerMessage* Msg;
    QFile File;
    qint64 Remaining = 0;
  };
  static constexpr qint64 kFileBlockBytes = 64 * 1024;

  TWebSettings Settings;
  TMemoFn Memo;
  TClockMs LockoutClock;
  std::vector<TLiveFeeds::TPictureFn> Pictures;
  std::unique_ptr<TLiveFeeds> Feeds;

  std::mutex SnapshotLock;
  TWebSnapshot Snapshot;  // guarded by SnapshotLock

  std::atomic<quint16> Port{0};
  GMainContext* Context = nullptr;
  GMainLoop* Loop = nullptr;
  std::thread Thread;
  SoupServer* Server = nullptr;
  std::unique_ptr<TWebLockout> Lockout;
  std::list<std::unique_ptr<TStream>> Streams;
  std::list<std::unique_ptr<TSnapshotWait>> Waits;
  std::list<std::unique_ptr<TFileSend>> Sends;
  std::vector<QByteArray> Latest;  // each camera's newest JPEG
  std::vector<qint64> LatestMs;    // and when it came, monotonic

  QString Listen();
  void Run(std::promise<QString>& started);
  void DropClients();
  bool Authorized(SoupServerMessage* msg, const char* user, const char* password);
  void Handle(SoupServerMessage* msg, const char* path);
  void HandleCamera(SoupServerMessage* msg, int camera, const QStringList& rest);
  TWebSnapshot CopySnapshot();

  // web_responses.cpp
  void StartStream(SoupServerMessage* msg, int camera);
  void StartSnapshot(SoupServerMessage* msg, int camera);
  void SendRecording(SoupServerMessage* msg, const QString& path);
  void PostPicture(int camera, const QByteArray& jpeg);  // the encoder's thread
  void DeliverPicture(int camera, const QByteArray& jpeg);
  void SendNextBlock(TFileSend& send);
  template <class T>
  void Forget(std::list<std::unique_ptr<T>>& list, T* item);
};

// The response's headers, with what every response of ours carries set.
SoupMessageHeaders* ResponseHeaders(SoupServerMessage* msg);
// Ends msg with status and a body of type.
void Respond(SoupServerMessage* msg, guint status, const QByteArray& type, const QByteArray& body);
qint64 WebMonotonicMs();

}  // namespace korvana
