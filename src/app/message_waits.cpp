#include "message_waits.h"

#include <QApplication>
#include <QCoreApplication>
#include <QWidget>
#include <QEventLoop>
#include <QTimer>

namespace korvana {
namespace {

class TTermination : public QObject {
  Q_OBJECT
 public:
  bool Terminated = false;  // main thread only
 signals:
  void Terminating();
};

TTermination& Termination() {
  static TTermination termination;
  return termination;
}

}  // namespace

void TWaitHandle::Set() {
  FSet = true;
  emit Signalled();
}

bool WaitWithMessages(TWaitHandle& handle) {
  QCoreApplication::processEvents();
  while (!handle.IsSet() && !ApplicationTerminated()) {
    QEventLoop loop;
    QObject::connect(&handle, &TWaitHandle::Signalled, &loop, &QEventLoop::quit,
                     Qt::QueuedConnection);
    QObject::connect(&Termination(), &TTermination::Terminating, &loop, &QEventLoop::quit);
    // Checked again after connecting, so a Set() from another thread cannot slip between.
    if (handle.IsSet() || ApplicationTerminated()) break;
    loop.exec();
  }
  return !ApplicationTerminated();
}

bool SleepWithMessages(int milliseconds) {
  TWaitHandle timer;
  QTimer::singleShot(milliseconds, &timer, [&timer] { timer.Set(); });
  return WaitWithMessages(timer);
}

void TerminateApplication() {
  Termination().Terminated = true;
  emit Termination().Terminating();
  // An open message box would otherwise keep its own loop (and the program) alive.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->isModal() && window->isVisible()) window->close();
  }
  QCoreApplication::quit();
}

bool ApplicationTerminated() { return Termination().Terminated; }

void ResetApplicationTerminated() { Termination().Terminated = false; }

}  // namespace korvana

#include "message_waits.moc"
