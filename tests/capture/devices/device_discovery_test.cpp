/*
 * Tests device discovery and how its results are stored. It covers turning GStreamer caps into
 * capabilities, the log and the size, subtype and format lists that discovery builds for a
 * synthetic camera and for hand-described devices, and the settings block and capability lists
 * kept in the engine registry. DeviceDiscoveryTest collects every log call of a discovery into
 * FLog, so whole message sequences are compared in order. DeviceSettingsBlockTest keeps a
 * temporary registry home alive for each test.
 */
#include "capture/devices/device_discovery.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <vector>

#include "capture/base/engine_registry.h"
#include "capture/devices/device_settings_block.h"
#include "device_test_support.h"
#include "log_line.h"

namespace korvana {
namespace {

using test::CapsFromText;
using test::HandMadeMoniker;
using test::TLogLine;

class DeviceDiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override { EnsureGstInitialized(); }

  // Uses NTSC M unless a standard is given, and appends each logged message with its type and
  // level to FLog in call order.
  TDiscoveryResult Discover(const TDeviceMoniker& device, const QString& name,
                            int standard = kAnalogVideoNtscM) {
    TDiscoveryOptions options;
    options.DeviceName = name;
    options.AnalogVideoStandard = standard;
    return DiscoverDevice(device, options, [this](TLogType type, int level, const QString& msg) {
      FLog.push_back({type, level, msg});
    });
  }

  std::vector<TLogLine> FLog;
};

TEST_F(DeviceDiscoveryTest, EachCapsStructureIsOneCapability) {
  struct TCase {
    const char* Caps;
    const char* Subtype;
    TVideoCapability Size;
    bool Fixed;
  };
  // A size lists width and height, then minimum and maximum, as compared below. A range or value
  // list reports its maximum as the size, e.g. 1280x960 from [160,1280] by [120,960]. A format
  // list takes its first entry, image/jpeg becomes MJPG, other media types keep their name, and
  // bare video/x-raw gives all zeros.
  const TCase cases[] = {
      {"video/x-raw,format=YUY2,width=640,height=480",
       "YUY2",
       {640, 480, 640, 480, 640, 480},
       true},
      {"video/x-raw,format={I420,BGRx},width=[160,1280],height=[120,960]",
       "I420",
       {1280, 960, 160, 120, 1280, 960},
       false},
      {"video/x-raw,format=GRAY8,width={640,320},height={480,240}",
       "GRAY8",
       {640, 480, 320, 240, 640, 480},
       false},
      {"image/jpeg,width=320,height=240", "MJPG", {320, 240, 320, 240, 320, 240}, true},
      {"video/x-h264,width=1920,height=1080",
       "video/x-h264",
       {1920, 1080, 1920, 1080, 1920, 1080},
       true},
      {"video/x-raw", "video/x-raw", {}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Caps);
    const TCapsRef caps = CapsFromText(c.Caps);
    const std::vector<TCapsCapability> capabilities = CapabilitiesOfCaps(caps.Get());
    ASSERT_EQ(capabilities.size(), 1u);
    const TCapsCapability& capability = capabilities[0];
    EXPECT_EQ(capability.Subtype, c.Subtype);
    const TVideoCapability& s = capability.Size;
    EXPECT_EQ(QList<int>({s.Width, s.Height, s.MinWidth, s.MinHeight, s.MaxWidth, s.MaxHeight}),
              QList<int>({c.Size.Width, c.Size.Height, c.Size.MinWidth, c.Size.MinHeight,
                          c.Size.MaxWidth, c.Size.MaxHeight}));
    EXPECT_EQ(capability.FixedSize, c.Fixed);
    // The stored Format text must parse back to caps equal to the input structure.
    const TCapsRef format = CapsFromText(capability.Format.toUtf8().constData());
    EXPECT_TRUE(gst_caps_is_equal(format.Get(), caps.Get())) << capability.Format.toStdString();
  }
  // ANY names no concrete structure, so it yields no capability.
  EXPECT_TRUE(CapabilitiesOfCaps(CapsFromText("ANY").Get()).empty());
}

TEST_F(DeviceDiscoveryTest, SyntheticCameraDiscoveryLogsEachNewSizeAndFormat) {
  std::vector<TDeviceMoniker> sources;
  {
    // The variable is scoped to enumeration only; the last source enumerated is the one
    // discovered.
    const test::TScopedEnv env(kTestDevicesVariable, "ball");
    sources = EnumerateVideoSources();
  }
  ASSERT_FALSE(sources.empty());
  const TDiscoveryResult result = Discover(sources.back(), "Korvana test camera (ball)");

  // Sizes are logged in the order discovery meets them, with the width padded to four characters.
  // The stored list below is ascending and headed by default.
  const std::vector<TLogLine> expected = {
      {i_begin_discovering_device, 1,
       "one-time video device discovery:\r\nKorvana test camera (ball)\r\nplease wait..."},
      {i_discovering_device, 1, "video format: BGRx"},
      {i_discovering_device, 1, "video size:  640x480"},
      {i_discovering_device, 1, "video size:  320x240"},
      {i_discovering_device, 1, "video size:  160x120"},
      {i_discovering_device, 1, "video size: 1280x720"},
      {i_end_discovering_device, 1, "end of video device discovery"},
  };
  EXPECT_EQ(FLog, expected);
  EXPECT_TRUE(result.Discovered);
  EXPECT_EQ(result.Lists.Sizes.Text(), "default\r\n160x120\r\n320x240\r\n640x480\r\n1280x720\r\n");
  EXPECT_EQ(result.Lists.Sizes.SizeAt(0), QSize(320, 240));
  EXPECT_EQ(result.Lists.Subtypes, QStringList({"BGRx"}));
  EXPECT_EQ(result.Lists.Formats.size(), 4);
}

TEST_F(DeviceDiscoveryTest, DefaultStandsFor320x240AmongCapabilitiesOfOneSizeEach) {
  const TDeviceMoniker device = HandMadeMoniker("cam", "Cam",
                                                "video/x-raw,format=YUY2,width=640,height=480; "
                                                "video/x-raw,format=YUY2,width=160,height=120; "
                                                "image/jpeg,width=320,height=240");
  const TDiscoveryResult result = Discover(device, "Cam");
  // Three one-size capabilities, one of them JPEG, merge into one ascending list; subtypes keep
  // first-seen order, with YUY2 listed once.
  EXPECT_EQ(result.Lists.Sizes.Text(), "default\r\n160x120\r\n320x240\r\n640x480\r\n");
  EXPECT_EQ(result.Lists.Sizes.SizeAt(0), QSize(320, 240));
  EXPECT_EQ(result.Lists.Subtypes, QStringList({"YUY2", "MJPG"}));
}

TEST_F(DeviceDiscoveryTest, DeviceWithoutDescribedFormatsIsOpenedAndTriedBetweenBounds) {
  // With ANY caps, sizes come from trying the device rather than from caps. Entries are found by
  // their padded text, and index 0 is default, hence at least 1.
  const TDiscoveryResult result = Discover(HandMadeMoniker("any", "Any", "ANY"), "Any");
  ASSERT_TRUE(result.Discovered);
  const TVideoSizeList& sizes = result.Lists.Sizes;
  EXPECT_GE(sizes.IndexOf("  80x60"), 1);
  EXPECT_GE(sizes.IndexOf(" 320x240"), 1);
  EXPECT_GE(sizes.IndexOf("2048x1536"), 1);
  for (int i = 0; i < sizes.Count(); ++i) {
    const QSize size = sizes.SizeAt(i);
    EXPECT_TRUE(size.width() <= 2048 && size.height() <= 1536) << sizes.Entries()[i].toStdString();
  }
  EXPECT_TRUE(result.Lists.Subtypes.contains("video/x-bayer"));
}

TEST_F(DeviceDiscoveryTest, DeviceThatTellsNothingStaysUndiscovered) {
  // With no caps and no way to make an element, discovery logs a level 3 format error between its
  // begin and end lines and reports nothing discovered.
  TDeviceMoniker silent = HandMadeMoniker("silent", "Silent", nullptr);
  silent.CreateElement = nullptr;
  const TDiscoveryResult result = Discover(silent, "Silent");
  EXPECT_FALSE(result.Discovered);
  EXPECT_TRUE(result.Lists.Sizes.IsEmpty());
  const std::vector<TLogLine> expected = {
      {i_begin_discovering_device, 1,
       "one-time video device discovery:\r\nSilent\r\nplease wait..."},
      {e_get_video_format, 3, "get Video format"},
      {i_end_discovering_device, 1, "end of video device discovery"},
  };
  EXPECT_EQ(FLog, expected);
}

TEST_F(DeviceDiscoveryTest, DigitalVideoAndMpegStreamsGetTheirFixedLists) {
  struct TCase {
    const char* Caps;
    bool Dv, Mpeg;
    const char* Text;
  };
  // DV system streams get default, dc, quarter, half and full; MPEG transport and MPEG-2 system
  // streams get the same list without dc. MPEG-4 that is not a system stream is treated as plain
  // video with its own size.
  const TCase cases[] = {
      {"video/x-dv,systemstream=true,width=720,height=576", true, false,
       "default\r\ndc\r\nquarter\r\nhalf\r\nfull\r\n"},
      {"video/mpegts,systemstream=true,width=720,height=576", false, true,
       "default\r\nquarter\r\nhalf\r\nfull\r\n"},
      {"video/mpeg,mpegversion=2,systemstream=true,width=720,height=576", false, true,
       "default\r\nquarter\r\nhalf\r\nfull\r\n"},
      {"video/mpeg,mpegversion=4,systemstream=false,width=720,height=576", false, false,
       "default\r\n720x576\r\n"},
  };
  for (const TCase& c : cases) {
    const TDiscoveryResult result = Discover(HandMadeMoniker("d", "D", c.Caps), "D");
    EXPECT_EQ(result.IsDigitalVideoIn, c.Dv) << c.Caps;
    EXPECT_EQ(result.IsMpegStream, c.Mpeg) << c.Caps;
    EXPECT_EQ(result.Lists.Sizes.Text(), c.Text) << c.Caps;
  }
}

class DeviceSettingsBlockTest : public ::testing::Test {
 protected:
  test::TRegistryHome FRegistry;
};

TEST_F(DeviceSettingsBlockTest, DefinitionsAndDefaults) {
  const auto definitions = TDeviceSettingsBlock::Definitions();
  // The last name ends in a space that belongs to the key.
  ASSERT_EQ(definitions.size(), 56u);
  EXPECT_STREQ(definitions.front().Name, "_DeviceDiscovered");
  EXPECT_STREQ(definitions.back().Name, "CameraControlValues ");
  const TDeviceSettingsBlock block;
  for (const char* largest :
       {"DummyMAYNOTBESAVED", "TVConnectInput", "ANVOutputEnable", "ANVOutput"}) {
    EXPECT_EQ(block.Integer(largest), std::numeric_limits<int>::max()) << largest;
  }
  EXPECT_EQ(block.Integer("ANTVFormat"), 1);
  EXPECT_EQ(block.Integer("VideoSize"), 0);
  EXPECT_FALSE(block.Boolean("_DeviceDiscovered"));
  EXPECT_EQ(block.String("VideoInputs"), "");
  EXPECT_TRUE(block.Binary("CameraControlValues ").isEmpty());
  // The Boolean kind follows the name exactly: the _Is and _VfwCaptureDialog prefixes plus three
  // named settings, and no others.
  for (const auto& definition : definitions) {
    const bool boolean = definition.Kind == TDeviceSettingKind::Boolean;
    const QString name = definition.Name;
    EXPECT_EQ(boolean, name.startsWith("_Is") || name.startsWith("_VfwCaptureDialog") ||
                           name == "_DeviceDiscovered" || name == "ExtTransportAvail" ||
                           name == "TimeCodeReaderAvail")
        << definition.Name;
  }
}

TEST_F(DeviceSettingsBlockTest, BlockRoundTripsThroughTheRegistry) {
  TDeviceSettingsBlock saved;
  saved.SetBoolean("_DeviceDiscovered", true);
  saved.SetBoolean("_IsMpegStream", true);
  saved.SetInteger("VideoSize", 3);
  saved.SetInteger("ANTVFormat", 16);
  saved.SetInteger("TVChannel", -5);
  saved.SetString("VideoInputs", "Camera\r\nComposite");
  saved.SetBinary("VideoQualityValues", QByteArray("\x00\x01\xff", 3));
  saved.SetBinary("CameraControlValues ", QByteArray(40, '\x7f'));
  saved.Save(*OpenEngineRegistry(), "cam one");

  const auto registry = OpenEngineRegistry();
  // Each binary value gets a companion length key named by appending Size, after the trailing
  // space where there is one.
  EXPECT_EQ(registry->value("Devices/cam one/CameraControlValues Size").toInt(), 40);
  EXPECT_EQ(registry->value("Devices/cam one/VideoQualityValuesSize").toInt(), 3);
  TDeviceSettingsBlock loaded;
  ASSERT_TRUE(loaded.Load(*registry, "cam one"));
  for (const auto& definition : TDeviceSettingsBlock::Definitions()) {
    const QString name = definition.Name;
    EXPECT_EQ(loaded.Integer(name), saved.Integer(name)) << definition.Name;
    EXPECT_EQ(loaded.String(name), saved.String(name)) << definition.Name;
    EXPECT_EQ(loaded.Binary(name), saved.Binary(name)) << definition.Name;
  }
  EXPECT_TRUE(loaded.Boolean("_DeviceDiscovered"));
  EXPECT_EQ(loaded.String("VideoInputs"), "Camera\r\nComposite");
  EXPECT_FALSE(TDeviceSettingsBlock().Load(*registry, "cam two"));
}

TEST_F(DeviceSettingsBlockTest, BlockWithOneValueMissingOrUnreadableDoesNotLoad) {
  TDeviceSettingsBlock saved;
  saved.SetBoolean("_DeviceDiscovered", true);
  saved.SetInteger("VideoSize", 2);
  QStringList names;
  for (const auto& definition : TDeviceSettingsBlock::Definitions()) {
    names.append(definition.Name);
    // Each binary setting adds its Size key, so 58 names from 56 settings means two binary
    // settings.
    if (definition.Kind == TDeviceSettingKind::Binary) names.append(names.last() + "Size");
  }
  ASSERT_EQ(names.size(), 58);
  const auto registry = OpenEngineRegistry();
  // Each pass saves a whole block, removes one key and loads. A failed load must not leave partial
  // values, so the 7 set beforehand falls back to the default 0.
  for (const QString& name : names) {
    saved.Save(*registry, "cam");
    registry->remove("Devices/cam/" + name);
    TDeviceSettingsBlock loaded;
    loaded.SetInteger("VideoSize", 7);
    EXPECT_FALSE(loaded.Load(*registry, "cam")) << name.toStdString();
    EXPECT_EQ(loaded.Integer("VideoSize"), 0) << name.toStdString();
  }
  // Text where an integer, a boolean and a binary value are expected.
  const std::pair<const char*, QVariant> unreadable[] = {
      {"VideoSize", "three"}, {"_IsVfw", "yes"}, {"VideoQualityValues", "not binary"}};
  for (const auto& [name, value] : unreadable) {
    saved.Save(*registry, "cam");
    registry->setValue(QString("Devices/cam/") + name, value);
    EXPECT_FALSE(TDeviceSettingsBlock().Load(*registry, "cam")) << name;
  }
  saved.Save(*registry, "cam");
  EXPECT_TRUE(TDeviceSettingsBlock().Load(*registry, "cam"));
}

TEST_F(DeviceSettingsBlockTest, ListsAreReadBackUntilTheFirstMissingIndex) {
  TCapabilityLists lists;
  // FMT000 holding 640x480 shows that sizes are stored in insertion order, padded to eleven
  // characters.
  for (const QSize size : {QSize(640, 480), QSize(160, 120), QSize(320, 240)}) {
    lists.Sizes.AddSize(size, true);
  }
  lists.Subtypes = {"YUY2", "MJPG"};
  lists.Formats = {"video/x-raw, width=(int)640", "image/jpeg"};
  const auto registry = OpenEngineRegistry();
  SaveCapabilityLists(*registry, "cam", lists);
  EXPECT_EQ(registry->value("Devices/cam/FMT000").toString(), "    640x480");
  EXPECT_EQ(registry->value("Devices/cam/SUB001").toString(), "MJPG");
  EXPECT_EQ(registry->value("Devices/cam/FORMAT000").toString(), "video/x-raw, width=(int)640");

  TCapabilityLists loaded = LoadCapabilityLists(*registry, "cam");
  EXPECT_EQ(loaded.Sizes.Entries(), lists.Sizes.Entries());
  EXPECT_EQ(loaded.Subtypes, lists.Subtypes);
  EXPECT_EQ(loaded.Formats, lists.Formats);

  // A shorter list replaces a longer one whole; a gap ends a list.
  lists.Subtypes = {"I420"};
  // Saving one subtype after two must drop SUB001. Removing FMT002 leaves a gap, so only the first
  // two sizes load back.
  SaveCapabilityLists(*registry, "cam", lists);
  registry->remove("Devices/cam/FMT002");
  loaded = LoadCapabilityLists(*registry, "cam");
  EXPECT_EQ(loaded.Subtypes, QStringList({"I420"}));
  EXPECT_EQ(loaded.Sizes.Entries(), lists.Sizes.Entries().first(2));
}

}  // namespace
}  // namespace korvana
