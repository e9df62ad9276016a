#pragma once
// What a test server is told on its command line: where to listen, whom to let in, what to show.

#include <QString>

namespace korvana::test {

struct TServerOptions {
  quint16 Port = 0;  // 0: any free port
  QString User;      // empty: no authentication
  QString Password;
  int Width = 640;
  int Height = 480;
  int Fps = 25;

  bool NeedsAuth() const { return !User.isEmpty(); }
};

}  // namespace korvana::test
