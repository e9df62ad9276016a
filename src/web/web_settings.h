#pragma once
// Where and how the web server listens, and whether it may with these settings.

#include <QString>

namespace korvana {

struct TWebSettings {
  int Port = 0;  // 0: no web server
  QString Bind = "127.0.0.1";
  QString User;
  QString Password;  // empty: no login asked, allowed on loopback only
  QString CertFile;  // PEM; with KeyFile, HTTPS
  QString KeyFile;
  bool Enabled() const { return Port != 0; }
  bool Https() const { return !CertFile.isEmpty(); }
};

// Why the server must not listen with these settings (one line for the memo); empty when it
// may. Plain HTTP, or no password, never leaves the machine.
QString WebRefusal(const TWebSettings& settings);

}  // namespace korvana
