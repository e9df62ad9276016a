#pragma once
// A network camera for a test: the stream_test_server process on 127.0.0.1, serving a moving
// ball over RTSP (rtsp://127.0.0.1:<port>/cam) or HTTP (http://127.0.0.1:<port>/video.mjpg,
// /audio.wav), which the test can kill, as a camera that reboots, and start again on the port.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <QStringList>
#include <ostream>
#include <vector>

namespace korvana::test {

class TStreamServer {
 public:
  enum class TKind { Rtsp, Http };

  TStreamServer() = default;
  ~TStreamServer() { Kill(); }
  TStreamServer(const TStreamServer&) = delete;
  TStreamServer& operator=(const TStreamServer&) = delete;

  // Starts the server (port 0: any free port) and waits until it listens; false if it does not
  // within 10 s. With a user, clients need these Basic credentials. The options go to the
  // server's command line as they stand (e.g. {"--switch-after", "50", "--switch-to", "grey"}).
  bool Start(TKind kind, quint16 port = 0, const QString& user = {}, const QString& password = {},
             const QStringList& options = {}) {
    Kill();
    FKind = kind;
    FUser = user;
    FPassword = password;
    FOptions = options;
    QStringList arguments{kind == TKind::Rtsp ? "rtsp" : "http", "--port", QString::number(port)};
    if (!user.isEmpty()) arguments << "--user" << user << "--password" << password;
    arguments << options;
    FPort = Spawn(arguments) ? WaitReady() : 0;
    if (FPort == 0) Kill();
    return FPort != 0;
  }

  // Starts the server again on the port it had, with the same credentials and options.
  bool Restart() { return FPort != 0 && Start(FKind, FPort, FUser, FPassword, FOptions); }

  // Ends the server at once, as a power cut would, and waits until it is gone.
  void Kill() {
    if (FOutput >= 0) ::close(FOutput);
    FOutput = -1;
    if (FPid <= 0) return;
    ::kill(FPid, SIGKILL);
    ::waitpid(FPid, nullptr, 0);
    FPid = -1;
  }

  // Holds the server still, connections open and nothing sent, as a camera that hangs; or lets
  // it go on.
  void Freeze(bool frozen) {
    if (Running()) ::kill(FPid, frozen ? SIGSTOP : SIGCONT);
  }

  bool Running() const { return FPid > 0; }
  quint16 Port() const { return FPort; }

  // The address of a path on the server; without one, the video stream.
  QString Url(const QString& path = {}) const {
    const bool rtsp = FKind == TKind::Rtsp;
    const QString scheme = rtsp ? "rtsp" : "http";
    const QString where = path.isEmpty() ? (rtsp ? "/cam" : "/video.mjpg") : path;
    return QString("%1://127.0.0.1:%2%3").arg(scheme).arg(FPort).arg(where);
  }

 private:
  // posix_spawn rather than QProcess: the child runs no code of the test process, which keeps
  // ThreadSanitizer's view of the test's own threads intact. Its standard error is the test's.
  bool Spawn(const QStringList& arguments) {
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    std::vector<QByteArray> storage{QByteArray(KORVANA_STREAM_TEST_SERVER)};
    for (const QString& argument : arguments) storage.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& argument : storage) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int failed = posix_spawn(&FPid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    FOutput = pipeEnds[0];
    if (failed != 0) FPid = -1;
    return failed == 0;
  }

  quint16 WaitReady() {
    const QDeadlineTimer deadline(10000);
    QByteArray line;
    while (!deadline.hasExpired()) {
      pollfd wait{FOutput, POLLIN, 0};
      if (::poll(&wait, 1, int(qMax<qint64>(1, deadline.remainingTime()))) <= 0) continue;
      char c = 0;
      if (::read(FOutput, &c, 1) != 1) return 0;  // the server ended
      if (c != '\n') {
        line += c;
        continue;
      }
      if (line.startsWith("ready ")) return line.mid(6).trimmed().toUShort();
      line.clear();
    }
    return 0;
  }

  pid_t FPid = -1;
  int FOutput = -1;  // the server's standard output
  TKind FKind = TKind::Rtsp;
  quint16 FPort = 0;  // kept after a kill, for Restart()
  QString FUser;
  QString FPassword;
  QStringList FOptions;
};

inline void PrintTo(TStreamServer::TKind kind, std::ostream* out) {
  *out << (kind == TStreamServer::TKind::Rtsp ? "RTSP" : "HTTP");
}

}  // namespace korvana::test
