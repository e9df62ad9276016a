#pragma once
// Waits that keep the user interface alive: they run the event loop until a handle is
// signalled, and end early once the application has been told to terminate.

#include <QObject>
#include <atomic>

namespace korvana {

// A manual-reset event that wakes a WaitWithMessages on the main thread; Set() may be called
// from any thread.
class TWaitHandle : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  void Set();
  bool IsSet() const { return FSet.load(); }

 signals:
  void Signalled();

 private:
  std::atomic<bool> FSet{false};
};

// Returns true unless the application has been told to terminate.
bool WaitWithMessages(TWaitHandle& handle);
bool SleepWithMessages(int milliseconds);

// The application's "told to terminate" state: ends every wait above and the event loop.
void TerminateApplication();
bool ApplicationTerminated();
void ResetApplicationTerminated();  // for a fresh start within one process (tests)

}  // namespace korvana
