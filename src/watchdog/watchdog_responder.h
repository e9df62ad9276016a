#pragma once
// Answers the keep-alive lines of an outside watchdog over TCP, so it can tell the program is
// alive.

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include "watchdog/line_buffer.h"

class QTcpServer;
class QTcpSocket;

namespace korvana {

class TWatchdogResponder : public QObject {
  Q_OBJECT

 public:
  static constexpr char kPingWord[] = "korvana";
  static constexpr char kAnswerWord[] = "here";
  static constexpr qint64 kLineLimitBytes = 65536;

  explicit TWatchdogResponder(const QString& portText, QObject* parent = nullptr);
  ~TWatchdogResponder() override;

  QString PortText() const { return FPortText; }
  void StartListening();
  quint16 ServerPort() const;
  int ClientCount() const { return static_cast<int>(FClients.size()); }
  // Stops listening; connected clients stay open until they leave.
  void Close();

 signals:
  void MemoLine(const QString& text);

 private:
  struct TClientState {
    TLineBuffer Lines{kLineLimitBytes};
    QString Peer;  // "address:port", kept because Qt clears it on disconnect
  };

  void MySocketSessionAvailable();
  void AcceptClient(QTcpSocket* client);
  void MySocketDataAvailable(QTcpSocket* client);
  void HandleLine(QTcpSocket* client, const QString& peer, const QByteArray& line);
  void MySocketSessionClosed(QTcpSocket* client);
  void WMFreeSocket(QTcpSocket* client);

  QString FPortText;
  QTcpServer* MySocket = nullptr;
  QList<QTcpSocket*> FClients;
  QHash<QTcpSocket*, TClientState> FStates;
};

}  // namespace korvana
