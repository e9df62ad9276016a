#pragma once
// A network camera's address as the settings give it: a URL, and a user and password that may
// sit in it or in keys of their own. The graph opens the URL without its credentials (they go
// to the source element's own properties), and every text meant for people masks them as ***.

#include <QString>
#include <QStringList>

namespace korvana {

enum TNetworkAddressProblem { na_None, na_Malformed, na_UnknownScheme };

struct TNetworkAddress {
  TNetworkAddressProblem Problem = na_Malformed;
  QString Scheme;
  QString PlainUrl;  // what the source opens: no user name, no password
  QString User;
  QString Password;
  QString Masked;  // what people see

  // The keys user and password win over credentials inside the URL.
  static TNetworkAddress Parse(const QString& url, const QString& user, const QString& password);
  bool Usable() const { return Problem == na_None; }
  // The text with the credentials, in any form they were given, replaced by ***.
  QString Mask(QString text) const;

 private:
  QString FRawUrl;
  QStringList FQuerySecrets;  // values of query parameters named like secrets
};

}  // namespace korvana
