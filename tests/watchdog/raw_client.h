#pragma once
// A plain POSIX TCP client on the loopback address, for what QTcpSocket cannot do: close only
// its sending side.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QTest>
#include <cerrno>

namespace korvana::test {

class TRawClient {
 public:
  // receiveBytes: the socket's receive buffer, 0 for the system's; small for a client whose
  // answers are to pile up at the server.
  explicit TRawClient(quint16 port, int receiveBytes = 0) {
    FFd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (FFd >= 0 && receiveBytes > 0) {
      ::setsockopt(FFd, SOL_SOCKET, SO_RCVBUF, &receiveBytes, sizeof receiveBytes);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The system completes a loopback handshake by itself, before the server accepts.
    FConnected =
        FFd >= 0 && ::connect(FFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~TRawClient() {
    if (FFd >= 0) ::close(FFd);
  }
  TRawClient(const TRawClient&) = delete;
  TRawClient& operator=(const TRawClient&) = delete;

  bool Connected() const { return FConnected; }

  quint16 LocalPort() const {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (::getsockname(FFd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
    return ntohs(address.sin_port);
  }

  bool Send(const QByteArray& bytes) {
    return ::send(FFd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
  }

  // Sends what the system takes without waiting; false once the connection is gone.
  bool SendSome(const QByteArray& bytes) {
    const ssize_t n =
        ::send(FFd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    return n >= 0 || errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  }

  void Close() {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
  }

  bool ShutdownWrite() { return ::shutdown(FFd, SHUT_WR) == 0; }

  // Reads while the event loop runs, until the server ends the connection; false when it does
  // not within timeoutMs.
  bool ReadUntilClosed(QByteArray& received, int timeoutMs) {
    return QTest::qWaitFor(
        [&] {
          char chunk[4096];
          for (;;) {
            const ssize_t n = ::recv(FFd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n > 0) {
              received.append(chunk, n);
              continue;
            }
            return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
          }
        },
        timeoutMs);
  }

 private:
  int FFd = -1;
  bool FConnected = false;
};

}  // namespace korvana::test
