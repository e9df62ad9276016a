// The responses that outlive their handler: live streams, snapshots waiting for a picture and
// recordings sent block by block. Each is paused while it has nothing to write.
#include <QFileInfo>

#include "web/web_server_impl.h"

namespace korvana {
namespace {

// Written before each picture of every live stream, and named in the stream's Content-Type so the
// client can split the parts.
constexpr char kBoundary[] = "korvanaframe";

template <class T>
void ConnectFinished(T* item, void (*finished)(SoupServerMessage*, gpointer)) {
  // The item is the signal's data, so the plain function can reach its server and its list entry
  // without capturing anything.
  g_signal_connect(item->Msg, "finished", G_CALLBACK(finished), item);
}

}  // namespace

template <class T>
void TWebServer::TImpl::Forget(std::list<std::unique_ptr<T>>& list, T* item) {
  // Handlers are dropped before the item is destroyed by its unique_ptr; a handler still bound
  // would get a freed pointer if the message emitted again.
  g_signal_handlers_disconnect_by_data(item->Msg, item);
  list.remove_if([item](const std::unique_ptr<T>& each) { return each.get() == item; });
}

void TWebServer::TImpl::StartStream(SoupServerMessage* msg, int camera) {
  // A stream over the limit is refused at once with 503, before any header of a stream is set.
  if (Streams.size() >= size_t(kMaxStreams)) {
    return Respond(msg, SOUP_STATUS_SERVICE_UNAVAILABLE, "text/plain",
                   QString("%1 live streams are open, the most there may be; try again later\n")
                       .arg(kMaxStreams)
                       .toUtf8());
  }
  SoupMessageHeaders* headers = ResponseHeaders(msg);
  soup_message_headers_set_content_type(
      headers, QByteArray("multipart/x-mixed-replace;boundary=").append(kBoundary).constData(),
      nullptr);
  soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
  // Without accumulation, written chunks are not kept, so a stream open for hours does not grow
  // the body in memory.
  soup_message_body_set_accumulate(soup_server_message_get_response_body(msg), FALSE);
  soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
  // The list owns the stream; std::list never moves its elements, so the raw pointer given to the
  // signals stays valid until Forget.
  Streams.push_back(std::make_unique<TStream>(TStream{this, msg, camera}));
  TStream* stream = Streams.back().get();
  // Once a part has been written, the stream may take the next one; DeliverPicture skips it until
  // then.
  g_signal_connect(msg, "wrote-chunk", G_CALLBACK(+[](SoupServerMessage*, gpointer data) {
                     static_cast<TStream*>(data)->PicturePending = false;
                   }),
                   stream);
  ConnectFinished(
      stream, +[](SoupServerMessage*, gpointer data) {
        auto* stream = static_cast<TStream*>(data);
        // Watch runs before Forget because Forget destroys the stream that holds Camera. Every +1
        // given to Watch is matched by this -1.
        stream->Server->Feeds->Watch(stream->Camera, -1);
        stream->Server->Forget(stream->Server->Streams, stream);
      });
  // The response stays paused until DeliverPicture appends a part and unpauses it.
  soup_server_message_pause(msg);
  Feeds->Watch(camera, +1);
}

void TWebServer::TImpl::StartSnapshot(SoupServerMessage* msg, int camera) {
  const size_t index = size_t(camera);
  // A picture younger than twice the feeds' frame interval is served straight away. An older one,
  // or none at all, makes the request wait for the next picture.
  if (!Latest[index].isEmpty() &&
      WebMonotonicMs() - LatestMs[index] < 2 * TLiveFeeds::kFrameIntervalMs)
    return Respond(msg, SOUP_STATUS_OK, "image/jpeg", Latest[index]);
  Waits.push_back(std::make_unique<TSnapshotWait>(TSnapshotWait{this, msg, camera}));
  TSnapshotWait* wait = Waits.back().get();
  ConnectFinished(
      wait, +[](SoupServerMessage*, gpointer data) {
        auto* wait = static_cast<TSnapshotWait*>(data);
        // The reference from g_timeout_source_new is owned by the wait and dropped only here, when
        // the message is finished.
        g_source_destroy(wait->Timeout);
        g_source_unref(wait->Timeout);
        wait->Server->Feeds->Watch(wait->Camera, -1);
        wait->Server->Forget(wait->Server->Waits, wait);
      });
  // The timeout is attached to the server's Context, so it fires on the server's thread, like
  // DeliverPicture.
  wait->Timeout = g_timeout_source_new(guint(kSnapshotWaitMs));
  g_source_set_callback(
      wait->Timeout,
      [](gpointer data) {
        auto* wait = static_cast<TSnapshotWait*>(data);
        // When no picture comes in time, the wait is answered with 503. Returning G_SOURCE_REMOVE
        // ends the source; its reference is dropped later by the finished handler.
        Respond(wait->Msg, SOUP_STATUS_SERVICE_UNAVAILABLE, "text/plain",
                QString("Camera %1 has no picture\n").arg(wait->Camera).toUtf8());
        soup_server_message_unpause(wait->Msg);
        return G_SOURCE_REMOVE;
      },
      wait, nullptr);
  g_source_attach(wait->Timeout, Context);
  soup_server_message_pause(msg);
  Feeds->Watch(camera, +1);
}

// Hands a picture from the encoder's thread to the server's, where its viewers are.
void TWebServer::TImpl::PostPicture(int camera, const QByteArray& jpeg) {
  // The picture's copy travels in this struct. The destroy notify deletes it after deliver has
  // run, or when the context drops the source without running it.
  struct TPicture {
    TImpl* Server;
    int Camera;
    QByteArray Jpeg;
  };
  const auto deliver = [](gpointer data) {
    auto* picture = static_cast<TPicture*>(data);
    picture->Server->DeliverPicture(picture->Camera, picture->Jpeg);
    return G_SOURCE_REMOVE;
  };
  g_main_context_invoke_full(Context, G_PRIORITY_DEFAULT, deliver, new TPicture{this, camera, jpeg},
                             [](gpointer data) { delete static_cast<TPicture*>(data); });
}

// A viewer still writing the picture before gets none: a slow one sees fewer, and holds at
// most one picture of memory.
void TWebServer::TImpl::DeliverPicture(int camera, const QByteArray& jpeg) {
  // The newest picture is kept even when no one watches, so a snapshot request made soon after can
  // be answered without waiting.
  Latest[size_t(camera)] = jpeg;
  LatestMs[size_t(camera)] = WebMonotonicMs();
  // With a 5120-byte JPEG, the part reads --korvanaframe, then Content-Type: image/jpeg, then
  // Content-Length: 5120, a blank line, the JPEG bytes and CRLF.
  const QByteArray part =
      QByteArray("--") + kBoundary +
      "\r\nContent-Type: image/jpeg\r\nContent-Length: " + QByteArray::number(jpeg.size()) +
      "\r\n\r\n" + jpeg + "\r\n";
  for (const std::unique_ptr<TStream>& stream : Streams) {
    if (stream->Camera != camera || stream->PicturePending) continue;
    stream->PicturePending = true;
    // The body is copied because part is local and goes away when this method returns.
    soup_message_body_append(soup_server_message_get_response_body(stream->Msg), SOUP_MEMORY_COPY,
                             part.constData(), gsize(part.size()));
    soup_server_message_unpause(stream->Msg);
  }
  for (const std::unique_ptr<TSnapshotWait>& wait : Waits) {
    // A non-zero status means this wait was already answered, by an earlier picture or by its
    // timeout, and only awaits its finished signal; it must not be answered twice.
    if (wait->Camera != camera || soup_server_message_get_status(wait->Msg) != 0) continue;
    // The timeout is destroyed so it cannot answer 503 as well. Its reference is still released by
    // the finished handler.
    g_source_destroy(wait->Timeout);
    Respond(wait->Msg, SOUP_STATUS_OK, "image/jpeg", jpeg);
    soup_server_message_unpause(wait->Msg);
  }
}

void TWebServer::TImpl::SendRecording(SoupServerMessage* msg, const QString& path) {
  // The TFileSend is built first so the file is opened before any header is set; a file that
  // cannot be opened gets a plain 404.
  auto send = std::make_unique<TFileSend>();
  send->Server = this;
  send->Msg = msg;
  send->File.setFileName(path);
  if (!send->File.open(QIODevice::ReadOnly))
    return Respond(msg, SOUP_STATUS_NOT_FOUND, "text/plain", "Not found\n");
  const qint64 size = send->File.size();
  SoupMessageHeaders* request = soup_server_message_get_request_headers(msg);
  SoupMessageHeaders* headers = ResponseHeaders(msg);
  soup_message_headers_replace(headers, "Accept-Ranges", "bytes");
  soup_message_headers_set_content_type(headers, "video/x-msvideo", nullptr);
  qint64 first = 0;
  send->Remaining = size;
  SoupRange* ranges = nullptr;
  int count = 0;
  const bool ranged = soup_message_headers_get_ranges(request, goffset(size), &ranges, &count);
  // A range starting at or past the end, or ending before its start, is freed and treated as
  // unusable, which leads to the 416 branch below.
  if (ranged && (ranges[0].start >= size || ranges[0].end < ranges[0].start)) {
    soup_message_headers_free_ranges(request, ranges);
    ranges = nullptr;
  }
  if (ranges) {
    // One range is what players ask for; of several, the first is sent.
    first = ranges[0].start;
    // For a 1000-byte file and bytes=100-199, first is 100, Remaining is 100, and Content-Range
    // reads bytes 100-199/1000.
    send->Remaining = ranges[0].end - ranges[0].start + 1;
    soup_message_headers_set_content_range(headers, ranges[0].start, ranges[0].end, goffset(size));
    soup_message_headers_free_ranges(request, ranges);
    soup_server_message_set_status(msg, SOUP_STATUS_PARTIAL_CONTENT, nullptr);
  } else if (soup_message_headers_get_one(request, "Range")) {
    soup_message_headers_replace(headers, "Content-Range",
                                 QString("bytes */%1").arg(size).toUtf8().constData());
    return Respond(msg, SOUP_STATUS_REQUESTED_RANGE_NOT_SATISFIABLE, "text/plain",
                   "Range not satisfiable\n");
  } else {
    soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
  }
  // Content-Length is the length of the range being sent, not the size of the file.
  soup_message_headers_set_content_length(headers, goffset(send->Remaining));
  SoupMessageBody* body = soup_server_message_get_response_body(msg);
  soup_message_body_set_accumulate(body, FALSE);
  // HEAD gets the headers alone, and a failed seek gets an empty body. In both cases send is
  // destroyed on return before any handler is connected.
  if (QByteArray(soup_server_message_get_method(msg)) == "HEAD" || !send->File.seek(first)) {
    soup_message_body_complete(body);
    return;
  }
  // The send is moved into Sends before its handlers are connected, so the pointer they get lives
  // until Forget.
  Sends.push_back(std::move(send));
  TFileSend* sending = Sends.back().get();
  // Each written chunk pulls in the next block, so at most one block of the file sits in memory
  // per client.
  g_signal_connect(msg, "wrote-chunk", G_CALLBACK(+[](SoupServerMessage*, gpointer data) {
                     auto* send = static_cast<TFileSend*>(data);
                     send->Server->SendNextBlock(*send);
                   }),
                   sending);
  ConnectFinished(
      sending, +[](SoupServerMessage*, gpointer data) {
        auto* send = static_cast<TFileSend*>(data);
        send->Server->Forget(send->Server->Sends, send);
      });
  // The first block starts the chain; every following block is triggered by wrote-chunk.
  SendNextBlock(*sending);
}

// A file that shrank under the reader ends the response early; the client sees it cut.
void TWebServer::TImpl::SendNextBlock(TFileSend& send) {
  SoupMessageBody* body = soup_server_message_get_response_body(send.Msg);
  // The read is capped at 64 KiB or what remains. With Remaining at 100000, it reads 65536 bytes,
  // then 34464.
  const QByteArray block = send.File.read(std::min(kFileBlockBytes, send.Remaining));
  // An empty read means the file ended or the read failed; either way the body is completed.
  if (block.isEmpty()) {
    soup_message_body_complete(body);
  } else {
    send.Remaining -= block.size();
    soup_message_body_append(body, SOUP_MEMORY_COPY, block.constData(), gsize(block.size()));
    if (send.Remaining == 0) soup_message_body_complete(body);
  }
  // Unpausing after the append or completion is what lets libsoup write it.
  soup_server_message_unpause(send.Msg);
}

// At the end, what is still open is closed with the server; nothing of ours is called again.
void TWebServer::TImpl::DropClients() {
  // Timeouts are destroyed and handlers disconnected before the lists are cleared. Clearing frees
  // the items, and the server's later teardown of these messages would otherwise call handlers
  // with freed data.
  for (const auto& wait : Waits) {
    g_source_destroy(wait->Timeout);
    g_source_unref(wait->Timeout);
    g_signal_handlers_disconnect_by_data(wait->Msg, wait.get());
  }
  for (const auto& stream : Streams)
    g_signal_handlers_disconnect_by_data(stream->Msg, stream.get());
  for (const auto& send : Sends) g_signal_handlers_disconnect_by_data(send->Msg, send.get());
  Waits.clear();
  Streams.clear();
  Sends.clear();
}

}  // namespace korvana
