#include "capture/network/network_address.h"

#include <gst/gst.h>

#include <QRegularExpression>
#include <QUrl>

namespace korvana {
namespace {

constexpr char kMask[] = "***";

// "scheme://user:password@host..." becomes "scheme://***@host...", also in text QUrl refuses.
QString MaskUserInfo(QString text) {
  static const QRegularExpression userInfo(QStringLiteral("(//)[^/@\\s]*@"));
  return text.replace(userInfo, QStringLiteral("\\1***@"));
}

bool SchemeNeedsHost(const QString& scheme) {
  return scheme != QLatin1String("file");
}

}  // namespace

TNetworkAddress TNetworkAddress::Parse(const QString& url, const QString& user,
                                       const QString& password) {
  TNetworkAddress address;
  address.FRawUrl = url.trimmed();
  const QUrl parsed(address.FRawUrl, QUrl::StrictMode);
  address.User = user.isEmpty() ? parsed.userName() : user;
  address.Password = password.isEmpty() ? parsed.password() : password;
  QUrl plain = parsed;
  plain.setUserInfo(QString());
  address.Scheme = parsed.scheme().toLower();
  address.PlainUrl = plain.toString(QUrl::FullyEncoded);
  address.Masked = address.Mask(address.FRawUrl);
  const bool wellFormed = parsed.isValid() && !address.Scheme.isEmpty() &&
                          (!SchemeNeedsHost(address.Scheme) || !parsed.host().isEmpty());
  if (!wellFormed) {
    address.Problem = na_Malformed;
  } else if (!gst_uri_protocol_is_supported(GST_URI_SRC, address.Scheme.toLatin1().constData())) {
    address.Problem = na_UnknownScheme;
  } else {
    address.Problem = na_None;
  }
  return address;
}

QString TNetworkAddress::Mask(QString text) const {
  text = MaskUserInfo(text);
  // Longest first, so a password that contains the user name leaves nothing behind. A user
  // name of one or two letters would blank out half of every line; it is no secret alone.
  QStringList secrets{Password, QString::fromLatin1(QUrl::toPercentEncoding(Password))};
  if (User.size() >= 3) secrets << User << QString::fromLatin1(QUrl::toPercentEncoding(User));
  std::sort(secrets.begin(), secrets.end(),
            [](const QString& a, const QString& b) { return a.size() > b.size(); });
  for (const QString& secret : secrets) {
    if (!secret.isEmpty()) text.replace(secret, QLatin1String(kMask));
  }
  return text;
}

}  // namespace korvana
