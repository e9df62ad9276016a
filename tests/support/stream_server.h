#pragma once
// A network camera for a test: the stream_test_server process on 127.0.0.1, serving a moving
// ball over RTSP (rtsp://127.0.0.1:<port>/cam) or HTTP (http://127.0.0.1:<port>/video.mjpg,
// /audio.wav), which the test can kill, as a camera that reboots, and start again on the port.

#include <signal.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <ostream>

namespace korvana::test {

class TStreamServer {
 public:
  enum class TKind { Rtsp, Http };

  TStreamServer() { FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel); }
  ~TStreamServer() { Kill(); }
  TStreamServer(const TStreamServer&) = delete;
  TStreamServer& operator=(const TStreamServer&) = delete;

  // Starts the server (port 0: any free port) and waits until it listens; false if it does not
  // within 10 s. With a user, clients need these Basic credentials.
  bool Start(TKind kind, quint16 port = 0, const QString& user = {}, const QString& password = {}) {
    Kill();
    FKind = kind;
    FUser = user;
    FPassword = password;
    QStringList arguments{kind == TKind::Rtsp ? "rtsp" : "http", "--port", QString::number(port)};
    if (!user.isEmpty()) arguments << "--user" << user << "--password" << password;
    FProcess.start(KORVANA_STREAM_TEST_SERVER, arguments);
    FPort = WaitReady();
    if (FPort == 0) Kill();
    return FPort != 0;
  }

  // Starts the server again on the port it had, with the same credentials.
  bool Restart() { return FPort != 0 && Start(FKind, FPort, FUser, FPassword); }

  // Ends the server at once, as a power cut would, and waits until it is gone.
  void Kill() {
    if (FProcess.state() == QProcess::NotRunning) return;
    Freeze(false);
    FProcess.kill();
    FProcess.waitForFinished(5000);
  }

  // Holds the server still, connections open and nothing sent, as a camera that hangs; or lets
  // it go on.
  void Freeze(bool frozen) {
    if (Running()) ::kill(pid_t(FProcess.processId()), frozen ? SIGSTOP : SIGCONT);
  }

  bool Running() const { return FProcess.state() == QProcess::Running; }
  quint16 Port() const { return FPort; }

  // The address of a path on the server; without one, the video stream.
  QString Url(const QString& path = {}) const {
    const bool rtsp = FKind == TKind::Rtsp;
    const QString scheme = rtsp ? "rtsp" : "http";
    const QString where = path.isEmpty() ? (rtsp ? "/cam" : "/video.mjpg") : path;
    return QString("%1://127.0.0.1:%2%3").arg(scheme).arg(FPort).arg(where);
  }

 private:
  quint16 WaitReady() {
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
      while (FProcess.canReadLine()) {
        const QByteArray line = FProcess.readLine().trimmed();
        if (line.startsWith("ready ")) return line.mid(6).toUShort();
      }
      if (FProcess.state() == QProcess::NotRunning) return 0;
      FProcess.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    return 0;
  }

  QProcess FProcess;
  TKind FKind = TKind::Rtsp;
  quint16 FPort = 0;  // kept after a kill, for Restart()
  QString FUser;
  QString FPassword;
};

inline void PrintTo(TStreamServer::TKind kind, std::ostream* out) {
  *out << (kind == TStreamServer::TKind::Rtsp ? "RTSP" : "HTTP");
}

}  // namespace korvana::test
