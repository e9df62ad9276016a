#pragma once
// Answers the keep-alive lines of an outside watchdog over TCP, so it can tell the program is
// alive.

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "watchdog/line_buffer.h"

class QTcpServer;
class QTcpSocket;
class QTimer;

namespace korvana {

class TWatchdogResponder : public QObject {
  Q_OBJECT

 public:
  static constexpr char kPingWord[] = "korvana";
  static constexpr char kAnswerWord[] = "here";
  // Answered with one line of JSON that tells whether the cameras really record.
  static constexpr char kStatusWord[] = "status";
  using TStatusFn = std::function<QByteArray()>;
  // The port listens on every interface without a login, so no client may hold more than a
  // small share of the process's files and memory.
  static constexpr qint64 kLineLimitBytes = 4096;  // a longer line drops its client
  static constexpr int kMaxClients = 64;           // a further client is closed at once
  static constexpr qint64 kIdleTimeoutMs = 5 * 60 * 1000;
  // Answers a client has not taken yet; beyond this it does not read and is dropped.
  static constexpr qint64 kMaxQueuedBytes = 64 * 1024;
  // What one client may have received and not yet handled, and what one turn of the event
  // loop handles of it: a flood waits in the client's own connection, not in our memory, and
  // the other clients are served between the turns.
  static constexpr qint64 kReadBufferBytes = 64 * 1024;
  static constexpr qint64 kReadTurnBytes = 1024;
  static constexpr int kIdleCheckIntervalMs = 1000;

  using TClockMs = std::function<qint64()>;  // monotonic milliseconds

  explicit TWatchdogResponder(const QString& portText, QObject* parent = nullptr);
  ~TWatchdogResponder() override;

  QString PortText() const { return FPortText; }
  void StartListening();
  quint16 ServerPort() const;
  int ClientCount() const { return static_cast<int>(FClients.size()); }
  // Stops listening; connected clients stay open until they leave or fall silent.
  void Close();
  // What the status line is answered with; without it, the status line gets no answer.
  void SetStatusProvider(TStatusFn status) { FStatus = std::move(status); }
  // Replaces the steady clock that measures a client's silence, and how often it is read.
  void SetIdleClock(TClockMs nowMs, int checkIntervalMs);

 signals:
  void MemoLine(const QString& text);

 private:
  struct TClientState {
    TLineBuffer Lines{kLineLimitBytes};
    QString Peer;  // "address:port", kept because Qt clears it on disconnect
    qint64 LastHeardMs = 0;
    bool Dropped = false;  // closed by us; what it still had buffered is ignored
    bool TurnScheduled = false;  // a later turn handles what is left in the read buffer
  };

  void MySocketSessionAvailable();
  void AcceptClient(QTcpSocket* client);
  void MySocketDataAvailable(QTcpSocket* client);
  void ScheduleNextTurn(QTcpSocket* client);
  bool Serving(QTcpSocket* client) const;
  void HandleLine(QTcpSocket* client, const QString& peer, const QByteArray& line,
                  std::optional<QByteArray>& status);
  void Answer(QTcpSocket* client, const QString& peer, const QByteArray& answer);
  void MySocketSessionClosed(QTcpSocket* client);
  void WMFreeSocket(QTcpSocket* client);
  void DropClient(QTcpSocket* client);
  void CloseIdleClients();

  QString FPortText;
  QTcpServer* MySocket = nullptr;
  QList<QTcpSocket*> FClients;
  QHash<QTcpSocket*, TClientState> FStates;
  TClockMs FNowMs;
  TStatusFn FStatus;
  QTimer* FIdleCheck = nullptr;
};

}  // namespace korvana
