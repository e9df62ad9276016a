#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTest>
#include <map>

#include "app/instance_lock.h"
#include "support/temp_home.h"

namespace korvana {
namespace {

using test::TTempHome;

QString LogText(const TTempHome& home) {
  QStringDecoder decode(QStringDecoder::Utf16LE);
  return decode(home.Read("log.txt"));
}

// Korvana started in its own home, on the offscreen platform; extra adds or replaces variables.
void StartKorvana(QProcess& korvana, const TTempHome& home,
                  const std::map<QString, QString>& extra = {}) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("KORVANA_HOME", home.Path());
  env.insert("XDG_RUNTIME_DIR", home.Path());
  env.insert("QT_QPA_PLATFORM", "offscreen");
  for (const auto& [name, value] : extra) env.insert(name, value);
  korvana.setProcessEnvironment(env);
  korvana.start(KORVANA_EXECUTABLE, {});
  ASSERT_TRUE(korvana.waitForStarted(5000));
}

// An X server of its own for a test; Display() is empty when Xvfb cannot be started here.
class TVirtualDisplay {
 public:
  TVirtualDisplay() {
    FServer.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"});
    if (!FServer.waitForStarted(5000) ||
        !QTest::qWaitFor([&] { return FServer.canReadLine(); }, 10000)) {
      return;
    }
    const QByteArray number = FServer.readLine().trimmed();
    if (!number.isEmpty()) FDisplay = ":" + QString::fromLatin1(number);
  }
  ~TVirtualDisplay() {
    FServer.terminate();
    FServer.waitForFinished(5000);
  }
  QString Display() const { return FDisplay; }

 private:
  QProcess FServer;
  QString FDisplay;
};

QString RunTool(const QString& program, const QStringList& arguments) {
  QProcess tool;
  tool.start(program, arguments);
  if (!tool.waitForFinished(5000)) return {};
  return QString::fromUtf8(tool.readAllStandardOutput());
}

// The top-level windows of the display, by the window id xwininfo gives, with their WM_NAME.
std::map<QString, QString> NamedWindows(const QString& display) {
  std::map<QString, QString> windows;
  static const QRegularExpression kLine(R"re(^\s*(0x[0-9a-f]+) "(.*)": \()re");
  const QString tree = RunTool("xwininfo", {"-display", display, "-root", "-tree"});
  for (const QString& line : tree.split('\n')) {
    const QRegularExpressionMatch match = kLine.match(line);
    if (match.hasMatch()) windows[match.captured(1)] = match.captured(2);
  }
  return windows;
}

// The title properties a window manager reads (ICCCM and EWMH), as xprop prints them.
QStringList TitleProperties(const QString& display, const QString& window) {
  return RunTool("xprop", {"-display", display, "-id", window, "WM_NAME", "_NET_WM_NAME"})
      .split('\n', Qt::SkipEmptyParts);
}

TEST(KorvanaProcess, TheWindowManagerReadsTheExactWindowTitles) {
  if (QStandardPaths::findExecutable("xwininfo").isEmpty() ||
      QStandardPaths::findExecutable("xprop").isEmpty()) {
    GTEST_SKIP() << "xwininfo and xprop are not installed";
  }
  TVirtualDisplay x;
  if (x.Display().isEmpty()) GTEST_SKIP() << "Xvfb cannot be started here";
  TTempHome home;
  home.Write("settings.xml", "<settings><main><camcount>1</camcount></main></settings>");
  QProcess korvana;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("KORVANA_HOME", home.Path());
  env.insert("XDG_RUNTIME_DIR", home.Path());
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.insert("DISPLAY", x.Display());
  env.remove("KORVANA_TEST_DEVICES");
  korvana.setProcessEnvironment(env);
  korvana.start(KORVANA_EXECUTABLE, {});
  ASSERT_TRUE(korvana.waitForStarted(5000));

  const QStringList titles{"Master component", "Camera 0"};
  std::map<QString, QString> ours;  // window id -> the title it was found by
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        ours.clear();
        for (const auto& [window, name] : NamedWindows(x.Display())) {
          for (const QString& title : titles) {
            if (name.startsWith(title)) ours[window] = title;
          }
        }
        return ours.size() == size_t(titles.size());
      },
      20000));
  for (const auto& [window, title] : ours) {
    const QStringList properties = TitleProperties(x.Display(), window);
    ASSERT_EQ(properties.size(), 2) << properties.join('|').toStdString();
    for (const QString& property : properties) {
      EXPECT_TRUE(property.endsWith(" = \"" + title + "\"")) << property.toStdString();
    }
  }
  ::kill(pid_t(korvana.processId()), SIGTERM);
  ASSERT_TRUE(korvana.waitForFinished(10000));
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

// The lock is held by the test itself, standing for a first instance that never ends.
TEST(KorvanaProcess, ASecondInstanceThatGivesUpSaysWhyAndFails) {
  TTempHome home;
  home.Write("settings.xml", "<settings><main><logging>True</logging></main></settings>");
  TInstanceLock first(home.File("KorvanaAreWatching"));
  ASSERT_TRUE(first.TryAcquire());
  QProcess second;
  ASSERT_NO_FATAL_FAILURE(StartKorvana(second, home, {{"KORVANA_INSTANCE_RETRY_MS", "5"}}));
  ASSERT_TRUE(second.waitForFinished(30000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 1);
  const QString errors = QString::fromUtf8(second.readAllStandardError());
  EXPECT_TRUE(errors.contains("Korvana is already running: the lock " +
                              home.File("KorvanaAreWatching") +
                              " stayed held by another instance for 120 attempts"))
      << errors.toStdString();
  EXPECT_FALSE(QFile::exists(home.File("log.txt")));  // it never read its settings
}

TEST(KorvanaProcess, ALockThatCannotBeUsedIsReportedAndTheProgramRuns) {
  TTempHome home;
  home.Write("settings.xml", "<settings><main><logging>True</logging></main></settings>");
  QProcess korvana;
  // The lock's folder is a file: no lock can be made there.
  ASSERT_NO_FATAL_FAILURE(
      StartKorvana(korvana, home, {{"XDG_RUNTIME_DIR", home.File("settings.xml")}}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return LogText(home).contains("Program startet"); }, 20000));
  ::kill(pid_t(korvana.processId()), SIGTERM);
  ASSERT_TRUE(korvana.waitForFinished(10000));
  EXPECT_EQ(korvana.exitCode(), 0);
  const QString errors = QString::fromUtf8(korvana.readAllStandardError());
  EXPECT_TRUE(errors.contains("Korvana: the lock " + home.File("settings.xml/KorvanaAreWatching") +
                              " cannot be used ("))
      << errors.toStdString();
}

// The processes whose environment names this home: a restarted Korvana is not our child.
std::vector<pid_t> KorvanaProcessesIn(const TTempHome& home) {
  std::vector<pid_t> found;
  const QByteArray marker = "KORVANA_HOME=" + home.Path().toUtf8();
  for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
    bool isPid = false;
    const pid_t pid = pid_t(entry.toInt(&isPid));
    if (!isPid) continue;
    QFile environ("/proc/" + entry + "/environ");
    if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(marker))
      found.push_back(pid);
  }
  return found;
}

// A stop by the scheduler with autorestart: this instance closes, a new one of the same
// executable takes the lock and starts with the settings saved by then.
TEST(KorvanaProcess, AScheduledStopRestartsTheProgram) {
  TTempHome home;
  home.Write("settings.xml", "<settings><main><logging>True</logging><camcount>0</camcount>"
                             "<autostart>True</autostart><autorestart>True</autorestart>"
                             "<autostartstop>True</autostartstop><ontime>12:00</ontime>"
                             "<offtime>12:00</offtime></main></settings>");
  QProcess first;
  ASSERT_NO_FATAL_FAILURE(StartKorvana(first, home));
  // Recording at start, stopped by the first tick outside the (empty) window: a restart.
  ASSERT_TRUE(first.waitForFinished(20000));
  EXPECT_EQ(first.exitCode(), 0);
  // The next instance waits for the lock, then two seconds, before it reads the settings.
  home.Write("settings.xml", "<settings><main><logging>True</logging><camcount>0</camcount>"
                             "</main></settings>");
  const QStringList firstLog = LogText(home).split("\r\n", Qt::SkipEmptyParts);
  ASSERT_FALSE(firstLog.isEmpty());
  EXPECT_TRUE(firstLog.last().endsWith(" - Program closed")) << firstLog.last().toStdString();

  std::vector<pid_t> next;
  ASSERT_TRUE(QTest::qWaitFor([&] { return !(next = KorvanaProcessesIn(home)).empty(); }, 10000));
  // The new instance's log file is a new one.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const QString log = LogText(home);
        return log.contains("Program startet") && !log.contains("Program closed");
      },
      20000))
      << LogText(home).toStdString();
  TInstanceLock lock(home.File("KorvanaAreWatching"));
  EXPECT_FALSE(lock.TryAcquire());  // held by the new instance
  for (pid_t pid : next) ::kill(pid, SIGTERM);
  ASSERT_TRUE(QTest::qWaitFor([&] { return KorvanaProcessesIn(home).empty(); }, 10000));
  EXPECT_TRUE(LogText(home).contains("Program closed"));
}

}  // namespace
}  // namespace korvana
