// HTTPS with a self-signed certificate. Its own test program: the TLS library's threads are
// still running when the program ends, and AddressSanitizer's leak check cannot stop them.
#include "web_server_fixture.h"

namespace korvana::test {
namespace {

TEST_F(WebServerTest, SpeaksTlsWithASelfSignedCertificateAndNothingElse) {
  QProcess openssl;
  openssl.start("openssl",
                {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                 "/CN=localhost", "-keyout", Home.File("key.pem"), "-out", Home.File("cert.pem")});
  ASSERT_TRUE(openssl.waitForFinished(60000));
  ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().data();
  TWebSettings settings = Settings();
  settings.CertFile = Home.File("cert.pem");
  settings.KeyFile = Home.File("key.pem");
  ASSERT_EQ(StartServer(settings), "");

  const QStringList login{"-u", QString(kUser) + ":" + kPassword};
  const TCurl secure = Curl(login + QStringList{"--cacert", Home.File("cert.pem"), "--resolve",
                                                QString("localhost:%1:127.0.0.1").arg(Port),
                                                QString("https://localhost:%1/metrics").arg(Port)},
                            Home.File("body"));
  EXPECT_EQ(secure.Status, 200);
  EXPECT_TRUE(secure.Body.contains("korvana_camera_up"));
  EXPECT_EQ(Curl(login + QStringList{Url("/metrics")}, Home.File("body")).Status, 0);  // plain
}

}  // namespace
}  // namespace korvana::test
