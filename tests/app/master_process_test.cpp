#include <gtest/gtest.h>
#include <signal.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringDecoder>
#include <QTest>

#include "app/instance_lock.h"
#include "support/temp_home.h"

namespace korvana {
namespace {

using test::TTempHome;

QString LogText(const TTempHome& home) {
  QStringDecoder decode(QStringDecoder::Utf16LE);
  return decode(home.Read("log.txt"));
}

// Korvana started in its own home, on the offscreen platform.
void StartKorvana(QProcess& korvana, const TTempHome& home) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("KORVANA_HOME", home.Path());
  env.insert("XDG_RUNTIME_DIR", home.Path());
  env.insert("QT_QPA_PLATFORM", "offscreen");
  korvana.setProcessEnvironment(env);
  korvana.start(KORVANA_EXECUTABLE, {});
  ASSERT_TRUE(korvana.waitForStarted(5000));
}

TEST(KorvanaProcess, TermSignalClosesLikeTheMasterWindow) {
  TTempHome home;
  home.Write("settings.xml", "<settings><main><logging>True</logging></main></settings>");
  QProcess korvana;
  ASSERT_NO_FATAL_FAILURE(StartKorvana(korvana, home));
  ASSERT_TRUE(QTest::qWaitFor([&] { return LogText(home).contains("Program startet"); }, 20000));
  QElapsedTimer stopping;
  stopping.start();
  ::kill(pid_t(korvana.processId()), SIGTERM);
  ASSERT_TRUE(korvana.waitForFinished(10000));
  std::cout << "[ figures  ] closed " << stopping.elapsed() << " ms after SIGTERM\n";
  EXPECT_EQ(korvana.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(korvana.exitCode(), 0);
  const QStringList lines = LogText(home).split("\r\n", Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines.last().endsWith(" - Program closed")) << lines.last().toStdString();
  TInstanceLock lock(home.File("KorvanaAreWatching"));
  EXPECT_TRUE(lock.TryAcquire());
}

TEST(KorvanaProcess, TermSignalAlsoClosesAnOpenMessageBox) {
  TTempHome home;  // no settings.xml: "Error loading settings" waits for its OK
  QProcess korvana;
  ASSERT_NO_FATAL_FAILURE(StartKorvana(korvana, home));
  // The box opens after the start-up wait; a signal then must still end the program.
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(home.File("KorvanaAreWatching")); }, 20000));
  QTest::qWait(3000);
  ::kill(pid_t(korvana.processId()), SIGTERM);
  ASSERT_TRUE(korvana.waitForFinished(10000));
  EXPECT_EQ(korvana.exitCode(), 0);
}

}  // namespace
}  // namespace korvana
