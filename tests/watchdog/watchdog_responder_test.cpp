/*
 * Tests the watchdog responder's port parsing and its line protocol against real loopback clients.
 * Each test starts the responder through the fixture, talks to it with QTcpSocket or TRawClient,
 * and checks both the bytes answered and the exact memo lines emitted. Parameterised suites cover
 * how bytes split into lines and which lines are answered, and what happens to lines when a client
 * closes or closes only its sending side. The last tests cover the responder's own lifetime:
 * freeing server-side sockets, Close, and destruction with clients still connected.
 */
#include <gtest/gtest.h>

#include <QPointer>
#include <vector>

#include "watchdog/raw_client.h"
#include "watchdog/watchdog_fixture.h"

namespace korvana::test {
namespace {

using namespace std::string_view_literals;

constexpr qsizetype kLimit = TWatchdogResponder::kLineLimitBytes;

TEST_F(WatchdogResponderTest, PortZeroMeansNoService) {
  // Zero surrounded by blanks, a tab or CR LF means no service: no port, no memo, and PortText
  // reads "0".
  for (const QString text : {"0", " 0 ", "\t0\r\n"}) {
    SCOPED_TRACE(text.toStdString());
    FMemos.clear();
    Start(text);
    // Lets any queued memo arrive before the check that there is none.
    QCoreApplication::processEvents();
    EXPECT_EQ(FResponder->PortText(), "0");
    EXPECT_EQ(FResponder->ServerPort(), 0);
    EXPECT_TRUE(FMemos.isEmpty()) << FMemos.join('\n').toStdString();
  }
}

TEST_F(WatchdogResponderTest, ListensOnTrimmedPort) {
  const QString port = FreePortText();
  // Blanks around a valid port are trimmed, and PortText and the listen memo both show the bare
  // number.
  Start("  " + port + " ");
  EXPECT_EQ(FResponder->PortText(), port);
  EXPECT_EQ(FResponder->ServerPort(), port.toUShort());
  EXPECT_EQ(FMemos, QStringList{"Listen on Port " + port + "."});
  auto client = Connect();
  EXPECT_EQ(FResponder->ClientCount(), 1);
}

TEST_F(WatchdogResponderTest, InvalidPortTextIsReportedWithoutService) {
  // Letters, empty text, out of range, a sign, trailing junk, an inner blank and numbers too long
  // even for 32 bits all fail. They all fail with the same fixed memo.
  for (const QString text :
       {"abc", "", "65536", "-1", "+80", "80x", "1 2", "123456", "99999999999"}) {
    SCOPED_TRACE(text.toStdString());
    FMemos.clear();
    Start(text);
    EXPECT_EQ(FResponder->ServerPort(), 0);
    EXPECT_EQ(FMemos, QStringList{"Error starting listening port (Invalid port number)"});
  }
}

TEST_F(WatchdogResponderTest, PortInUseIsReportedWithoutService) {
  QTcpServer blocker;
  // Port 0 lets the system choose, and the blocker keeps that port taken so the responder's listen
  // fails.
  ASSERT_TRUE(blocker.listen(QHostAddress::LocalHost, 0));
  Start(QString::number(blocker.serverPort()));
  EXPECT_EQ(FResponder->ServerPort(), 0);
  ASSERT_EQ(FMemos.size(), 1);
  const QString memo = FMemos.first();
  EXPECT_TRUE(memo.startsWith("Error starting listening port (")) << memo.toStdString();
  EXPECT_TRUE(memo.endsWith(")")) << memo.toStdString();
  // The reason comes from the system, so only its shape is checked: prefix, closing parenthesis
  // and non-empty text.
  EXPECT_GT(memo.size(), QString("Error starting listening port ()").size());
}

// What a client sends, in separate writes, and how many lines and answers that should give.
struct TStreamCase {
  const char* Name;
  QList<QByteArray> Writes;
  // Ping memos expected, one per complete line whatever its content.
  int Lines;
  // Lines that matched the ping word and got a reply.
  int Replies;
};

std::vector<TStreamCase> StreamCases() {
  // Matching ignores case and trims blanks, tabs and control bytes such as 0, 1 and 0x1f, but not
  // DEL, a 0xa0 byte or punctuation. Bytes() keeps the embedded NUL that a plain literal would cut
  // off. Only CR LF ends a line. kLimit - 7 spaces plus the seven letters make exactly kLimit
  // bytes, which are still kept and answered. A kLimit-byte line cut between CR and LF is not
  // counted as overlong.
  return {
      {"PingWord", {"korvana\r\n"}, 1, 1},
      {"CapitalsBlanksAndTab", {"  KORVANA\t\r\n"}, 1, 1},
      {"ControlCharactersTrimmed", {Bytes("\0\x01korvana\x1f\r\n"sv)}, 1, 1},
      {"TrailingPunctuation", {"korvana!\r\n"}, 1, 0},
      {"EmptyLine", {"\r\n"}, 1, 0},
      {"DelIsNotTrimmed", {"korvana\x7f\r\n"}, 1, 0},
      {"NoBreakSpaceIsNotTrimmed", {"\xa0korvana\r\n"}, 1, 0},
      {"BareLfIsNoLineEnd", {"korvana\nkorvana\r\n"}, 1, 0},
      {"TwoLinesInOnePacket", {"korvana\r\nKorvana\r\n"}, 2, 2},
      {"LineSplitOverTwoWrites", {"korv", "ana\r\n"}, 1, 1},
      {"LineEndSplitBetweenCrAndLf", {"korvana\r", "\n"}, 1, 1},
      {"LineAtLimitIsKept", {QByteArray(kLimit, 'k') + "\r\n"}, 1, 0},
      {"PingPaddedToTheLimit", {QByteArray(kLimit - 7, ' ') + "korvana\r\n"}, 1, 1},
      {"PingPaddedJustUnderTheLimit", {QByteArray(kLimit - 8, ' ') + "korvana\r\n"}, 1, 1},
      {"LineAtLimitWithItsEndSplit", {QByteArray(kLimit, 'k') + "\r", "\nkorvana\r\n"}, 2, 1},
  };
}

void PrintTo(const TStreamCase& c, std::ostream* os) {
  *os << c.Name;
}

class WatchdogStreamTest : public WatchdogResponderTest,
                           public ::testing::WithParamInterface<TStreamCase> {};

TEST_P(WatchdogStreamTest, AnswersEachCompleteLine) {
  const TStreamCase& c = GetParam();
  StartOnFreePort();
  auto client = Connect();
  const QString peer = Peer(*client);
  // Each write is taken in before the next goes out, so the splits reach the responder separately.
  for (const QByteArray& bytes : c.Writes) Send(*client, bytes);
  // A last ping marks the end: once it is answered, everything before it was handled.
  Send(*client, kPing);
  QByteArray received;
  // The memos are connect, c.Lines and the final ping, that is c.Lines + 2. The bytes are one
  // 6-byte reply per match plus the final one: TwoLinesInOnePacket waits for 4 memos and 18 bytes.
  ASSERT_TRUE(WaitForAnswers(*client, received, c.Lines + 2, kReply.size() * (c.Replies + 1)));

  EXPECT_EQ(received, kReply.repeated(c.Replies + 1));
  QStringList expected{"Watchdog Ping Connect from " + peer};
  for (int i = 0; i < c.Lines + 1; ++i) expected << "Watchdog Ping from " + peer;
  EXPECT_EQ(FMemos, expected);
  // No case here drops the client.
  EXPECT_EQ(client->state(), QAbstractSocket::ConnectedState);
}

INSTANTIATE_TEST_SUITE_P(Lines, WatchdogStreamTest, ::testing::ValuesIn(StreamCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

// What a client sends before it closes, and how many lines the responder should see.
struct TCloseCase {
  const char* Name;
  QByteArray Bytes;
  int Lines;
};

void PrintTo(const TCloseCase& c, std::ostream* os) {
  *os << c.Name;
}

class WatchdogCloseTest : public WatchdogResponderTest,
                          public ::testing::WithParamInterface<TCloseCase> {};

TEST_P(WatchdogCloseTest, HandlesUnfinishedLineBeforeDisconnect) {
  const TCloseCase& c = GetParam();
  StartOnFreePort();
  auto client = Connect();
  const QString peer = Peer(*client);
  // disconnectFromHost first sends what is still pending, so the bytes reach the responder just
  // before the close.
  client->write(c.Bytes);
  client->disconnectFromHost();
  ASSERT_TRUE(WaitForMemo("Watchdog Ping Disconnect " + peer));

  QStringList expected{"Watchdog Ping Connect from " + peer};
  for (int i = 0; i < c.Lines; ++i) expected << "Watchdog Ping from " + peer;
  expected << "Watchdog Ping Disconnect " + peer;
  EXPECT_EQ(FMemos, expected);
  EXPECT_EQ(FResponder->ClientCount(), 0);
}

// A trailing line with no CR LF still counts on close, whether or not it is a ping. The 70000-byte
// tail gives no memo at all.
INSTANTIATE_TEST_SUITE_P(Lines, WatchdogCloseTest,
                         ::testing::Values(TCloseCase{"UnterminatedPing", "korvana", 1},
                                           TCloseCase{"CompleteThenUnterminated", "korvana\r\nkorv",
                                                      2},
                                           TCloseCase{"NothingPending", "korvana\r\n", 1},
                                           TCloseCase{"NothingSent", "", 0},
                                           TCloseCase{"OverLongTail", QByteArray(70000, 'x'), 0}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A watchdog that stops sending right after its lines still gets every answer.
struct THalfCloseCase {
  const char* Name;
  QByteArray Bytes;
  int Lines;
  int Replies;
};

void PrintTo(const THalfCloseCase& c, std::ostream* os) {
  *os << c.Name;
}

class WatchdogHalfCloseTest : public WatchdogResponderTest,
                              public ::testing::WithParamInterface<THalfCloseCase> {};

TEST_P(WatchdogHalfCloseTest, AnswersLinesSentBeforeTheSendingSideCloses) {
  const THalfCloseCase& c = GetParam();
  StartOnFreePort();
  TRawClient client(FResponder->ServerPort());
  ASSERT_TRUE(client.Connected());
  const QString peer = "127.0.0.1:" + QString::number(client.LocalPort());
  ASSERT_TRUE(WaitForMemo("Watchdog Ping Connect from " + peer));

  ASSERT_TRUE(client.Send(c.Bytes));
  // Only the sending side closes, so the client can still read every answer.
  ASSERT_TRUE(client.ShutdownWrite());
  QByteArray received;
  // The responder is expected to end the connection after answering, and that is what ends the
  // read.
  ASSERT_TRUE(client.ReadUntilClosed(received, kWaitMs));
  EXPECT_EQ(received, kReply.repeated(c.Replies));
  ASSERT_TRUE(WaitForMemo("Watchdog Ping Disconnect " + peer));
  // hello makes a memo but no reply, which is why Lines and Replies differ.
  EXPECT_EQ(FMemos.count("Watchdog Ping from " + peer), c.Lines);
}

INSTANTIATE_TEST_SUITE_P(Lines, WatchdogHalfCloseTest,
                         ::testing::Values(THalfCloseCase{"Ping", "korvana\r\n", 1, 1},
                                           THalfCloseCase{"PingsAroundOtherLine",
                                                          "korvana\r\nhello\r\nKORVANA\r\n", 3, 2},
                                           THalfCloseCase{"OtherLine", "hello\r\n", 1, 0}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(WatchdogResponderTest, ServesSeveralClientsIndependently) {
  StartOnFreePort();
  auto first = Connect();
  auto second = Connect();
  EXPECT_EQ(FResponder->ClientCount(), 2);

  // The first client's half line must not mix with the second client's data.
  Send(*first, "korv");
  Send(*second, "KORVANA\r\n");
  QByteArray secondReceived;
  // Three memos: two connects and the second client's ping. The first client's half line gives
  // none.
  ASSERT_TRUE(WaitForAnswers(*second, secondReceived, 3, kReply.size()));
  EXPECT_EQ(secondReceived, kReply);
  EXPECT_EQ(FMemos.last(), "Watchdog Ping from " + Peer(*second));

  Send(*first, "ana\r\n");
  QByteArray firstReceived;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        firstReceived += first->readAll();
        // FSentBytes counts bytes to both clients, so the first client's total is checked against
        // it together with the second's.
        return FMemos.size() >= 4 && Flushed() &&
               firstReceived.size() + secondReceived.size() >= FSentBytes;
      },
      kWaitMs));
  EXPECT_EQ(firstReceived, kReply);
  EXPECT_EQ(FMemos.last(), "Watchdog Ping from " + Peer(*first));
  // Four memos in all: two connects and one ping each.
  EXPECT_EQ(FMemos.size(), 4);
}

TEST_F(WatchdogResponderTest, FreesSocketAfterDisconnect) {
  StartOnFreePort();
  auto client = Connect();
  const QString peer = Peer(*client);
  ASSERT_EQ(ServerSideSockets().size(), 1);
  // QPointer turns null once the server-side socket is deleted.
  const QPointer<QTcpSocket> serverSide = ServerSideSockets().first();

  client->disconnectFromHost();
  ASSERT_TRUE(WaitForMemo("Watchdog Ping Disconnect " + peer));
  EXPECT_EQ(FResponder->ClientCount(), 0);
  // The socket is deleted later than the disconnect memo, so the test waits for it.
  EXPECT_TRUE(QTest::qWaitFor([&] { return serverSide.isNull(); }, kWaitMs));

  // A new client is served after the old one left.
  auto next = Connect();
  Send(*next, kPing);
  QByteArray received;
  ASSERT_TRUE(ReadAtLeast(*next, received, kReply.size()));
  EXPECT_EQ(received, kReply);
}

TEST_F(WatchdogResponderTest, ClientLeavingAfterCloseIsSafe) {
  StartOnFreePort();
  auto client = Connect();
  const QString peer = Peer(*client);
  const QPointer<QTcpSocket> serverSide = ServerSideSockets().value(0);
  ASSERT_FALSE(serverSide.isNull());

  // Close stops listening and no longer counts clients, yet the connected socket stays open and
  // keeps being answered.
  FResponder->Close();
  EXPECT_EQ(FResponder->ServerPort(), 0);
  EXPECT_EQ(FResponder->ClientCount(), 0);

  // Shutting down leaves connected clients open.
  Send(*client, kPing);
  QByteArray received;
  ASSERT_TRUE(ReadAtLeast(*client, received, kReply.size()));
  EXPECT_EQ(received, kReply);

  client->disconnectFromHost();
  ASSERT_TRUE(WaitForMemo("Watchdog Ping Disconnect " + peer));
  // Even with posted and deferred deletions flushed, the socket remains after its client left. It
  // goes only with the responder.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(serverSide.isNull());
  FResponder.reset();
  EXPECT_TRUE(serverSide.isNull());
}

TEST_F(WatchdogResponderTest, DestroyingWithClientConnectedClosesIt) {
  StartOnFreePort();
  auto client = Connect();
  // Destroying the responder closes its client sockets, which the peer sees as unconnected.
  FResponder.reset();
  EXPECT_TRUE(QTest::qWaitFor([&] { return client->state() == QAbstractSocket::UnconnectedState; },
                              kWaitMs));
}

}  // namespace
}  // namespace korvana::test
