#pragma once
// Engines on the synthetic cameras "ball" and "smpte", with their registry store in a
// temporary folder and every log line they deliver recorded.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QThread>
#include <memory>
#include <vector>

#include "capture/engine/capture_engine.h"
#include "device_test_support.h"

namespace korvana::test {

struct TLoggedLine {
  TLogType Type;
  QString Severity;
  QString Msg;
  bool OnMainThread;
};

class TRecordingEngine {
 public:
  TRecordingEngine() : Engine(&Sender) {
    Engine.SetStoragePath(Storage.path());  // recordings never land in the working directory
    Engine.Events.OnLog = [this](QObject* sender, TLogType type, const QString& severity,
                                 const QString& msg) {
      EXPECT_EQ(sender, &Sender);
      Lines.push_back({type, severity, msg, QThread::currentThread() == Sender.thread()});
    };
    Engine.SetEngineInitialized(true);
  }
  QStringList Messages() const {
    QStringList out;
    for (const TLoggedLine& line : Lines) out << line.Msg;
    return out;
  }

  QTemporaryDir Storage;
  QObject Sender;
  TCaptureEngine Engine;
  std::vector<TLoggedLine> Lines;
};

class EngineFixture : public ::testing::Test {
 protected:
  TRegistryHome Registry;
  TScopedEnv Devices{"KORVANA_TEST_DEVICES", "ball,smpte"};
};

}  // namespace korvana::test
