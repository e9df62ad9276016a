#pragma once
// SIGTERM and SIGINT close Korvana the way closing the master window does, so that a
// service manager can stop it cleanly.

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace korvana {

class TTerminationSignals : public QObject {
  Q_OBJECT
 public:
  // onSignal runs on the main thread, outside the signal handler.
  explicit TTerminationSignals(std::function<void()> onSignal, QObject* parent = nullptr);
  ~TTerminationSignals() override;

 private:
  void ReadSignal();

  std::function<void()> FOnSignal;
  QSocketNotifier* FNotifier = nullptr;
};

}  // namespace korvana
