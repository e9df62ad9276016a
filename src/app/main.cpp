// Korvana: unattended video surveillance of rooms.
#include <QApplication>
#include <QPainter>
#include <QSplashScreen>
#include <cstdio>

#include "app/korvana_home.h"
#include "app/master_window.h"
#include "app/message_waits.h"
#include "app/unix_signals.h"
#include "ui/app_style.h"

namespace {

QPixmap SplashPicture() {
  QPixmap picture(360, 150);
  picture.fill(QColor(0x3B, 0x6E, 0xA5));
  QPainter painter(&picture);
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setPixelSize(36);
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(picture.rect(), Qt::AlignCenter, "Korvana");
  return picture;
}

// An unattended start has nobody at the screen: a start without the single-instance lock, or
// one that gave up waiting for it, says so on standard error.
void ReportInstanceStart(const korvana::TfrmMaster& master,
                         const korvana::TMasterOptions& options) {
  if (master.InstanceStart() == korvana::TAcquireResult::GaveUp) {
    std::fprintf(stderr,
                 "Korvana is already running: the lock %s stayed held by another instance for "
                 "%d attempts, so this instance ends.\n",
                 qUtf8Printable(options.LockPath), options.Timings.Attempts);
  } else if (master.InstanceStart() == korvana::TAcquireResult::Unlocked) {
    std::fprintf(stderr,
                 "Korvana: the lock %s cannot be used (%s); running without the "
                 "single-instance check.\n",
                 qUtf8Printable(options.LockPath), qUtf8Printable(master.InstanceLockError()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // The name only: a display name would be appended to every title the window manager shows.
  QApplication::setApplicationName("Korvana");
  QApplication::setOrganizationName("Korvana");
  QApplication::setQuitOnLastWindowClosed(false);  // only the master window ends the program
  korvana::ApplyApplicationStyle(app);

  QSplashScreen splash(SplashPicture());
  splash.show();

  int result = 0;
  {
    korvana::TMasterOptions options;
    options.HomeFolder = korvana::KorvanaHome();
    options.Timings = korvana::AcquireTimingsFromEnvironment();
    // Created before the master window so that a signal during the start-up wait is honoured.
    korvana::TTerminationSignals terminationSignals([] { korvana::TerminateApplication(); });
    korvana::TfrmMaster master(options);
    ReportInstanceStart(master, options);
    master.show();
    splash.finish(&master);
    if (!korvana::ApplicationTerminated()) result = app.exec();
    // Whoever started this instance learns that it never ran.
    if (master.InstanceStart() == korvana::TAcquireResult::GaveUp) result = 1;
  }
  return result;
}
