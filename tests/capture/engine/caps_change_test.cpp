#include <gst/gst.h>

#include <QDir>
#include <QTest>

#include "avi_playback.h"
#include "capture/recording/avi_header.h"
#include "engine_fixture.h"

namespace korvana {
namespace {

using test::PlayedFrames;

// A local camera whose pictures change while it records, as a driver that renegotiates: the
// capture format of the running graph is changed under it, and the synthetic camera follows.
struct TLocalSwitch {
  const char* Name;
  const char* Format;  // nullptr: the format stays
  QSize After;         // the picture size after the change
};

class LocalCapsChange : public test::EngineFixture,
                        public ::testing::WithParamInterface<TLocalSwitch> {
 protected:
  void SetUp() override {
    Engine().SetStoragePath(Folder.Path());
    Engine().SetAutoFileName(fn_DateTime);
    Engine().SetMotionDetector_Enabled(true);
    Engine().SetRecordingOnMotion_Enabled(true);
    Engine().SetMotionDetector_Grid(QString("0000000000 ").repeated(10));  // the gates are ours
    Engine().SetCompressionMode(cm_CompressOnTheFly);
    Engine().SetVideoDevice(0);
  }
  TCaptureEngine& Engine() { return Grabber.Engine; }
  bool WaitForFrames(int count) {
    const int target = Engine().FramesNotified() + count;
    return QTest::qWaitFor([&] { return Engine().FramesNotified() >= target; }, 15000);
  }
  // The capture format element's caps with the format and the size replaced.
  void ChangeCaptureFormat(const char* format, QSize size) {
    GstElement* filter = gst_bin_get_by_name(GST_BIN(Engine().GraphPipeline()), "Capture Format");
    ASSERT_TRUE(filter);
    GstCaps* caps = nullptr;
    g_object_get(filter, "caps", &caps, nullptr);
    caps = gst_caps_make_writable(caps);
    gst_caps_set_simple(caps, "width", G_TYPE_INT, size.width(), "height", G_TYPE_INT,
                        size.height(), nullptr);
    if (format) gst_caps_set_simple(caps, "format", G_TYPE_STRING, format, nullptr);
    g_object_set(filter, "caps", caps, nullptr);
    gst_caps_unref(caps);
    gst_object_unref(filter);
  }
  QString Lines() const { return Grabber.Messages().join('\n'); }

  test::TTempHome Folder;
  test::TRecordingEngine Grabber;
};

TEST_P(LocalCapsChange, RecordsOnWithoutALoss) {
  const TLocalSwitch& c = GetParam();
  const QSize before(320, 240);
  ASSERT_TRUE(Engine().StartRecording());
  ASSERT_TRUE(WaitForFrames(3));
  Engine().ResumeRecording();
  ASSERT_TRUE(WaitForFrames(25));
  ASSERT_NO_FATAL_FAILURE(ChangeCaptureFormat(c.Format, c.After));
  ASSERT_TRUE(WaitForFrames(50)) << Lines().toStdString();
  EXPECT_EQ(Engine().CurrentState(), cs_Recording);
  EXPECT_FALSE(Engine().WaitsForDeviceToReturn());
  Engine().StopRecording();

  const QString resized = QString("picture size changed to %1x%2: recording goes on in a new file")
                              .arg(c.After.width())
                              .arg(c.After.height());
  EXPECT_EQ(Lines().count("picture size changed"), c.After == before ? 0 : 1)
      << Lines().toStdString();
  EXPECT_EQ(Lines().count(resized), c.After == before ? 0 : 1);
  const QStringList files = QDir(Folder.Path()).entryList(QDir::Files);
  // The recording is built anew for the new size; a local camera is then asked again for the
  // size chosen for it, so its second file has that size.
  const QList<QSize> sizes =
      c.After == before ? QList<QSize>{before} : QList<QSize>{before, before};
  ASSERT_EQ(files.size(), sizes.size()) << files.join(' ').toStdString();
  for (int i = 0; i < files.size(); ++i) {
    const QString file = Folder.File(files[i]);
    TAviHeader header;
    ASSERT_TRUE(header.Open(file)) << file.toStdString();
    EXPECT_EQ(QSize(header.Width(), header.Height()), sizes[i]) << file.toStdString();
    // The last file holds the 50 frames after the change, more than came before it.
    EXPECT_GT(PlayedFrames(file), i + 1 == files.size() ? 35 : 5) << file.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LocalCapsChange,
                         ::testing::Values(TLocalSwitch{"Grey", "GRAY8", QSize(320, 240)},
                                           TLocalSwitch{"Size", nullptr, QSize(160, 120)}),
                         [](const ::testing::TestParamInfo<TLocalSwitch>& info) {
                           return std::string(info.param.Name);
                         });

}  // namespace
}  // namespace korvana
