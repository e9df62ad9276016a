#include "capture/network/network_address.h"

#include <gst/gst.h>

#include <QUrl>

#include "settings/url_secrets.h"

namespace korvana {
namespace {

constexpr char kMask[] = "***";

// The credentials of a URL QUrl refuses, cut by the same rule the mask uses: between "//" and
// the last "@", the user before the first ":". They are still secrets to hide in messages.
std::pair<QString, QString> LooseUserInfo(const QString& url) {
  const qsizetype start = url.indexOf(QLatin1String("//"));
  const qsizetype at = url.lastIndexOf(u'@');
  if (start < 0 || at < start + 2) return {};
  const QString info = url.mid(start + 2, at - start - 2);
  const qsizetype colon = info.indexOf(u':');
  if (colon < 0) return {info, QString()};
  return {info.left(colon), info.mid(colon + 1)};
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
  const bool wellFormed = parsed.isValid() && !parsed.scheme().isEmpty() &&
                          (!SchemeNeedsHost(parsed.scheme()) || !parsed.host().isEmpty());
  const auto [urlUser, urlPassword] =
      wellFormed ? std::pair{parsed.userName(), parsed.password()} : LooseUserInfo(address.FRawUrl);
  address.User = user.isEmpty() ? urlUser : user;
  address.Password = password.isEmpty() ? urlPassword : password;
  address.FQuerySecrets = UrlQuerySecrets(address.FRawUrl);
  QUrl plain = parsed;
  plain.setUserInfo(QString());
  address.Scheme = parsed.scheme().toLower();
  address.PlainUrl = plain.toString(QUrl::FullyEncoded);
  address.Masked = address.Mask(address.FRawUrl);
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
  // The address as written first: only there may a password hold a blank.
  if (!FRawUrl.isEmpty()) text.replace(FRawUrl, MaskUrl(FRawUrl));
  // Longest first, so a password that contains the user name leaves nothing behind. A user
  // name or query secret of one or two letters would blank out half of every line.
  QStringList secrets{Password, QString::fromLatin1(QUrl::toPercentEncoding(Password))};
  if (User.size() >= 3) secrets << User << QString::fromLatin1(QUrl::toPercentEncoding(User));
  for (const QString& secret : FQuerySecrets) {
    if (secret.size() >= 3)
      secrets << secret << QString::fromLatin1(QUrl::toPercentEncoding(secret));
  }
  std::sort(secrets.begin(), secrets.end(),
            [](const QString& a, const QString& b) { return a.size() > b.size(); });
  for (const QString& secret : secrets) {
    if (!secret.isEmpty()) text.replace(secret, QLatin1String(kMask));
  }
  return MaskUrlSecrets(std::move(text));
}

}  // namespace korvana
