/*
 * Answers one HTTP/1.0 request per connection. readRequest buffers bytes until the blank line that
 * ends the headers, then answer checks Basic credentials and the path. It either rejects with a
 * short text reply and closes, or adds the socket to the video or audio clients. frameReady from
 * TJpegFrames drives sendFrame, which writes each JPEG as a multipart part to every video client
 * that is still connected and not backed up; the tone timer drives sendTone the same way for audio
 * clients. After the options' number of pictures, a client is switched to one huge part fed from
 * bytesWritten. Per-client hashes are keyed by socket pointer and cleared when the socket is
 * destroyed.
 */
#include "http_camera.h"

#include <QtEndian>
#include <cmath>
#include <numbers>

#include "jpeg_frames.h"

namespace korvana::test {
namespace {

constexpr char kBoundary[] = "korvanaframe";
// The timer ticks 10 times a second, each tick sending 800 samples (1600 bytes) of a 440 Hz tone
// at 8000 samples a second.
constexpr int kToneRate = 8000;
constexpr int kToneHz = 440;
constexpr int kToneTicksPerSecond = 10;
// A client that reads slower than the pictures come misses pictures instead of queueing them.
constexpr qint64 kMaxQueuedBytes = 1 << 20;
// A request whose headers pass 16 KiB without the blank line gets the connection aborted.
constexpr qsizetype kMaxRequestBytes = 16 * 1024;
// A huge part goes out a piece at a time as the client takes it, never whole in memory.
constexpr qint64 kHugePartPieceBytes = 1 << 20;

QByteArray MakeToneSecond() {
  // 8000 samples of 2 bytes each is 16000 bytes. 440 full periods fit in one second, so looping
  // over it joins without a jump.
  QByteArray pcm(kToneRate * 2, Qt::Uninitialized);
  for (int i = 0; i < kToneRate; ++i) {
    const double phase = 2 * std::numbers::pi * kToneHz * i / kToneRate;
    qToLittleEndian<qint16>(qint16(8000 * std::sin(phase)), pcm.data() + 2 * i);
  }
  return pcm;
}

// A WAV header for 16-bit mono PCM whose sizes say "as long as it gets".
QByteArray WavHeader() {
  QByteArray header(44, '\0');
  char* h = header.data();
  // The largest RIFF size, so a reader never expects the end. The data size is 36 less, the header
  // bytes that follow the RIFF size field.
  const quint32 endless = 0x7fffffff;
  memcpy(h, "RIFF", 4);
  qToLittleEndian<quint32>(endless, h + 4);
  memcpy(h + 8, "WAVEfmt ", 8);
  qToLittleEndian<quint32>(16, h + 16);
  qToLittleEndian<quint16>(1, h + 20);  // PCM
  qToLittleEndian<quint16>(1, h + 22);  // mono
  qToLittleEndian<quint32>(kToneRate, h + 24);
  // The byte rate is 8000 samples times 2 bytes; the block align is 2 bytes of 16 bits.
  qToLittleEndian<quint32>(kToneRate * 2, h + 28);
  qToLittleEndian<quint16>(2, h + 32);
  qToLittleEndian<quint16>(16, h + 34);
  memcpy(h + 36, "data", 4);
  qToLittleEndian<quint32>(endless - 36, h + 40);
  return header;
}

bool Writable(const QPointer<QTcpSocket>& client) {
  // A deleted socket leaves the QPointer null. A client with 1 MiB or more still queued is skipped
  // for that write, not queued further.
  return client && client->state() == QAbstractSocket::ConnectedState &&
         client->bytesToWrite() < kMaxQueuedBytes;
}

}  // namespace

THttpCamera::THttpCamera(const TServerOptions& options, QObject* parent)
    : QObject(parent),
      FOptions(options),
      FFrames(new TJpegFrames(options, this)),
      FToneSecond(MakeToneSecond()) {
  connect(&FServer, &QTcpServer::newConnection, this, &THttpCamera::acceptClients);
  connect(FFrames, &TJpegFrames::frameReady, this, &THttpCamera::sendFrame);
  connect(&FToneTimer, &QTimer::timeout, this, &THttpCamera::sendTone);
  // The interval is 100 ms. The timer only starts with the first audio client.
  FToneTimer.setInterval(1000 / kToneTicksPerSecond);
}

quint16 THttpCamera::Listen() {
  // QTcpServer binds with SO_REUSEADDR on Unix, so a restart right after a kill gets the port.
  if (!FServer.listen(QHostAddress::LocalHost, FOptions.Port)) return 0;
  // When the options ask for port 0, this returns the port actually bound.
  return FServer.serverPort();
}

void THttpCamera::acceptClients() {
  while (QTcpSocket* client = FServer.nextPendingConnection()) {
    // Sockets are children of the camera. A disconnect deletes a socket later, and its destruction
    // drops its entries; there the pointer is only used as a key.
    client->setParent(this);
    FPending.insert(client, {});
    connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    connect(client, &QObject::destroyed, this, [this, client] {
      FPending.remove(client);
      FPicturesSent.remove(client);
      FHugePartLeft.remove(client);
    });
    connect(client, &QTcpSocket::readyRead, this, [this, client] { readRequest(client); });
  }
}

void THttpCamera::readRequest(QTcpSocket* client) {
  const auto pending = FPending.find(client);
  if (pending == FPending.end()) {
    // Further bytes from an answered client are discarded so no buffer grows.
    client->readAll();  // an answered client has nothing more to say
    return;
  }
  QByteArray& request = *pending;
  request += client->readAll();
  const qsizetype end = request.indexOf("\r\n\r\n");
  if (end < 0) {
    if (request.size() > kMaxRequestBytes) client->abort();
    return;
  }
  // Lines are split on LF only; trimming later removes the CR.
  const QList<QByteArray> lines = request.left(end).split('\n');
  // The entry is erased before answering, so any later readyRead takes the discard branch.
  FPending.erase(pending);
  const QList<QByteArray> words = lines.value(0).trimmed().split(' ');
  QByteArray authorization;
  for (const QByteArray& line : lines.mid(1)) {
    const qsizetype colon = line.indexOf(':');
    // Header names are matched case-insensitively; when there are several, the last Authorization
    // line wins.
    if (colon > 0 && line.left(colon).trimmed().toLower() == "authorization") {
      authorization = line.mid(colon + 1).trimmed();
    }
  }
  // For example, "GET /video.mjpg HTTP/1.0" gives the words GET, /video.mjpg and HTTP/1.0.
  if (words.size() < 2 || words[0] != "GET") {
    reject(client, "405 Method Not Allowed", {});
    return;
  }
  // The query is dropped: "/video.mjpg?x=1" is answered as "/video.mjpg".
  answer(client, words[1].split('?').first(), authorization);
}

void THttpCamera::answer(QTcpSocket* client, const QByteArray& path,
                         const QByteArray& authorization) {
  // The header must match exactly: "Basic " plus base64 of "user:password". Another scheme case or
  // extra spaces are rejected.
  const QByteArray expected =
      "Basic " + (FOptions.User + ':' + FOptions.Password).toUtf8().toBase64();
  if (FOptions.NeedsAuth() && authorization != expected) {
    reject(client, "401 Unauthorized", "WWW-Authenticate: Basic realm=\"cam\"\r\n");
  } else if (path == "/video.mjpg") {
    // The picture pipeline starts with the first video request and stays running after that.
    if (!FFrames->Start()) {
      reject(client, "500 Internal Server Error", {});
      return;
    }
    client->write(QByteArray("HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; "
                             "boundary=") +
                  kBoundary + "\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n");
    // The client is added only after its headers are written, so parts follow them.
    FVideoClients.append(client);
  } else if (path == "/audio.wav") {
    client->write("HTTP/1.0 200 OK\r\nContent-Type: audio/x-wav\r\nConnection: close\r\n\r\n" +
                  WavHeader());
    FAudioClients.append(client);
    if (!FToneTimer.isActive()) FToneTimer.start();
  } else {
    reject(client, "404 Not Found", {});
  }
}

void THttpCamera::reject(QTcpSocket* client, const QByteArray& status,
                         const QByteArray& extraHeaders) {
  // Content-Length counts the status plus CRLF; "404 Not Found" gives 15.
  const QByteArray body = status + "\r\n";
  client->write("HTTP/1.0 " + status + "\r\n" + extraHeaders +
                "Content-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size()) +
                "\r\nConnection: close\r\n\r\n" + body);
  // disconnectFromHost waits until the queued answer is written, then closes.
  client->disconnectFromHost();  // after the answer is written
}

void THttpCamera::sendFrame(const QByteArray& jpeg) {
  FVideoClients.removeAll(nullptr);
  const QByteArray part =
      QByteArray("--") + kBoundary +
      "\r\nContent-Type: image/jpeg\r\nContent-Length: " + QByteArray::number(jpeg.size()) +
      "\r\n\r\n" + jpeg + "\r\n";
  QList<QTcpSocket*> huge;
  for (const QPointer<QTcpSocket>& client : FVideoClients) {
    if (!Writable(client)) continue;
    client->write(part);
    // Only pictures actually written are counted. Clients reaching HugePartAfter are switched
    // after the loop, so FVideoClients is not changed while it is being iterated.
    if (++FPicturesSent[client.data()] == FOptions.HugePartAfter) huge.append(client.data());
  }
  for (QTcpSocket* client : huge) startHugePart(client);
}

// The client gets no more pictures: only the part's header and then its bytes (zeros, never a
// boundary), as the client reads them, up to the amount the options give; the connection stays
// open.
void THttpCamera::startHugePart(QTcpSocket* client) {
  FVideoClients.removeAll(client);
  // An unsized part has no Content-Length; a sized one may claim a different length than the bytes
  // it sends.
  const QByteArray length =
      FOptions.HugePartUnsized
          ? QByteArray()
          : "Content-Length: " + QByteArray::number(FOptions.HugePartClaimBytes) + "\r\n";
  client->write(QByteArray("--") + kBoundary + "\r\nContent-Type: image/jpeg\r\n" + length +
                "\r\n");
  FHugePartLeft.insert(client, FOptions.HugePartSentBytes);
  connect(client, &QTcpSocket::bytesWritten, this, [this, client] { feedHugePart(client); });
  feedHugePart(client);
}

void THttpCamera::feedHugePart(QTcpSocket* client) {
  const auto left = FHugePartLeft.find(client);
  // Feeding stops when nothing is left or while 1 MiB is still queued; the next bytesWritten
  // resumes it.
  if (left == FHugePartLeft.end() || *left == 0 || client->bytesToWrite() >= kMaxQueuedBytes) {
    return;
  }
  // For example, 3.5 MiB left goes out as pieces of 1, 1, 1 and 0.5 MiB.
  const qint64 piece = qMin(*left, kHugePartPieceBytes);
  client->write(QByteArray(qsizetype(piece), '\0'));
  *left -= piece;
}

void THttpCamera::sendTone() {
  FAudioClients.removeAll(nullptr);
  const int chunk = int(FToneSecond.size()) / kToneTicksPerSecond;
  const QByteArray pcm = FToneSecond.mid(FToneOffset, chunk);
  // The offset runs 0, 1600, … 14400, then back to 0, since 16000 is a multiple of 1600.
  FToneOffset = (FToneOffset + chunk) % int(FToneSecond.size());
  for (const QPointer<QTcpSocket>& client : FAudioClients) {
    // A backed-up client misses this tenth of a second of tone instead of queueing it.
    if (Writable(client)) client->write(pcm);
  }
}

}  // namespace korvana::test
