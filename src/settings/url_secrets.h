#pragma once
// Which parts of a URL are secrets: one rule for everything the program shows or logs of a
// network camera's address and for deciding that settings.xml must be readable by its owner only.

#include <QString>
#include <QStringList>

namespace korvana {

// The URL with its secrets replaced by ***: everything between "//" and the last "@" (a
// password may hold "/", "@" or a blank written unencoded, so no parser decides where it
// ends), and the values of query parameters whose names hold "pass", "pwd", "token", "key"
// or "auth".
QString MaskUrl(const QString& url);

// Free text with every URL in it masked as above; there a URL ends at white space.
QString MaskUrlSecrets(QString text);

// The URL holds a user name, a password or a secret query parameter.
bool UrlHoldsSecret(const QString& url);

// The values of the URL's secret query parameters, as written and percent-decoded.
QStringList UrlQuerySecrets(const QString& url);

}  // namespace korvana
