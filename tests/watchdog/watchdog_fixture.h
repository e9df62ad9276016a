#pragma once
// A watchdog responder on a free loopback port with the memo lines it gave, and helpers for
// clients that talk to it.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <algorithm>
#include <memory>
#include <string_view>

#include "support/free_port.h"
#include "watchdog/watchdog_responder.h"

namespace korvana::test {

inline constexpr int kWaitMs = 5000;
inline const QByteArray kPing = "korvana\r\n";
inline const QByteArray kReply = "here\r\n";

inline QByteArray Bytes(std::string_view text) {
  return QByteArray(text.data(), text.size());
}

inline QString FreePortText() {
  const quint16 port = FreeLoopbackPort();
  EXPECT_NE(port, 0);
  return QString::number(port);
}

// The address and port the responder sees for this client.
inline QString Peer(const QTcpSocket& client) {
  return "127.0.0.1:" + QString::number(client.localPort());
}

// Writes the bytes and lets the responder take them in before anything else is sent.
inline void Send(QTcpSocket& client, const QByteArray& bytes) {
  client.write(bytes);
  EXPECT_TRUE(QTest::qWaitFor([&] { return client.bytesToWrite() == 0; }, kWaitMs));
  QCoreApplication::processEvents();
}

inline bool ReadAtLeast(QTcpSocket& client, QByteArray& received, qsizetype size) {
  return QTest::qWaitFor(
      [&] {
        received += client.readAll();
        return received.size() >= size;
      },
      kWaitMs);
}

class WatchdogResponderTest : public ::testing::Test {
 protected:
  void Start(const QString& portText) {
    FResponder = std::make_unique<TWatchdogResponder>(portText);
    QObject::connect(FResponder.get(), &TWatchdogResponder::MemoLine, FResponder.get(),
                     [this](const QString& text) { FMemos.append(text); });
    FResponder->StartListening();
  }

  void StartOnFreePort() {
    Start(FreePortText());
    ASSERT_NE(FResponder->ServerPort(), 0);
    FMemos.clear();
  }

  std::unique_ptr<QTcpSocket> Connect() {
    auto client = std::make_unique<QTcpSocket>();
    const qsizetype before = FMemos.size();
    client->connectToHost(QHostAddress::LocalHost, FResponder->ServerPort());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          return client->state() == QAbstractSocket::ConnectedState && FMemos.size() > before;
        },
        kWaitMs));
    EXPECT_EQ(FMemos.value(before), "Watchdog Ping Connect from " + Peer(*client));
    // Children keep their order, so the newest server-side socket is this client's.
    if (QTcpSocket* serverSide = ServerSideSockets().value(ServerSideSockets().size() - 1)) {
      QObject::connect(serverSide, &QTcpSocket::bytesWritten, FResponder.get(),
                       [this](qint64 bytes) { FSentBytes += bytes; });
    }
    return client;
  }

  // Waits until the responder has handled `memos` memo lines and everything it sent has arrived.
  bool WaitForAnswers(QTcpSocket& client, QByteArray& received, qsizetype memos,
                      qsizetype minimumBytes) {
    return QTest::qWaitFor(
        [&] {
          received += client.readAll();
          return FMemos.size() >= memos && received.size() >= minimumBytes && Flushed() &&
                 received.size() >= FSentBytes;
        },
        kWaitMs);
  }

  bool WaitForMemo(const QString& text) {
    return QTest::qWaitFor([&] { return FMemos.contains(text); }, kWaitMs);
  }

  QList<QTcpSocket*> ServerSideSockets() const {
    return FResponder->findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly);
  }

  bool Flushed() const {
    return std::ranges::all_of(ServerSideSockets(),
                               [](QTcpSocket* socket) { return socket->bytesToWrite() == 0; });
  }

  QStringList FMemos;
  qint64 FSentBytes = 0;  // by the responder, to all clients
  std::unique_ptr<TWatchdogResponder> FResponder;
};

}  // namespace korvana::test
