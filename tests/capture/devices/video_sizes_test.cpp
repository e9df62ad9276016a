/*
 * Checks the text entries that list video sizes and how capture capabilities become sizes. An
 * entry is "WxH" with the width right-aligned in four characters, so sorting the text sorts by
 * width. A default entry is a copy of a size padded with extra leading blanks so it sorts first,
 * and Text shows it as "default" with the other entries trimmed. SizesOfCapability halves and
 * doubles a size within a capability's bounds, and ChooseCapabilityDefault picks the default from
 * the analog standard.
 */
#include "capture/devices/video_sizes.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <utility>

#include "device_test_support.h"

namespace korvana {
namespace {

using TSizeSet = std::set<std::pair<int, int>>;

// Turning the sizes into a set makes the comparisons ignore both order and repeated sizes.
TSizeSet SizeSet(const std::vector<QSize>& sizes) {
  TSizeSet set;
  for (const QSize size : sizes) set.insert({size.width(), size.height()});
  return set;
}

TEST(VideoSizesTest, EntriesArePaddedSoThatTextOrderIsWidthOrder) {
  struct TCase {
    int Width, Height;
    const char* Entry;
  };
  // 96 becomes "  96" and 999 becomes " 999", while heights are never padded. Parsing also accepts
  // extra leading blanks.
  const TCase cases[] = {
      {320, 240, " 320x240"}, {96, 72, "  96x72"}, {1280, 720, "1280x720"}, {100, 75, " 100x75"},
      {99, 75, "  99x75"},    {999, 1, " 999x1"},  {1000, 10, "1000x10"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(VideoSizeEntry(c.Width, c.Height), c.Entry);
    EXPECT_EQ(VideoSizeOfEntry(c.Entry), QSize(c.Width, c.Height));
    EXPECT_EQ(VideoSizeOfEntry(QString("   ") + c.Entry), QSize(c.Width, c.Height));
  }
  // Named entries and entries with a zero or missing side or with letters all parse to an invalid
  // QSize.
  for (const char* named : {"full", "  quarter", "default", "x", "0x480", "640x", "a1x2"}) {
    EXPECT_FALSE(VideoSizeOfEntry(named).isValid()) << named;
  }
}

TEST(VideoSizesTest, ListSortsWithoutRegardToCaseAndIgnoresDuplicates) {
  TVideoSizeList list;
  for (const char* entry : {" 640x480", "1280x720", "  96x72", " 160x120"})
    EXPECT_TRUE(list.Add(entry));
  EXPECT_FALSE(list.Add(" 160x120"));
  EXPECT_TRUE(list.Add("full"));
  EXPECT_FALSE(list.Add("FULL"));
  // The blank-led numeric entries sort ahead of "full". "FULL" is refused because duplicates are
  // found without regard to case.
  EXPECT_EQ(list.Entries(), QStringList({"  96x72", " 160x120", " 640x480", "1280x720", "full"}));
  EXPECT_EQ(list.IndexOf(" 640x480"), 2);
  EXPECT_EQ(list.IndexOf(" 320x240"), -1);
}

TEST(VideoSizesTest, FirstSizeOfAnEmptyListAlsoBecomesTheDefaultEntry) {
  TVideoSizeList list;
  EXPECT_EQ(list.Text(), "");
  EXPECT_TRUE(list.AddSize({640, 480}, true));
  EXPECT_TRUE(list.AddSize({1280, 720}, true));
  EXPECT_FALSE(list.AddSize({640, 480}, true));
  // The first AddSize into an empty list also adds "    640x480" as the default entry, which sorts
  // ahead of " 640x480". Text shows it as "default", and SizeAt(0) returns its size.
  EXPECT_EQ(list.Entries(), QStringList({"    640x480", " 640x480", "1280x720"}));
  EXPECT_EQ(list.Text(), "default\r\n640x480\r\n1280x720\r\n");
  EXPECT_EQ(list.SizeAt(0), QSize(640, 480));
  EXPECT_EQ(list.SizeAt(2), QSize(1280, 720));
  EXPECT_FALSE(list.SizeAt(3).isValid());

  TVideoSizeList withoutCopy;
  withoutCopy.AddSize({640, 480}, false);
  // With false, no default copy is made even for the first size.
  EXPECT_EQ(withoutCopy.Entries(), QStringList({" 640x480"}));
}

TEST(VideoSizesTest, CapabilitySizesHalveAndDoubleWithinTheirBounds) {
  struct TCase {
    const char* Name;
    TVideoCapability Capability;
    TSizeSet Sizes;
  };
  // In "range", halving 640x480 gives 320x240 and 160x120, where the minimum is reached, and
  // doubling gives 1280x960, the maximum. A zero minimum, or a maximum below the minimum, yields
  // only the start size.
  const TCase cases[] = {
      {"fixed", {640, 480, 640, 480, 640, 480}, {{640, 480}}},
      {"no minimum", {640, 480, 0, 0, 1280, 960}, {{640, 480}}},
      {"maximum below minimum", {640, 480, 320, 240, 160, 120}, {{640, 480}}},
      {"range", {640, 480, 160, 120, 1280, 960}, {{160, 120}, {320, 240}, {640, 480}, {1280, 960}}},
      // Halving by height goes below the smallest width, doubling by height beyond the
      // largest width: each walk checks its own side only.
      {"sides walk apart",
       {640, 480, 200, 50, 640, 480},
       {{640, 480},
        {320, 240},
        {160, 120},
        {80, 60},
        {200, 50},
        {400, 100},
        {800, 200},
        {1600, 400}}},
      // A start narrower than high has its height halved first.
      {"portrait", {480, 640, 120, 160, 480, 640}, {{480, 320}, {240, 160}, {120, 80}, {960, 640}}},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(SizeSet(SizesOfCapability(c.Capability)), c.Sizes) << c.Name;
  }
}

TEST(VideoSizesTest, UnboundedRangeStaysWithinInt) {
  constexpr int kLargest = std::numeric_limits<int>::max();
  // The start and maximum sizes are the largest int, so doubling must never wrap into zero or
  // negative sides.
  const std::vector<QSize> sizes =
      SizesOfCapability({kLargest, kLargest, 1, 1, kLargest, kLargest});
  ASSERT_FALSE(sizes.empty());
  for (const QSize size : sizes) EXPECT_TRUE(size.width() > 0 && size.height() > 0);
}

TEST(VideoSizesTest, DefaultEntryFollowsTheAnalogStandard) {
  constexpr int kPalB = 0x10;
  struct TCase {
    const char* Name;
    std::vector<QSize> Found;
    int Standard;
    QSize Default;
    const char* Text;
  };
  // 320x240 wins unless it is the smallest size, and 352x288 wins under kPalB when present. In the
  // last two rows the expected default is the first size added, which AddSize had made the
  // default.
  const TCase cases[] = {
      {"320x240 among others",
       {{640, 480}, {160, 120}, {320, 240}},
       kAnalogVideoNtscM,
       {320, 240},
       "default\r\n160x120\r\n320x240\r\n640x480\r\n"},
      {"352x288 under PAL",
       {{640, 480}, {160, 120}, {320, 240}, {352, 288}},
       kPalB,
       {352, 288},
       "default\r\n160x120\r\n320x240\r\n352x288\r\n640x480\r\n"},
      {"PAL without 352x288",
       {{640, 480}, {160, 120}, {320, 240}},
       kPalB,
       {320, 240},
       "default\r\n160x120\r\n320x240\r\n640x480\r\n"},
      {"no analog standard",
       {{640, 480}, {160, 120}, {320, 240}, {352, 288}},
       0,
       {320, 240},
       "default\r\n160x120\r\n320x240\r\n352x288\r\n640x480\r\n"},
      {"320x240 the smallest",
       {{640, 480}, {320, 240}},
       kAnalogVideoNtscM,
       {640, 480},
       "default\r\n320x240\r\n640x480\r\n"},
      {"no 320x240",
       {{1280, 720}, {640, 480}},
       kAnalogVideoNtscM,
       {1280, 720},
       "default\r\n640x480\r\n1280x720\r\n"},
  };
  for (const TCase& c : cases) {
    TVideoSizeList list;
    for (const QSize size : c.Found) list.AddSize(size, true);
    list.ChooseCapabilityDefault(c.Standard);
    EXPECT_EQ(list.SizeAt(0), c.Default) << c.Name;
    EXPECT_EQ(list.Text(), c.Text) << c.Name;
  }
}

TEST(VideoSizesTest, FixedListsOfDigitalAndMpegDevices) {
  TVideoSizeList list;
  list.SetEntries(DigitalVideoSizeEntries());
  EXPECT_EQ(list.Entries(), DigitalVideoSizeEntries());
  // Both fixed lists bring their own default entry, and the digital list adds "dc" ahead of the
  // named sizes.
  EXPECT_EQ(list.Text(), "default\r\ndc\r\nquarter\r\nhalf\r\nfull\r\n");
  list.SetEntries(MpegStreamSizeEntries());
  EXPECT_EQ(list.Text(), "default\r\nquarter\r\nhalf\r\nfull\r\n");
}

}  // namespace
}  // namespace korvana
