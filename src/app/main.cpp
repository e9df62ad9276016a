// Korvana: unattended video surveillance of rooms.
#include <QApplication>
#include <QPainter>
#include <QSplashScreen>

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
    // Created before the master window so that a signal during the start-up wait is honoured.
    korvana::TTerminationSignals terminationSignals([] { korvana::TerminateApplication(); });
    korvana::TfrmMaster master(options);
    master.show();
    splash.finish(&master);
    if (!korvana::ApplicationTerminated()) result = app.exec();
  }
  return result;
}
