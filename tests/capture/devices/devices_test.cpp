/*
 * Checks how TDevices turns a list of enumerated monikers into a displayed device list. A
 * TPluggedDevices enumerator hands back whatever the test has plugged, so each TDevices picks up a
 * change on its next RebuildDeviceList. The tests cover duplicate numbering, entries that stay in
 * place across unplug and replug, registry ids, compressor filtering and order, and copying
 * audio-capable video devices into a linked audio list. They also check the A/D/V kind flags kept
 * under "DevicesA/<id>/" in the engine registry. The GStreamer tests check the synthetic cameras
 * named by kTestDevicesVariable and that every listed encoder links into avimux.
 */
#include "capture/devices/devices.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <memory>
#include <vector>

#include "capture/base/engine_registry.h"
#include "device_test_support.h"

namespace korvana {
namespace {

using test::HandMadeMoniker;

// Reads Name(i) for every index in list order, so the comparisons see the numbered names a user
// would see, not the raw friendly names.
QStringList Names(const TDevices& devices) {
  QStringList names;
  for (int i = 0; i < devices.Count(); ++i) names.append(devices.Name(i));
  return names;
}

// The enumeration a test controls: what is plugged in right now.
class TPluggedDevices {
 public:
  // The lambda captures this and returns the vector by value at each call, so later Plug or Unplug
  // calls show up at the next rebuild; this object must outlive every TDevices holding the
  // enumerator.
  TDeviceEnumerator Enumerator() {
    return [this] { return FMonikers; };
  }
  void Plug(TDeviceMoniker moniker) { FMonikers.push_back(std::move(moniker)); }
  // Matches on DisplayName, not FriendlyName, and removes every moniker with that display name.
  void Unplug(const QString& displayName) {
    std::erase_if(FMonikers, [&](const auto& m) { return m.DisplayName == displayName; });
  }

 private:
  std::vector<TDeviceMoniker> FMonikers;
};

class DevicesTest : public ::testing::Test {
 protected:
  test::TRegistryHome FRegistry;
};

TEST_F(DevicesTest, DuplicateNamesAreNumberedAfterEveryEntryTheyBegin) {
  struct TCase {
    QStringList Found;
    QStringList Listed;
  };
  // An entry is numbered by the earlier entries whose names begin with its own name. A later "N"
  // after "N something" becomes "N #2", but "N something" after "N" stays plain. Matching is
  // case-sensitive, so "Cam" and "cam" both stay plain. A moniker with an empty name is not listed
  // and does not count.
  const TCase cases[] = {
      {{"N", "N", "N"}, {"N", "N #2", "N #3"}},     {{"N something", "N"}, {"N something", "N #2"}},
      {{"N", "N something"}, {"N", "N something"}}, {{"Cam", "cam"}, {"Cam", "cam"}},
      {{"Cam", "", "Cam"}, {"Cam", "Cam #2"}},
  };
  for (const TCase& c : cases) {
    TPluggedDevices plugged;
    for (int i = 0; i < c.Found.size(); ++i) {
      // Display names are unique per moniker ("device-0", "device-1", …); only the friendly names
      // repeat, so any numbering comes from the names alone.
      plugged.Plug(HandMadeMoniker(QString("device-%1").arg(i), c.Found[i]));
    }
    const TDevices devices(dc_VideoDevices, plugged.Enumerator());
    // The streamed text joins the found names with '|' so a failing row can be told apart.
    EXPECT_EQ(Names(devices), c.Listed) << c.Found.join('|').toStdString();
  }
}

TEST_F(DevicesTest, ListFollowsUnplugAndReplugWithoutMovingEntries) {
  TPluggedDevices plugged;
  plugged.Plug(HandMadeMoniker("usb-1", "Webcam"));
  plugged.Plug(HandMadeMoniker("usb-2", "Webcam"));
  TDevices devices(dc_VideoDevices, plugged.Enumerator());
  // ListText ends every name with "\r\n", including the last one.
  ASSERT_EQ(devices.ListText(), "Webcam\r\nWebcam #2\r\n");

  // Unplugging usb-1 leaves its row in place, marked disconnected but once connected, so indexes
  // already handed out still point at the same devices.
  plugged.Unplug("usb-1");
  devices.RebuildDeviceList();
  EXPECT_EQ(devices.ListText(), "Webcam\r\nWebcam #2\r\n");
  EXPECT_FALSE(devices.Info(0)->Connected);
  EXPECT_TRUE(devices.Info(0)->WasConnected);
  EXPECT_TRUE(devices.Info(1)->Connected);

  // A third camera of the same name while the first is away: it is a new device.
  plugged.Plug(HandMadeMoniker("usb-3", "Webcam"));
  // usb-3 is plugged before usb-1 comes back, yet usb-1 is matched by display name and takes back
  // index 0, while usb-3 is appended as item 3, "Webcam #3".
  plugged.Plug(HandMadeMoniker("usb-1", "Webcam"));
  devices.RebuildDeviceList();
  EXPECT_EQ(devices.ListText(), "Webcam\r\nWebcam #2\r\nWebcam #3\r\n");
  EXPECT_EQ(devices.IndexOfDisplayName("usb-1"), 0);
  EXPECT_TRUE(devices.Info(0)->Connected);
  EXPECT_FALSE(devices.Info(0)->WasConnected);
  EXPECT_EQ(devices.Info(2)->ItemNumber, 3);
  EXPECT_EQ(devices.DevicesIds().size(), 3);
}

// An empty enumeration gives an empty ListText; Name gives an empty string and Info gives nullptr
// for both a negative index and one past the end.
TEST_F(DevicesTest, OutOfRangeIndexesGiveNothing) {
  TPluggedDevices plugged;
  const TDevices empty(dc_VideoDevices, plugged.Enumerator());
  EXPECT_EQ(empty.ListText(), "");
  EXPECT_EQ(empty.Name(0), "");
  EXPECT_EQ(empty.Info(-1), nullptr);
  EXPECT_EQ(empty.Info(0), nullptr);
}

TEST_F(DevicesTest, RegistryIdKeepsLettersDigitsBlanksDashesAndBraces) {
  TPluggedDevices plugged;
  plugged.Plug(HandMadeMoniker("/dev/v4l/by-id/usb-046d_C920_{AB}-video-index0", "HD C920"));
  plugged.Plug(HandMadeMoniker("pci:0000:00:14.0 HD C920", "HD C920"));
  const TDevices devices(dc_VideoDevices, plugged.Enumerator());
  // Slashes, underscores, colons and the dot are dropped from the display names. The second
  // display name already ends in the friendly name, and its expected id holds "HD C920" only once.
  EXPECT_EQ(devices.Info(0)->RegistrystringId, "devv4lby-idusb-046dC920{AB}-video-index0HD C920");
  EXPECT_EQ(devices.Info(1)->RegistrystringId, "pci000000140 HD C920");
  EXPECT_EQ(devices.DevicesIds(),
            QStringList({devices.Info(0)->RegistrystringId, devices.Info(1)->RegistrystringId}));
}

// Each excluded name differs in letter case from another one ("Encoder DMO" and "encoder dmo",
// "FFDShow" and "ffdshow"), so only "Cinepak Codec" remains.
TEST_F(DevicesTest, CompressorExclusionWordsMatchInAnyCase) {
  TPluggedDevices plugged;
  const QStringList found = {"WMVideo8 Encoder DMO",      "xlDecompress", "FFDShow Video Codec",
                             "ffdshow video codec (raw)", "encoder dmo",  "Cinepak Codec"};
  for (const QString& name : found) plugged.Plug(HandMadeMoniker(name, name));
  const TDevices compressors(dc_VideoCompressors, plugged.Enumerator());
  EXPECT_EQ(Names(compressors), QStringList({"Cinepak Codec"}));
}

TEST_F(DevicesTest, CompressorsPreferMpeg4ThenMpegDivxXvidMjpeg) {
  TPluggedDevices plugged;
  const QStringList found = {"Plain",      "MJPEG enc",         "XviD", "DivX pro",
                             "MPEG-2 enc", "MPEG-4 part 2 enc", "other"};
  for (const QString& name : found) plugged.Plug(HandMadeMoniker(name, name));
  const TDevices compressors(dc_VideoCompressors, plugged.Enumerator());
  // "MPEG-4 part 2 enc" comes ahead of "MPEG-2 enc" even though both contain "MPEG". Names
  // matching no preferred word ("Plain", "other") keep their found order at the end.
  EXPECT_EQ(Names(compressors), QStringList({"MPEG-4 part 2 enc", "MPEG-2 enc", "DivX pro", "XviD",
                                             "MJPEG enc", "Plain", "other"}));
}

TEST_F(DevicesTest, AudioNamedVideoDeviceGoesToTheAudioListOnly) {
  TPluggedDevices audioPlugged;
  audioPlugged.Plug(HandMadeMoniker("mic-1", "Microphone", "audio/x-raw"));
  TPluggedDevices videoPlugged;
  videoPlugged.Plug(HandMadeMoniker("cap-1", "USB Audio and Video Grabber"));
  videoPlugged.Plug(HandMadeMoniker("cam-1", "Camcorder", "video/x-raw; audio/x-raw"));
  TDevices audio(dc_AudioDevices, audioPlugged.Enumerator());
  // The video list gets a pointer to the audio list, so building it appends copies to the audio
  // list after "Microphone". A device named with "Audio" is moved there only. A camera whose caps
  // include audio stays in the video list and is copied as well.
  TDevices video(dc_VideoDevices, videoPlugged.Enumerator(), &audio);

  EXPECT_EQ(video.ListText(), "Camcorder\r\n");
  EXPECT_EQ(Names(audio), QStringList({"Microphone", "USB Audio and Video Grabber", "Camcorder"}));
  // Only the copies are flagged IgnoreConnected; the audio list's own device is not.
  EXPECT_FALSE(audio.Info(0)->IgnoreConnected);
  EXPECT_TRUE(audio.Info(1)->IgnoreConnected);
  EXPECT_TRUE(audio.Info(2)->IgnoreConnected);
  EXPECT_TRUE(audio.Info(2)->HasAudio);
  EXPECT_EQ(audio.DevicesIds().size(), 3);

  // Copies stay connected and are not added twice when the lists are built again.
  audioPlugged.Unplug("mic-1");
  // Video is rebuilt first, so its copies are offered again before the audio rebuild. The copies
  // stay connected although the audio enumerator never reports them, and the count stays at 3
  // rather than growing.
  video.RebuildDeviceList();
  audio.RebuildDeviceList();
  EXPECT_EQ(audio.Count(), 3);
  EXPECT_FALSE(audio.Info(0)->Connected);
  EXPECT_TRUE(audio.Info(1)->Connected);
  EXPECT_TRUE(audio.Info(2)->Connected);
}

TEST_F(DevicesTest, DeviceKindFlagsAreLearnedOnceAndReadBack) {
  struct TCase {
    const char* Caps;
    int A, D, V;
  };
  // Each row gives the caps and the expected stored A, D and V values. "ANY" stores -1 for all
  // three, and -1 leaves all three Info flags false.
  const TCase cases[] = {
      {"video/x-raw,width=640,height=480", 0, 0, 1},
      {"image/jpeg", 0, 0, 1},
      {"video/x-dv,systemstream=true", 0, 1, 1},
      {"video/x-raw; audio/x-raw", 1, 0, 1},
      {"ANY", -1, -1, -1},
  };
  TPluggedDevices plugged;
  for (const TCase& c : cases) {
    // The pointer difference gives the row's index, so display and friendly names are unique and
    // no numbering interferes.
    const QString number = QString::number(&c - cases);
    plugged.Plug(HandMadeMoniker("dev-" + number, "Cam " + number, c.Caps));
  }
  std::vector<QString> ids;
  {
    // The inner scope destroys this first TDevices before the second one is built, while the
    // registry values stay for the later run.
    const TDevices devices(dc_VideoDevices, plugged.Enumerator());
    ASSERT_EQ(devices.Count(), std::size(cases));
    const auto registry = OpenEngineRegistry();
    for (int i = 0; i < devices.Count(); ++i) {
      const TCase& c = cases[i];
      const TCapDeviceInfo& info = *devices.Info(i);
      ids.push_back(info.RegistrystringId);
      const QString group = "DevicesA/" + info.RegistrystringId + "/";
      EXPECT_EQ(registry->value(group + "A").toInt(), c.A) << c.Caps;
      EXPECT_EQ(registry->value(group + "D").toInt(), c.D) << c.Caps;
      EXPECT_EQ(registry->value(group + "V").toInt(), c.V) << c.Caps;
      EXPECT_EQ(info.HasAudio, c.A == 1);
      EXPECT_EQ(info.IsDVDevice, c.D == 1);
      EXPECT_EQ(info.HasVideo, c.V == 1);
    }
  }
  // Stored flags win over the caps in a later run: the first device now claims audio.
  OpenEngineRegistry()->setValue("DevicesA/" + ids[0] + "/A", 1);
  TPluggedDevices noAudio;
  TDevices audio(dc_AudioDevices, noAudio.Enumerator());
  const TDevices devices(dc_VideoDevices, plugged.Enumerator(), &audio);
  EXPECT_TRUE(devices.Info(0)->HasAudio);
  EXPECT_EQ(audio.IndexOfName(devices.Name(0)), 0);
  EXPECT_EQ(OpenEngineRegistry()->value("DevicesA/" + ids[0] + "/A").toInt(), 1);
}

class GstDevicesTest : public DevicesTest {
 protected:
  // Every GStreamer test starts with the library initialized.
  void SetUp() override { EnsureGstInitialized(); }
};

// Pulls one buffer through the element and its first advertised capability.
bool DeliversAFrame(const TDeviceMoniker& moniker) {
  // The pipeline ref owns the bin and, once they are added, its three children. The source stops
  // after one buffer, so EOS means a frame passed the first caps structure.
  const TElementRef pipeline = AdoptCreatedElement(gst_pipeline_new(nullptr));
  GstElement* source = moniker.CreateElement("source");
  GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
  GstElement* sink = gst_element_factory_make("fakesink", nullptr);
  // Only structure 0 is copied; the capsfilter holds its own reference after g_object_set, so the
  // copy is released at once.
  GstCaps* first = gst_caps_copy_nth(moniker.Caps.Get(), 0);
  g_object_set(filter, "caps", first, nullptr);
  gst_caps_unref(first);
  g_object_set(source, "num-buffers", 1, nullptr);
  gst_bin_add_many(GST_BIN(pipeline.Get()), source, filter, sink, nullptr);
  // A failed link returns before the pipeline is started; the pipeline ref still releases the
  // elements.
  if (!gst_element_link_many(source, filter, sink, nullptr)) return false;
  gst_element_set_state(pipeline.Get(), GST_STATE_PLAYING);
  const TGstRef<GstBus> bus = TGstRef<GstBus>::Adopt(gst_element_get_bus(pipeline.Get()));
  GstMessage* message = gst_bus_timed_pop_filtered(
      bus.Get(), 10 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  // A null message after the 10-second timeout, or an error message, both give false.
  const bool eos = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
  if (message) gst_message_unref(message);
  // The pipeline goes to NULL before its ref is released, as GStreamer needs before an element is
  // disposed.
  gst_element_set_state(pipeline.Get(), GST_STATE_NULL);
  return eos;
}

// Reads the "pattern" enum property and turns its value into the enum's nick through the
// property's GParamSpec; an unknown value gives an empty string.
QString PatternNick(GstElement* source) {
  GParamSpec* param = g_object_class_find_property(G_OBJECT_GET_CLASS(source), "pattern");
  gint pattern = 0;
  g_object_get(source, "pattern", &pattern, nullptr);
  const GEnumValue* value = g_enum_get_value(G_PARAM_SPEC_ENUM(param)->enum_class, pattern);
  return value ? QString(value->value_nick) : QString();
}

TEST_F(GstDevicesTest, TestDevicesVariableAddsSyntheticCamerasAfterRealOnes) {
  std::vector<TDeviceMoniker> sources;
  {
    // The scoped variable is set only while enumerating; the synthetic cameras stay valid monikers
    // after it is restored.
    const test::TScopedEnv env(kTestDevicesVariable, "ball,smpte");
    sources = EnumerateVideoSources();
  }
  ASSERT_GE(sources.size(), 2u);
  // How many real cameras come first depends on the machine, so only the last two entries are
  // checked by pattern.
  const size_t real = sources.size() - 2;
  for (size_t i = 0; i < real; ++i) {
    EXPECT_FALSE(sources[i].DisplayName.startsWith("korvana-test:"));
  }
  const char* patterns[] = {"ball", "smpte"};
  for (size_t i = 0; i < 2; ++i) {
    const TDeviceMoniker& camera = sources[real + i];
    const QString pattern = patterns[i];
    EXPECT_EQ(camera.DisplayName, "korvana-test:" + pattern + ":1");
    EXPECT_EQ(camera.FriendlyName, "Korvana test camera (" + pattern + ")");
    EXPECT_EQ(camera.Clsid, "videotestsrc");
    ASSERT_TRUE(camera.Caps);
    // Each synthetic camera advertises four caps structures; DeliversAFrame below uses only the
    // first one.
    EXPECT_EQ(gst_caps_get_size(camera.Caps.Get()), 4u);

    const TElementRef source = AdoptCreatedElement(camera.CreateElement(nullptr));
    ASSERT_TRUE(source);
    gboolean live = FALSE;
    g_object_get(source.Get(), "is-live", &live, nullptr);
    EXPECT_TRUE(live);
    EXPECT_EQ(PatternNick(source.Get()), pattern);
    EXPECT_TRUE(DeliversAFrame(camera)) << pattern.toStdString();
  }
}

TEST_F(GstDevicesTest, NoSyntheticCameraWithoutTheVariableOrForUnknownPatterns) {
  // An unset variable (nullptr), an empty value and an unknown pattern must all yield no synthetic
  // camera, both from EnumerateVideoSources and through the default enumerator.
  for (const char* value : {static_cast<const char*>(nullptr), "", "no-such-pattern"}) {
    const test::TScopedEnv env(kTestDevicesVariable, value);
    for (const TDeviceMoniker& source : EnumerateVideoSources()) {
      EXPECT_FALSE(source.DisplayName.startsWith("korvana-test:"));
    }
    const TDevices devices(dc_VideoDevices, DefaultDeviceEnumerator(dc_VideoDevices));
    EXPECT_FALSE(devices.ListText().contains("Korvana test camera"));
  }
}

TEST_F(GstDevicesTest, VideoDeviceListNamesTheSyntheticCameras) {
  // The repeated "ball" gets ":2" in its display name, and TDevices numbers its friendly name
  // "#2".
  const test::TScopedEnv env(kTestDevicesVariable, "ball,smpte,ball");
  TDevices audio(dc_AudioDevices, DefaultDeviceEnumerator(dc_AudioDevices));
  const TDevices devices(dc_VideoDevices, DefaultDeviceEnumerator(dc_VideoDevices), &audio);
  ASSERT_GE(devices.Count(), 3);
  const int first = devices.Count() - 3;
  EXPECT_EQ(devices.Name(first), "Korvana test camera (ball)");
  EXPECT_EQ(devices.Name(first + 1), "Korvana test camera (smpte)");
  EXPECT_EQ(devices.Name(first + 2), "Korvana test camera (ball) #2");
  EXPECT_EQ(devices.Info(first + 2)->DisplayName, "korvana-test:ball:2");
  EXPECT_TRUE(devices.Info(first)->HasVideo);
}

// "ball/YUY2" stands for a USB camera: the same pictures, offered in YUY2 only.
TEST_F(GstDevicesTest, ASyntheticCameraCanOfferOneFormatOnly) {
  std::vector<TDeviceMoniker> sources;
  {
    // The "ball/no*format" entry yields no camera, so the last source is the YUY2 one.
    const test::TScopedEnv env(kTestDevicesVariable, "ball/YUY2,ball/no*format");
    sources = EnumerateVideoSources();
  }
  ASSERT_FALSE(sources.empty());
  const TDeviceMoniker& camera = sources.back();
  EXPECT_EQ(camera.DisplayName, "korvana-test:ball/YUY2:1");
  EXPECT_EQ(camera.FriendlyName, "Korvana test camera (ball, YUY2)");
  ASSERT_TRUE(camera.Caps);
  // The caps must rule out the other raw formats and still accept YUY2 at width 640.
  for (const char* format : {"BGRx", "I420"}) {
    EXPECT_FALSE(gst_caps_can_intersect(camera.Caps.Get(),
                                        test::CapsFromText(QString("video/x-raw,format=%1").arg(format)
                                                         .toUtf8().constData()).Get()));
  }
  EXPECT_TRUE(gst_caps_can_intersect(camera.Caps.Get(),
                                     test::CapsFromText("video/x-raw,format=YUY2,width=640").Get()));
  EXPECT_TRUE(DeliversAFrame(camera));
}

TEST_F(GstDevicesTest, EveryListedEncoderLinksIntoAviMux) {
  const std::vector<TDeviceMoniker> encoders = EnumerateVideoEncoders();
  ASSERT_FALSE(encoders.empty());
  for (const TDeviceMoniker& encoder : encoders) {
    SCOPED_TRACE(encoder.DisplayName.toStdString());
    // For encoders the Clsid is the same string as the display name.
    EXPECT_EQ(encoder.Clsid, encoder.DisplayName);
    EXPECT_FALSE(encoder.FriendlyName.isEmpty());
    // The bin owns the encoder and the mux once they are added, and releases both at the end of
    // each loop pass.
    const TElementRef bin = AdoptCreatedElement(gst_bin_new(nullptr));
    GstElement* element = encoder.CreateElement(nullptr);
    ASSERT_NE(element, nullptr);
    GstElement* mux = gst_element_factory_make("avimux", nullptr);
    gst_bin_add_many(GST_BIN(bin.Get()), element, mux, nullptr);
    EXPECT_TRUE(gst_element_link(element, mux));
  }
}

TEST_F(GstDevicesTest, CompressorListPutsAnMpeg4EncoderFirst) {
  const TDevices compressors(dc_VideoCompressors, DefaultDeviceEnumerator(dc_VideoCompressors));
  ASSERT_GT(compressors.Count(), 0);
  // Whether an MPEG-4 encoder exists depends on the machine's plugins, so the first place is
  // checked only when one is listed.
  if (compressors.ListText().toUpper().contains("MPEG-4")) {
    EXPECT_TRUE(compressors.Name(0).toUpper().contains("MPEG-4"))
        << compressors.Name(0).toStdString();
  }
  for (int i = 0; i < compressors.Count(); ++i) {
    EXPECT_FALSE(compressors.Name(i).toUpper().contains("FFDSHOW VIDEO CODEC"));
  }
}

}  // namespace
}  // namespace korvana
