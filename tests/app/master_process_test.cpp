#include <gtest/gtest.h>
#include <signal.h>

#include <QElapsedTimer>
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

TEST(KorvanaProcess, TermSignalClosesLikeTheMasterWindow) {
  TTempHome home;
  home.Write("settings.xml", "<settings><main><logging>True</logging></main></settings>");
  QProcess korvana;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("KORVANA_HOME", home.Path());
  env.insert("XDG_RUNTIME_DIR", home.Path());
  env.insert("QT_QPA_PLATFORM", "offscreen");
  korvana.setProcessEnvironment(env);
  korvana.start(KORVANA_EXECUTABLE, {});
  ASSERT_TRUE(korvana.waitForStarted(5000));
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

}  // namespace
}  // namespace korvana
