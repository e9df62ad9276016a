// The master window's on-screen log under a flood of lines: time per insertion as the memo
// fills up to its limit and beyond, and the process's resident memory.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

#include "app/master_window.h"
#include "ui/message_box.h"

namespace {

long ResidentKiB() {
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  korvana::SetMessageBoxHandler([](QWidget*, korvana::TMessageKind, const QString&) {});
  QTemporaryDir home;
  korvana::TMasterOptions options;
  options.HomeFolder = home.path();
  options.LockPath = home.filePath("lock");
  options.Sleep = [](int) {};
  korvana::TfrmMaster master(options);
  master.show();
  const int batch = 2000, batches = 20;
  std::printf("memo insertion, %d lines per batch (limit %d lines)\n", batch,
              korvana::TfrmMaster::kMemoMaxLines);
  for (int b = 0; b < batches; ++b) {
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < batch; ++i) {
      master.AddMemoLine(QString("Client 127.0.0.1:%1 connected").arg(b * batch + i));
      if (i % 100 == 0) app.processEvents();  // let the widget lay out and paint as it would
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6 / batch;
    std::printf("  lines %6d..%6d: %.3f ms per line, RSS %ld KiB\n", b * batch, (b + 1) * batch, ms,
                ResidentKiB());
  }
  return 0;
}
