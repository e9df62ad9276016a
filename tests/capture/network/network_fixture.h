#pragma once
// A camera window's recording set-up on a network camera served by the test camera: recording
// on motion whose gates the test opens and closes itself, into a temporary folder.

#include <QDir>
#include <QTest>

#include "engine_fixture.h"
#include "support/stream_server.h"

namespace korvana::test {

class NetworkFixture : public EngineFixture {
 protected:
  void SetUp() override {
    Engine().SetStoragePath(Folder.path());
    Engine().SetAutoFileName(fn_DateTime);
    Engine().SetMotionDetector_Enabled(true);
    Engine().SetRecordingOnMotion_Enabled(true);
    Engine().SetMotionDetector_Grid(QString("0000000000 ").repeated(10));  // the gates are ours
    Engine().SetCompressionMode(cm_CompressOnTheFly);
  }
  TCaptureEngine& Engine() { return Grabber.Engine; }
  // A lost camera is noticed and tried again within a second or two.
  static TCaptureEngine::TNetworkTimings ShortNetworkTimings() {
    TCaptureEngine::TNetworkTimings timings;
    timings.StallMs = 1500;
    timings.FirstRetryMs = 300;
    timings.LongestRetryMs = 1200;
    timings.RetryLineGapMs = 0;
    timings.WatchMs = 100;
    return timings;
  }
  bool WaitForFrames(int count) {
    const int target = Engine().FramesNotified() + count;
    return QTest::qWaitFor([&] { return Engine().FramesNotified() >= target; }, 15000);
  }
  QString Lines() const { return Grabber.Messages().join('\n'); }

  QTemporaryDir Folder;
  TRecordingEngine Grabber;
  TStreamServer Server;
};

}  // namespace korvana::test
