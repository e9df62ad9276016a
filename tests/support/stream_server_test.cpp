/*
 * Starts the test server as a child process, over RTSP and over HTTP in turn, and reads it with
 * TStreamClient as a camera client would. The tests check that several clients get changing
 * 640x480 pictures, that wrong credentials end with a not-authorized error while the right ones
 * get pictures, and that a killed server ends the stream and refuses new clients until Restart
 * brings it back on the same port. Two HTTP-only tests check the audio path and an unknown path.
 * Each test owns its server, which is killed when it goes out of scope.
 */
#include "support/stream_server.h"

#include <gtest/gtest.h>

#include "support/qt_print.h"
#include "support/stream_client.h"

namespace korvana::test {
namespace {

using TKind = TStreamServer::TKind;

// How many pixels of two pictures of the same size differ clearly (beyond encoding noise).
int ChangedPixels(const TPicture& a, const TPicture& b) {
  int changed = 0;
  // Compares byte by byte over the shorter buffer. A difference above 40 counts as a change: 100
  // against 150 counts, 100 against 130 does not.
  for (qsizetype i = 0; i < qMin(a.Grey.size(), b.Grey.size()); ++i) {
    if (qAbs(int(quint8(a.Grey[i])) - int(quint8(b.Grey[i]))) > 40) ++changed;
  }
  return changed;
}

class StreamServerTest : public ::testing::TestWithParam<TKind> {};

TEST_P(StreamServerTest, SeveralClientsGetMovingPicturesAtTheServersSize) {
  TStreamServer server;
  ASSERT_TRUE(server.Start(GetParam()));
  TStreamClient first(server.Url());
  TStreamClient second(server.Url());
  // Both clients are connected before either one reads, so the server serves the two at once.
  for (TStreamClient* client : {&first, &second}) {
    const std::optional<TPicture> before = client->NextPicture();
    ASSERT_TRUE(before);
    EXPECT_EQ(before->Width, 640);
    EXPECT_EQ(before->Height, 480);
    std::optional<TPicture> after;
    // Five more pictures give the ball time to move; only the last one is compared.
    for (int i = 0; i < 5; ++i) after = client->NextPicture();
    ASSERT_TRUE(after);
    EXPECT_GT(ChangedPixels(*before, *after), 100);
  }
}

TEST_P(StreamServerTest, OnlyTheRightCredentialsGetPictures) {
  TStreamServer server;
  ASSERT_TRUE(server.Start(GetParam(), 0, "admin", "s3cret"));
  struct TRefused {
    QString User;
    QString Password;
  };
  for (const TRefused& refused :
       {TRefused{"", ""}, TRefused{"admin", "wrong"}, TRefused{"nobody", "s3cret"}}) {
    TStreamClient client(server.Url(), refused.User, refused.Password);
    const TStreamEnd end = client.WaitEnd();
    // The RTSP and HTTP sources are both expected to report the same not-authorized error code.
    EXPECT_TRUE(end.Is(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NOT_AUTHORIZED))
        << "user \"" << refused.User.toStdString() << "\": " << end.Describe().toStdString();
  }
  TStreamClient allowed(server.Url(), "admin", "s3cret");
  EXPECT_TRUE(allowed.NextPicture());
}

// A camera that reboots: the stream ends, the port refuses while it is down, and once it is
// back on the same port a new client gets pictures.
TEST_P(StreamServerTest, KilledServerEndsTheStreamAndTheRestartedOneServesAgain) {
  TStreamServer server;
  ASSERT_TRUE(server.Start(GetParam()));
  const quint16 port = server.Port();
  TStreamClient watching(server.Url());
  ASSERT_TRUE(watching.NextPicture());
  server.Kill();
  // Either an error or end-of-stream counts here, since SIGKILL gives no orderly close.
  EXPECT_TRUE(watching.WaitEnd().Ended);

  // The Url still carries the kept port, so this client dials the dead one.
  TStreamClient refused(server.Url());
  const TStreamEnd refusedEnd = refused.WaitEnd();
  // A refused connection must show up as an error, not as end-of-stream.
  EXPECT_TRUE(refusedEnd.Ended && !refusedEnd.Eos) << refusedEnd.Describe().toStdString();

  ASSERT_TRUE(server.Restart());
  // Restart reuses the remembered port, so a client does not need a new address.
  EXPECT_EQ(server.Port(), port);
  TStreamClient again(server.Url());
  EXPECT_TRUE(again.NextPicture());
}

INSTANTIATE_TEST_SUITE_P(Kinds, StreamServerTest, ::testing::Values(TKind::Rtsp, TKind::Http),
                         [](const auto& info) {
                           // Gives the instantiated tests readable suffixes instead of parameter
                           // indices.
                           return info.param == TKind::Rtsp ? "Rtsp" : "Http";
                         });

TEST(HttpStreamServerTest, AudioStreamOffersNoVideo) {
  TStreamServer server;
  ASSERT_TRUE(server.Start(TKind::Http));
  TStreamClient client(server.Url("/audio.wav"));
  EXPECT_TRUE(client.WaitEnd().Ended);  // the audio pad is left unlinked
  // Exactly one pad is exposed, and it is audio, so nothing reached the converter.
  EXPECT_EQ(client.PadTypes(), QStringList{"audio/x-raw"});
}

TEST(HttpStreamServerTest, UnknownPathIsNotFound) {
  TStreamServer server;
  ASSERT_TRUE(server.Start(TKind::Http));
  TStreamClient client(server.Url("/nothing"));
  const TStreamEnd end = client.WaitEnd();
  EXPECT_TRUE(end.Is(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NOT_FOUND))
      << end.Describe().toStdString();
}

}  // namespace
}  // namespace korvana::test
