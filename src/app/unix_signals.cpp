/*
 * Turns SIGTERM and SIGINT into a call on the main thread. The handler only writes one byte into a
 * socket pair, a QSocketNotifier on the other end wakes the event loop, and ReadSignal drains that
 * byte and runs the stored callback. The pair is a single global shared by every instance, and the
 * destructor restores the default actions before closing both ends.
 */
#include "unix_signals.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace korvana {
namespace {

// The handler may only write to a descriptor; the event loop reads the other end.
int gSignalPipe[2] = {-1, -1};

void OnTerminationSignal(int) {
  const char byte = 1;
  // Writing to a descriptor is all the handler does; the result is ignored, and a byte that cannot
  // be written is lost.
  [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[0], &byte, 1);
}

void InstallHandler(int signalNumber, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // SA_RESTART resumes system calls the signal interrupts, instead of failing them with EINTR.
  action.sa_flags = SA_RESTART;
  sigaction(signalNumber, &action, nullptr);
}

}  // namespace

TTerminationSignals::TTerminationSignals(std::function<void()> onSignal, QObject* parent)
    : QObject(parent), FOnSignal(std::move(onSignal)) {
  // When the pair cannot be made, no handler is installed, and both signals keep their default
  // action.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) != 0) return;
  FNotifier = new QSocketNotifier(gSignalPipe[1], QSocketNotifier::Read, this);
  connect(FNotifier, &QSocketNotifier::activated, this, &TTerminationSignals::ReadSignal);
  InstallHandler(SIGTERM, OnTerminationSignal);
  InstallHandler(SIGINT, OnTerminationSignal);
}

TTerminationSignals::~TTerminationSignals() {
  // The defaults go back first, so no handler writes into a descriptor after it has been closed.
  InstallHandler(SIGTERM, SIG_DFL);
  InstallHandler(SIGINT, SIG_DFL);
  for (int& fd : gSignalPipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

void TTerminationSignals::ReadSignal() {
  char byte = 0;
  // Reads one byte per activation; if a second byte is waiting, the notifier fires again.
  [[maybe_unused]] const ssize_t n = ::read(gSignalPipe[1], &byte, 1);
  FOnSignal();
}

}  // namespace korvana
