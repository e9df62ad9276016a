#pragma once
// An HTTP/1.0 camera on 127.0.0.1: GET /video.mjpg streams a moving ball as
// multipart/x-mixed-replace JPEG parts, GET /audio.wav streams an endless tone (a stream that is
// not video), anything else is 404. With a user, requests need the right Basic credentials.
// The options may have a client's video go on with a part far larger than any picture.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "server_options.h"

namespace korvana::test {

class TJpegFrames;

class THttpCamera : public QObject {
  Q_OBJECT

 public:
  explicit THttpCamera(const TServerOptions& options, QObject* parent = nullptr);

  // The port listened on, or 0 when the server could not bind.
  quint16 Listen();

 private:
  void acceptClients();
  void readRequest(QTcpSocket* client);
  void answer(QTcpSocket* client, const QByteArray& path, const QByteArray& authorization);
  void reject(QTcpSocket* client, const QByteArray& status, const QByteArray& extraHeaders);
  void sendFrame(const QByteArray& jpeg);
  void startHugePart(QTcpSocket* client);
  void feedHugePart(QTcpSocket* client);
  void sendTone();

  TServerOptions FOptions;
  QTcpServer FServer;
  TJpegFrames* FFrames;  // child
  QTimer FToneTimer;
  QByteArray FToneSecond;  // one second of the tone, a whole number of periods
  int FToneOffset = 0;
  QHash<QTcpSocket*, QByteArray> FPending;  // clients whose request is not complete yet
  QList<QPointer<QTcpSocket>> FVideoClients;
  QHash<QTcpSocket*, int> FPicturesSent;     // per video client
  QHash<QTcpSocket*, qint64> FHugePartLeft;  // bytes still to send of a client's huge part
  QList<QPointer<QTcpSocket>> FAudioClients;
};

}  // namespace korvana::test
