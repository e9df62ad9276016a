/*
 * Decides whether the web server may listen with the given settings. A port outside 1 to 65535, a
 * bind that is no IP address, or a certificate without its key (or a key without its certificate)
 * is refused. A loopback bind is accepted as is; any other bind needs a certificate and a
 * password.
 */
#include "web/web_settings.h"

#include <QHostAddress>

namespace korvana {
namespace {

bool IsLoopbackAddress(const QString& address) {
  const QHostAddress host(address.trimmed());
  return !host.isNull() && host.isLoopback();
}

}  // namespace

QString WebRefusal(const TWebSettings& settings) {
  const QString off = "Web server not started: ";
  if (settings.Port < 1 || settings.Port > 65535)
    return off + QString("webport %1 is no port (1 to 65535)").arg(settings.Port);
  if (QHostAddress(settings.Bind.trimmed()).isNull())
    return off + QString("webbind \"%1\" is no IP address").arg(settings.Bind);
  if (settings.CertFile.isEmpty() != settings.KeyFile.isEmpty())
    return off + "webcert and webkey go together";
  if (IsLoopbackAddress(settings.Bind)) return {};
  if (!settings.Https())
    return off + QString(
                     "webbind %1 reaches beyond this machine and there is no certificate "
                     "(webcert, webkey); plain HTTP stays on loopback")
                     .arg(settings.Bind);
  if (settings.Password.isEmpty())
    return off + QString("webbind %1 reaches beyond this machine and there is no webpassword")
                     .arg(settings.Bind);
  return {};
}

}  // namespace korvana
