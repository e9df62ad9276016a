#include "settings/url_secrets.h"

#include <QRegularExpression>
#include <QUrl>

namespace korvana {
namespace {

constexpr char kMask[] = "***";

// A parameter name holding one of these words carries a secret in its value.
const QRegularExpression& SecretParameter() {
  static const QRegularExpression parameter(
      QStringLiteral("([?&;][^=&;#\\s]*(?:pass|pwd|token|key|auth)[^=&;#\\s]*=)([^&;#\\s]*)"),
      QRegularExpression::CaseInsensitiveOption);
  return parameter;
}

// Greedy up to the last "@" of the URL; free text ends a URL at white space.
QString MaskUserInfo(QString text) {
  static const QRegularExpression userInfo(QStringLiteral("//[^\\s]*@"));
  return text.replace(userInfo, QStringLiteral("//***@"));
}

// A URL given alone may hold a blank in its password: "//" up to its very last "@".
QString MaskWholeUrlUserInfo(QString url) {
  const qsizetype start = url.indexOf(QLatin1String("//"));
  const qsizetype at = url.lastIndexOf(u'@');
  if (start < 0 || at < start + 2) return url;
  return url.replace(start + 2, at - start - 2, QLatin1String(kMask));
}

}  // namespace

QString MaskUrlSecrets(QString text) {
  text = MaskUserInfo(std::move(text));
  return text.replace(SecretParameter(), QStringLiteral("\\1***"));
}

QString MaskUrl(const QString& url) {
  return MaskUrlSecrets(MaskWholeUrlUserInfo(url));
}

bool UrlHoldsSecret(const QString& url) {
  const QString trimmed = url.trimmed();
  return MaskUrl(trimmed) != trimmed;
}

QStringList UrlQuerySecrets(const QString& url) {
  QStringList values;
  for (const QRegularExpressionMatch& match : SecretParameter().globalMatch(url)) {
    const QString value = match.captured(2);
    if (value.isEmpty()) continue;
    values << value;
    const QString decoded = QUrl::fromPercentEncoding(value.toUtf8());
    if (decoded != value) values << decoded;
  }
  return values;
}

}  // namespace korvana
