// The limits that keep a flood of watchdog clients from using up the process's files.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <vector>

#include "watchdog/raw_client.h"
#include "watchdog/watchdog_fixture.h"

namespace korvana::test {
namespace {

// The longest line the responder keeps; each drop case goes one byte past it.
constexpr qsizetype kLimit = TWatchdogResponder::kLineLimitBytes;

bool WaitUntilClosed(QTcpSocket& client) {
  return QTest::qWaitFor([&] { return client.state() == QAbstractSocket::UnconnectedState; },
                         kWaitMs);
}

TEST_F(WatchdogResponderTest, RefusesClientsBeyondTheLimitAndReusesAFreedPlace) {
  StartOnFreePort();
  std::vector<std::unique_ptr<QTcpSocket>> clients;
  // Connect waits for each connect memo, so the count is exact before the extra client tries.
  for (int i = 0; i < TWatchdogResponder::kMaxClients; ++i) clients.push_back(Connect());
  ASSERT_EQ(FResponder->ClientCount(), TWatchdogResponder::kMaxClients);

  // The system accepts the extra connection, but the responder closes it at once. Its disconnected
  // signal fires once and the count stays at the limit.
  QTcpSocket refused;
  QSignalSpy closed(&refused, &QTcpSocket::disconnected);
  refused.connectToHost(QHostAddress::LocalHost, FResponder->ServerPort());
  ASSERT_TRUE(QTest::qWaitFor([&] { return closed.count() == 1; }, kWaitMs));
  EXPECT_EQ(FResponder->ClientCount(), TWatchdogResponder::kMaxClients);

  // Refusing the extra client must not disturb any client already admitted.
  for (auto& client : clients) {
    Send(*client, kPing);
    QByteArray received;
    ASSERT_TRUE(ReadAtLeast(*client, received, kReply.size()));
    EXPECT_EQ(received, kReply);
  }

  const QString leaving = Peer(*clients.front());
  // Once the leaving client's disconnect memo is seen its place is free. A new client is accepted
  // and answered, and the count is back at the limit.
  clients.front()->disconnectFromHost();
  ASSERT_TRUE(WaitForMemo("Watchdog Ping Disconnect " + leaving));
  auto next = Connect();
  EXPECT_EQ(next->state(), QAbstractSocket::ConnectedState);
  Send(*next, kPing);
  QByteArray received;
  ASSERT_TRUE(ReadAtLeast(*next, received, kReply.size()));
  EXPECT_EQ(received, kReply);
  EXPECT_EQ(FResponder->ClientCount(), TWatchdogResponder::kMaxClients);
}

TEST_F(WatchdogResponderTest, ClosesAClientSilentForFiveMinutes) {
  qint64 nowMs = 0;
  StartOnFreePort();
  // From here on the responder reads its time from nowMs, which the test moves by hand.
  FResponder->SetIdleClock([&] { return nowMs; }, 1);
  auto silent = Connect();
  auto talking = Connect();
  const QString silentPeer = Peer(*silent);
  const auto ping = [&](QTcpSocket& client) {
    Send(client, kPing);
    QByteArray received;
    return ReadAtLeast(client, received, kReply.size()) && received == kReply;
  };

  // The talking client pings a minute before the timeout, so its idle time restarts there. The
  // silent client has been idle since 0.
  nowMs = TWatchdogResponder::kIdleTimeoutMs - 60000;
  EXPECT_TRUE(ping(*talking));
  nowMs = TWatchdogResponder::kIdleTimeoutMs - 1;
  QTest::qWait(20);
  EXPECT_EQ(silent->state(), QAbstractSocket::ConnectedState);

  // Exactly kIdleTimeoutMs of silence is enough to close, so the limit is reached at equality.
  // Only the silent client goes.
  nowMs = TWatchdogResponder::kIdleTimeoutMs;
  ASSERT_TRUE(WaitUntilClosed(*silent));
  EXPECT_TRUE(FMemos.contains("Watchdog Ping Disconnect " + silentPeer));
  EXPECT_EQ(FResponder->ClientCount(), 1);
  EXPECT_TRUE(ping(*talking));

  // Any bytes count as a sign of life, not only whole lines.
  nowMs += TWatchdogResponder::kIdleTimeoutMs - 1;
  // The half line arrives at 2 * kIdleTimeoutMs - 1, and from then on the talking client says
  // nothing.
  Send(*talking, "korv");
  nowMs += TWatchdogResponder::kIdleTimeoutMs - 1;
  QTest::qWait(20);
  EXPECT_EQ(talking->state(), QAbstractSocket::ConnectedState);
  // Its silence is now exactly kIdleTimeoutMs: two steps of kIdleTimeoutMs - 1 and one of 1 since
  // the bytes at the first step.
  nowMs += 1;
  EXPECT_TRUE(WaitUntilClosed(*talking));
}

// What a client sends in separate writes before its line grows too long, and how many lines
// the responder handles before it drops the client.
struct TDropCase {
  const char* Name;
  // Sent back to back without waiting, so they may reach the responder in one read or several.
  QList<QByteArray> Writes;
  // The ping memos expected before the drop, one per line the responder handled.
  int Lines;
};

void PrintTo(const TDropCase& c, std::ostream* os) {
  *os << c.Name;
}

class WatchdogDropTest : public WatchdogResponderTest,
                         public ::testing::WithParamInterface<TDropCase> {};

TEST_P(WatchdogDropTest, DropsAClientWhoseLinePassesTheLimit) {
  const TDropCase& c = GetParam();
  StartOnFreePort();
  auto client = Connect();
  const QString peer = Peer(*client);
  for (const QByteArray& bytes : c.Writes) client->write(bytes);
  ASSERT_TRUE(WaitUntilClosed(*client));
  ASSERT_TRUE(WaitForMemo("Watchdog Ping Disconnect " + peer));

  // Memos must be exactly connect, one per handled line, then disconnect, in that order.
  QStringList expected{"Watchdog Ping Connect from " + peer};
  for (int i = 0; i < c.Lines; ++i) expected << "Watchdog Ping from " + peer;
  expected << "Watchdog Ping Disconnect " + peer;
  EXPECT_EQ(FMemos, expected);
  EXPECT_EQ(FResponder->ClientCount(), 0);
}

// LineOverSeveralWrites passes the limit only with its second write: kLimit - 1 plus 2 bytes.
// TerminatedLine shows a line end does not save a line already over the limit. LineAfterAPing
// answers the ping and drops the client on the long line, so the ping after it is never handled. A
// lone LF ends no line, so kLimit + 1 of them make one overlong line.
INSTANTIATE_TEST_SUITE_P(
    Lines, WatchdogDropTest,
    ::testing::Values(
        TDropCase{"UnterminatedLine", {QByteArray(kLimit + 1, 'k')}, 0},
        TDropCase{"TerminatedLine", {QByteArray(kLimit + 1, 'k') + "\r\n"}, 0},
        TDropCase{"LineOverSeveralWrites", {QByteArray(kLimit - 1, 'k'), "kk"}, 0},
        TDropCase{"LineAfterAPing", {kPing + QByteArray(kLimit + 1, 'x') + "\r\nkorvana\r\n"}, 1},
        TDropCase{"BareLfsCountTowardsTheLine", {QByteArray(kLimit + 1, '\n')}, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

// Qt's warnings while it lives; Qt says "device not open" for a write to a closed connection.
class TQtWarnings {
 public:
  // The handler it replaced is put back when the object dies.
  TQtWarnings() { FPrevious = qInstallMessageHandler(&TQtWarnings::Collect); }
  ~TQtWarnings() { qInstallMessageHandler(FPrevious); }
  static QStringList& Lines() {
    // A function-local static, so lines gather from every instance and nothing ever clears them.
    static QStringList lines;
    return lines;
  }

 private:
  // Takes every message type, not only warnings, and does not pass any on to the previous handler.
  static void Collect(QtMsgType, const QMessageLogContext&, const QString& text) {
    Lines() << text;
  }
  QtMessageHandler FPrevious = nullptr;
};

// True when one ping gets exactly one reply and nothing more.
bool Pings(QTcpSocket& client) {
  Send(client, kPing);
  QByteArray received;
  return ReadAtLeast(client, received, kReply.size()) && received == kReply;
}

// A client that asks for the status and never reads: its answers pile up only to a bound, then
// it is dropped, and another client is answered all along.
TEST_F(WatchdogResponderTest, AClientThatNeverReadsIsDroppedWhileOthersAreAnswered) {
  StartOnFreePort();
  // Each status answer is 1000 bytes, so answers far outgrow the requests.
  FResponder->SetStatusProvider([] { return QByteArray(1000, 's'); });
  // A 4096-byte receive buffer fills fast, so answers back up on the responder's side.
  TRawClient greedy(FResponder->ServerPort(), 4096);
  ASSERT_TRUE(greedy.Connected());
  const QString peer = "127.0.0.1:" + QString::number(greedy.LocalPort());
  ASSERT_TRUE(WaitForMemo("Watchdog Ping Connect from " + peer));
  auto other = Connect();
  const QString dropped = "Watchdog client " + peer + " dropped: it does not read its answers";

  // Each round asks for 256 answers, about 256000 bytes. SendSome never blocks, and the loop stops
  // when the connection is gone.
  const QByteArray requests = QByteArray("status\r\n").repeated(256);
  // At most 2000 rounds, ending early once the drop memo appears.
  for (int round = 0; round < 2000 && !FMemos.contains(dropped); ++round) {
    if (!greedy.SendSome(requests)) break;
    QCoreApplication::processEvents();
    // Every twentieth round the other client must still be answered while the greedy one piles up.
    if (round % 20 == 0) ASSERT_TRUE(Pings(*other)) << "round " << round;
  }
  ASSERT_TRUE(WaitForMemo(dropped));
  ASSERT_TRUE(WaitForMemo("Watchdog Ping Disconnect " + peer));
  // Only the other client remains counted.
  EXPECT_EQ(FResponder->ClientCount(), 1);
  EXPECT_TRUE(Pings(*other));
}

// A client that leaves with many lines unanswered: they are handled, but nothing is written to
// its closed connection.
TEST_F(WatchdogResponderTest, NothingIsWrittenToAConnectionThatClosed) {
  StartOnFreePort();
  // From here on Qt's messages are collected, so a write to a closed socket would show as "not
  // open".
  TQtWarnings warnings;
  auto other = Connect();
  for (int i = 0; i < 5; ++i) {
    TRawClient leaving(FResponder->ServerPort());
    ASSERT_TRUE(leaving.Connected());
    const QString peer = "127.0.0.1:" + QString::number(leaving.LocalPort());
    // 3000 pings of 9 bytes, 27000 in all, go in one blocking send followed by an immediate close.
    // The responder therefore handles most lines after its peer is gone.
    ASSERT_TRUE(leaving.Send(kPing.repeated(3000)));
    leaving.Close();
    ASSERT_TRUE(WaitForMemo("Watchdog Ping Disconnect " + peer));
  }
  EXPECT_TRUE(Pings(*other));
  // On failure the number of collected lines is printed.
  EXPECT_FALSE(warnings.Lines().join('\n').contains("not open")) << warnings.Lines().size();
}

}  // namespace
}  // namespace korvana::test
