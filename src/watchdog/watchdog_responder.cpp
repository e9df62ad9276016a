#include "watchdog/watchdog_responder.h"

#include <QHostAddress>
#include <QLatin1String>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <optional>

namespace korvana {

namespace {

std::optional<quint16> ParsePort(const QString& text) {
  // Digits only: toUInt alone would also take a sign.
  if (text.isEmpty() ||
      !std::ranges::all_of(text, [](QChar c) { return c >= u'0' && c <= u'9'; })) {
    return std::nullopt;
  }
  bool ok = false;
  const uint value = text.toUInt(&ok);
  if (!ok || value > 65535) return std::nullopt;
  return static_cast<quint16>(value);
}

// Strips blanks and control characters (code 32 and below) from both ends.
QString TrimBlanksAndControls(const QString& text) {
  qsizetype first = 0;
  qsizetype last = text.size();
  while (first < last && text.at(first).unicode() <= 32) ++first;
  while (last > first && text.at(last - 1).unicode() <= 32) --last;
  return text.sliced(first, last - first);
}

qint64 SteadyNowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

TWatchdogResponder::TWatchdogResponder(const QString& portText, QObject* parent)
    : QObject(parent),
      FPortText(portText.trimmed()),
      FNowMs(SteadyNowMs),
      FIdleCheck(new QTimer(this)) {
  FIdleCheck->setInterval(kIdleCheckIntervalMs);
  connect(FIdleCheck, &QTimer::timeout, this, &TWatchdogResponder::CloseIdleClients);
}

TWatchdogResponder::~TWatchdogResponder() {
  // The client sockets die with QObject's child cleanup; their last signals must not reach us.
  for (QTcpSocket* client : findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly)) {
    client->disconnect(this);
  }
}

void TWatchdogResponder::StartListening() {
  if (FPortText == u"0" || MySocket) return;
  const std::optional<quint16> port = ParsePort(FPortText);
  if (!port) {
    emit MemoLine(QString("Error starting listening port (%1)").arg("Invalid port number"));
    return;
  }
  MySocket = new QTcpServer(this);
  if (!MySocket->listen(QHostAddress::AnyIPv4, *port)) {
    const QString reason = MySocket->errorString();
    delete MySocket;
    MySocket = nullptr;
    emit MemoLine(QString("Error starting listening port (%1)").arg(reason));
    return;
  }
  connect(MySocket, &QTcpServer::newConnection, this,
          &TWatchdogResponder::MySocketSessionAvailable);
  emit MemoLine(QString("Listen on Port %1.").arg(FPortText));
}

quint16 TWatchdogResponder::ServerPort() const {
  return MySocket && MySocket->isListening() ? MySocket->serverPort() : 0;
}

void TWatchdogResponder::Close() {
  if (MySocket) {
    MySocket->close();
    // Deferred, as this may run from inside one of the server's own signals.
    MySocket->deleteLater();
    MySocket = nullptr;
  }
  FClients.clear();
}

void TWatchdogResponder::SetIdleClock(TClockMs nowMs, int checkIntervalMs) {
  FNowMs = std::move(nowMs);
  FIdleCheck->setInterval(checkIntervalMs);
}

void TWatchdogResponder::MySocketSessionAvailable() {
  while (MySocket && MySocket->hasPendingConnections()) {
    QTcpSocket* client = MySocket->nextPendingConnection();
    if (FClients.size() >= kMaxClients) {
      delete client;  // closes the connection at once
      continue;
    }
    AcceptClient(client);
  }
}

void TWatchdogResponder::AcceptClient(QTcpSocket* client) {
  // Owned by us rather than the server, so clients outlive Close().
  client->setParent(this);
  client->setReadBufferSize(kReadBufferBytes);
  FClients.append(client);
  const QString peer =
      QString("%1:%2").arg(client->peerAddress().toString()).arg(client->peerPort());
  FStates.insert(client, TClientState{.Peer = peer, .LastHeardMs = FNowMs()});
  if (!FIdleCheck->isActive()) FIdleCheck->start();
  connect(client, &QTcpSocket::readyRead, this, [this, client] { MySocketDataAvailable(client); });
  connect(client, &QTcpSocket::disconnected, this,
          [this, client] { MySocketSessionClosed(client); });
  emit MemoLine(QString("Watchdog Ping Connect from %1").arg(peer));
}

void TWatchdogResponder::MySocketDataAvailable(QTcpSocket* client) {
  auto state = FStates.find(client);
  if (state == FStates.end() || state->Dropped) return;
  state->LastHeardMs = FNowMs();
  state->TurnScheduled = false;
  // Copies only: a memo receiver may run events that end this client meanwhile.
  // The last part with readAll: only a read that empties Qt's buffer lets Qt read on from a
  // connection whose buffer was full.
  const QList<QByteArray> lines = state->Lines.Append(
      client->bytesAvailable() > kReadTurnBytes ? client->read(kReadTurnBytes) : client->readAll());
  const bool overflowed = state->Lines.Overflowed();
  const QString peer = state->Peer;
  // Lines that came together get the same status: it is worked out once a turn, not per line.
  std::optional<QByteArray> status;
  for (const QByteArray& line : lines) {
    if (!Serving(client)) return;
    HandleLine(client, peer, line, status);
  }
  if (!Serving(client)) return;
  if (overflowed) {
    DropClient(client);
  } else if (client->bytesAvailable() > 0) {
    ScheduleNextTurn(client);
  }
}

void TWatchdogResponder::ScheduleNextTurn(QTcpSocket* client) {
  auto state = FStates.find(client);
  if (state == FStates.end() || state->TurnScheduled) return;
  state->TurnScheduled = true;
  QMetaObject::invokeMethod(
      this,
      [this, guard = QPointer<QTcpSocket>(client)] {
        if (guard) MySocketDataAvailable(guard);
      },
      Qt::QueuedConnection);
}

bool TWatchdogResponder::Serving(QTcpSocket* client) const {
  const auto state = FStates.constFind(client);
  return state != FStates.cend() && !state->Dropped;
}

void TWatchdogResponder::HandleLine(QTcpSocket* client, const QString& peer,
                                    const QByteArray& line, std::optional<QByteArray>& status) {
  emit MemoLine(QString("Watchdog Ping from %1").arg(peer));
  const QString text = TrimBlanksAndControls(QString::fromLatin1(line));
  const auto is = [&text](const char* word) {
    return QString::compare(text, QLatin1String(word), Qt::CaseInsensitive) == 0;
  };
  if (is(kPingWord)) {
    Answer(client, peer, QByteArray(kAnswerWord) + "\r\n");
  } else if (is(kStatusWord) && FStatus) {
    if (!status) status = FStatus() + "\r\n";
    Answer(client, peer, *status);
  }
}

void TWatchdogResponder::Answer(QTcpSocket* client, const QString& peer, const QByteArray& answer) {
  // A client gone meanwhile (its last line handled at its close) has nobody to answer.
  if (client->state() != QAbstractSocket::ConnectedState) return;
  client->write(answer);
  // Handed to the system at once: when the client has already closed its sending side, Qt
  // ends the connection at the end of the stream and would lose an answer still buffered.
  client->flush();
  if (client->bytesToWrite() > kMaxQueuedBytes && Serving(client)) {
    emit MemoLine(QString("Watchdog client %1 dropped: it does not read its answers").arg(peer));
    DropClient(client);
  }
}

void TWatchdogResponder::MySocketSessionClosed(QTcpSocket* client) {
  // What the client sent before it left is handled in full; nothing of it is answered.
  while (Serving(client) && client->bytesAvailable() > 0) MySocketDataAvailable(client);
  auto state = FStates.find(client);
  if (state == FStates.end()) return;
  const std::optional<QByteArray> rest = state->Dropped ? std::nullopt : state->Lines.TakeRest();
  const QString peer = state->Peer;
  FStates.erase(state);
  std::optional<QByteArray> status;
  if (rest) HandleLine(client, peer, *rest, status);
  FClients.removeOne(client);
  emit MemoLine(QString("Watchdog Ping Disconnect %1").arg(peer));
  // Never free a socket inside its own signal.
  QMetaObject::invokeMethod(
      this, [this, client] { WMFreeSocket(client); }, Qt::QueuedConnection);
}

void TWatchdogResponder::WMFreeSocket(QTcpSocket* client) {
  if (!MySocket) return;
  client->deleteLater();
}

void TWatchdogResponder::DropClient(QTcpSocket* client) {
  auto state = FStates.find(client);
  if (state == FStates.end() || state->Dropped) return;
  state->Dropped = true;
  // Reported through MySocketSessionClosed like a client's own close.
  client->abort();
}

void TWatchdogResponder::CloseIdleClients() {
  if (FStates.isEmpty()) {
    FIdleCheck->stop();
    return;
  }
  const qint64 now = FNowMs();
  // Collected first, as each drop removes its client from FStates.
  QList<QTcpSocket*> idle;
  for (auto state = FStates.cbegin(); state != FStates.cend(); ++state) {
    if (now - state->LastHeardMs >= kIdleTimeoutMs) idle.append(state.key());
  }
  for (QTcpSocket* client : idle) DropClient(client);
}

}  // namespace korvana
