#include "capture/network/network_address.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <QUrl>

namespace korvana {
namespace {

struct TAddressCase {
  const char* Name;
  const char* Url;
  const char* User;
  const char* Password;
  TNetworkAddressProblem Problem;
  const char* PlainUrl;  // what the source opens
  const char* Masked;    // what people see
  const char* Secret = "";  // a secret the password key does not name
};

class NetworkAddress : public ::testing::TestWithParam<TAddressCase> {
 protected:
  static void SetUpTestSuite() { gst_init(nullptr, nullptr); }
};

TEST_P(NetworkAddress, OpensWithoutCredentialsAndShowsThemMasked) {
  const TAddressCase& c = GetParam();
  const TNetworkAddress address = TNetworkAddress::Parse(c.Url, c.User, c.Password);
  EXPECT_EQ(address.Problem, c.Problem);
  if (c.Problem == na_None) EXPECT_EQ(address.PlainUrl.toStdString(), c.PlainUrl);
  EXPECT_EQ(address.Masked.toStdString(), c.Masked);
  // Credentials go to the source's own properties; a query's secrets must reach the camera.
  if (!address.Password.isEmpty()) EXPECT_FALSE(address.PlainUrl.contains(address.Password));
  for (const QString& secret : {address.Password, QString(c.Secret)}) {
    if (secret.isEmpty()) continue;
    // Whatever a library puts into its own message, the password does not get through.
    const QString message = address.Mask("failed: " + QString(c.Url) + " pw " + secret + " " +
                                         QUrl::toPercentEncoding(secret));
    EXPECT_FALSE(message.contains(secret)) << message.toStdString();
    EXPECT_FALSE(message.contains(QUrl::toPercentEncoding(secret))) << message.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NetworkAddress,
    ::testing::Values(
        TAddressCase{"CredentialsInTheUrl", "rtsp://admin:Sesame-4711@10.0.0.7:554/stream1", "", "",
                     na_None, "rtsp://10.0.0.7:554/stream1", "rtsp://***@10.0.0.7:554/stream1"},
        TAddressCase{"CredentialsInTheKeys", "http://cam.local/video.mjpg", "admin", "Sesame-4711",
                     na_None, "http://cam.local/video.mjpg", "http://cam.local/video.mjpg"},
        // The keys win over what the URL holds, and both stay hidden.
        TAddressCase{"KeysWinOverTheUrl", "rtsp://old:Old-secret@cam/x", "admin", "Sesame-4711",
                     na_None, "rtsp://cam/x", "rtsp://***@cam/x"},
        TAddressCase{"PercentEncodedPassword", "http://u:p%40ss%3Aw%2Frd@cam/v", "", "", na_None,
                     "http://cam/v", "http://***@cam/v"},
        TAddressCase{"Blanks", "  rtsp://cam/x  ", "", "", na_None, "rtsp://cam/x", "rtsp://cam/x"},
        TAddressCase{"NoUrl", "camera in the hall", "", "", na_Malformed, "", "camera in the hall"},
        TAddressCase{"NoHost", "rtsp://", "", "", na_Malformed, "", "rtsp://"},
        TAddressCase{"BrokenHost", "http://admin:Sesame-4711@[bad", "", "", na_Malformed, "",
                     "http://***@[bad"},
        TAddressCase{"UnknownScheme", "gopher://cam/x", "", "", na_UnknownScheme, "",
                     "gopher://cam/x"},
        // Passwords written unencoded: no parser may decide where they end.
        TAddressCase{"SlashInPassword", "rtsp://admin:Pa/Ss-4711@cam/x", "", "", na_Malformed, "",
                     "rtsp://***@cam/x", "Pa/Ss-4711"},
        TAddressCase{"AtInPassword", "http://admin:P@Ss-4711@cam/", "", "", na_Malformed, "",
                     "http://***@cam/", "P@Ss-4711"},
        TAddressCase{"BlankInPassword", "rtsp://admin:pass word@cam/x", "", "", na_Malformed, "",
                     "rtsp://***@cam/x", "pass word"},
        TAddressCase{"PasswordInTheQuery", "http://cam/video.cgi?user=admin&pwd=Sesame-4711&res=1",
                     "", "", na_None, "http://cam/video.cgi?user=admin&pwd=Sesame-4711&res=1",
                     "http://cam/video.cgi?user=admin&pwd=***&res=1", "Sesame-4711"},
        TAddressCase{"TokenKeyAndAuthInTheQuery",
                     "rtsp://cam/x?Token=t0k3n-x&apikey=k3y-y&AUTH=4uth-z&channel=1", "", "",
                     na_None, "rtsp://cam/x?Token=t0k3n-x&apikey=k3y-y&AUTH=4uth-z&channel=1",
                     "rtsp://cam/x?Token=***&apikey=***&AUTH=***&channel=1", "k3y-y"}),
    [](const ::testing::TestParamInfo<TAddressCase>& info) {
      return std::string(info.param.Name);
    });

TEST(NetworkAddressMask, ShortUserNamesStayReadableAndPasswordsNever) {
  const TNetworkAddress address = TNetworkAddress::Parse("rtsp://cam/x", "al", "pw");
  EXPECT_EQ(address.Mask("alarm at the hall, pw given").toStdString(),
            "alarm at the hall, *** given");
}

}  // namespace
}  // namespace korvana
