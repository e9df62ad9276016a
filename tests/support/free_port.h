#pragma once
// A loopback port nobody listens on right now, for a server under test.

#include <QTcpServer>

namespace korvana::test {

inline quint16 FreeLoopbackPort() {
  QTcpServer probe;
  return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

}  // namespace korvana::test
