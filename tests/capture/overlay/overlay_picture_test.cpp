/*
 * Checks how overlay text becomes a picture: RenderOverlayText draws a string in a TOverlayLook
 * into a QImage plus an Origin that places that image against the text rectangle's corner, and
 * TOverlayFont and ShadowDepth supply the sizes it draws with. The tests paint pure red text, a
 * blue shadow and a green background. InkOf then walks every pixel and grows one bounding
 * rectangle per colour in rectangle coordinates. From those rectangles the tests check shadow
 * reach per direction, per-line alignment, wrapping, glyph overhang and where the opaque
 * background falls.
 */
#include "capture/overlay/overlay_picture.h"

#include <gtest/gtest.h>

#include "support/qt_print.h"

namespace korvana {
namespace {

// The look's colours keep red in the low byte and blue in the high byte.
constexpr uint32_t kRed = 0x0000ff, kBlue = 0xff0000, kGreen = 0x00ff00;

// Example: kBlue, 0xff0000, becomes qRgb(0, 0, 255) for comparing with QImage pixels.
QRgb Rgb(uint32_t bgr) {
  return qRgb(bgr & 0xff, (bgr >> 8) & 0xff, (bgr >> 16) & 0xff);
}

// Pure colours that cannot arise from blending, so every pixel tells which pass drew it.
TOverlayLook Look(int points = 12) {
  TOverlayLook look;
  look.Font.SetSize(points);
  look.Font.Color = kRed;
  look.ShadowColor = kBlue;
  look.BkColor = kGreen;
  look.Shadow = false;
  look.Right = 400;
  return look;
}

// Where each colour was drawn, in text rectangle coordinates.
struct TInk {
  QRect Text, Shadow, Background;
  int TextPixels = 0, OtherPixels = 0;
};

// Adding Origin to each image position moves it into rectangle coordinates, and OR-ing a 1x1 QRect
// into an empty QRect starts the box at that pixel. Any non-zero pixel that is none of the three
// colours counts in OtherPixels. Fully transparent pixels are ignored.
TInk InkOf(const TOverlayPicture& picture, const TOverlayLook& look) {
  TInk ink;
  for (int y = 0; y < picture.Image.height(); ++y) {
    for (int x = 0; x < picture.Image.width(); ++x) {
      const QRgb pixel = picture.Image.pixel(x, y);
      const QRect at(picture.Origin + QPoint(x, y), QSize(1, 1));
      if (pixel == Rgb(look.Font.Color)) {
        ink.Text |= at;
        ++ink.TextPixels;
      } else if (pixel == Rgb(look.ShadowColor)) {
        ink.Shadow |= at;
      } else if (pixel == Rgb(look.BkColor)) {
        ink.Background |= at;
      } else if (pixel != 0) {
        ++ink.OtherPixels;
      }
    }
  }
  return ink;
}

TInk Render(const QString& text, const TOverlayLook& look) {
  return InkOf(RenderOverlayText(text, look), look);
}

// The rows fit rounding in both directions at 96 dpi: -17 pixels is 12.75 points, which rounds to
// 13, and 13 points is 17.33 pixels, which is stored as -17. A positive height converts like a
// negative one, and 0 gives 0.
TEST(OverlayFont, SizeAndHeightConvertAt96Dpi) {
  const struct {
    int Height, Points;
  } heights[] = {{-11, 8}, {-12, 9}, {-16, 12}, {-17, 13}, {-13, 10}, {16, 12}, {0, 0}};
  for (const auto& c : heights) {
    TOverlayFont font;
    font.Height = c.Height;
    EXPECT_EQ(font.Size(), c.Points) << c.Height;
  }
  const struct {
    int Points, Height;
  } sizes[] = {{8, -11}, {9, -12}, {12, -16}, {13, -17}, {10, -13}, {36, -48}};
  for (const auto& c : sizes) {
    TOverlayFont font;
    font.SetSize(c.Points);
    EXPECT_EQ(font.Height, c.Height) << c.Points;
  }
}

// Example rows: 10 gives 1 and 11 gives 2, while 22 gives 3 and 23 gives 5. A size of zero or
// below still gives 1.
TEST(ShadowDepth, GrowsWithTheSizeAndOneMoreForOddSizes) {
  const struct {
    int Points, Depth;
  } cases[] = {{-3, 1}, {0, 1},  {8, 1},  {9, 2},  {10, 1}, {11, 2}, {12, 2}, {13, 3},
               {17, 3}, {18, 3}, {22, 3}, {23, 5}, {35, 5}, {36, 5}, {37, 6}};
  for (const auto& c : cases) EXPECT_EQ(ShadowDepth(c.Points), c.Depth) << c.Points;
}

TEST(RenderOverlayText, EmptyTextGivesNoPicture) {
  const TOverlayPicture picture = RenderOverlayText("", Look());
  EXPECT_TRUE(picture.Image.isNull());
  EXPECT_EQ(picture.Origin, QPoint(0, 0));
}

// A shadowed text must come out in a small image even though the rectangle is 400 wide. No
// background may be painted, and every lit pixel must be text or shadow.
TEST(RenderOverlayText, CrispPictureOfTheTextOnly) {
  TOverlayLook look = Look();
  look.Shadow = true;
  const TOverlayPicture picture = RenderOverlayText("Korvana 12:34", look);
  EXPECT_EQ(picture.Image.format(), QImage::Format_ARGB32_Premultiplied);
  // 3780 dots per metre is 96 dpi.
  EXPECT_EQ(picture.Image.dotsPerMeterX(), 3780);
  EXPECT_EQ(picture.Image.dotsPerMeterY(), 3780);
  // Sized to the text, not to the text rectangle.
  EXPECT_LT(picture.Image.width(), 200);
  EXPECT_LT(picture.Image.height(), 40);
  const TInk ink = InkOf(picture, look);
  EXPECT_GT(ink.TextPixels, 50);
  EXPECT_FALSE(ink.Shadow.isEmpty());
  EXPECT_EQ(ink.OtherPixels, 0);
  EXPECT_TRUE(ink.Background.isEmpty());
}

// How far the shadow reaches past the text on each side: left, top, right, bottom.
QMargins ShadowReach(const TInk& ink) {
  const QRect all = ink.Text | ink.Shadow;
  return {ink.Text.left() - all.left(), ink.Text.top() - all.top(), all.right() - ink.Text.right(),
          all.bottom() - ink.Text.bottom()};
}

// A lone 'l' is a narrow stem, so the reach to the east or south must equal the size's depth
// exactly; for example, 24 points reach 4 pixels.
TEST(RenderOverlayText, ShadowDepthFollowsTheFontSize) {
  const struct {
    int Points, Depth;
  } cases[] = {{8, 1}, {9, 2}, {12, 2}, {13, 3}, {24, 4}, {36, 5}};
  for (const auto& c : cases) {
    TOverlayLook look = Look(c.Points);
    look.Shadow = true;
    look.ShadowDirection = cd_East;
    EXPECT_EQ(ShadowReach(Render("l", look)), QMargins(0, 0, c.Depth, 0)) << c.Points;
    look.ShadowDirection = cd_South;
    EXPECT_EQ(ShadowReach(Render("l", look)), QMargins(0, 0, 0, c.Depth)) << c.Points;
  }
}

TEST(RenderOverlayText, ShadowFallsTowardsItsDirection) {
  // 12 points: a depth of 2, and a halo of 1 around a centred shadow.
  const struct {
    TCardinalDirection Direction;
    QMargins Reach;
  } cases[] = {
      {cd_North, {0, 2, 0, 0}},     {cd_NorthEast, {0, 2, 2, 0}}, {cd_East, {0, 0, 2, 0}},
      {cd_SouthEast, {0, 0, 2, 2}}, {cd_South, {0, 0, 0, 2}},     {cd_SouthWest, {2, 0, 0, 2}},
      {cd_West, {2, 0, 0, 0}},      {cd_NorthWest, {2, 2, 0, 0}}, {cd_Center, {1, 1, 1, 1}},
  };
  for (const auto& c : cases) {
    TOverlayLook look = Look(12);
    look.Shadow = true;
    look.ShadowDirection = c.Direction;
    const TOverlayPicture picture = RenderOverlayText("l", look);
    const TInk ink = InkOf(picture, look);
    EXPECT_EQ(ShadowReach(ink), c.Reach) << c.Direction;
    // The unshadowed text starts at the rectangle's corner; the picture reaches the shadow.
    EXPECT_EQ(picture.Origin, QPoint(-c.Reach.left(), -c.Reach.top())) << c.Direction;
    EXPECT_EQ(ink.OtherPixels, 0) << c.Direction;
  }
}

// With the shadow centred one pixel out on every side, the pixel diagonally past each corner of
// the stem's ink box must be shadow blue. Subtracting Origin turns the corner back into an image
// position.
TEST(RenderOverlayText, CentredShadowIsAHaloOnAllFourDiagonals) {
  TOverlayLook look = Look(12);
  look.Shadow = true;
  look.ShadowDirection = cd_Center;
  const TOverlayPicture picture = RenderOverlayText("l", look);
  const TInk ink = InkOf(picture, look);
  const QRect stem = ink.Text;
  const QPoint corners[] = {stem.topLeft() + QPoint(-1, -1), stem.topRight() + QPoint(1, -1),
                            stem.bottomLeft() + QPoint(-1, 1), stem.bottomRight() + QPoint(1, 1)};
  for (const QPoint corner : corners) {
    EXPECT_EQ(picture.Image.pixel(corner - picture.Origin), Rgb(kBlue)) << corner.x() << corner.y();
  }
}

// Each alignment renders the two lines together and each line alone. The joint ink must equal the
// first line's ink united with the second line's ink moved down by the line spacing, so each line
// is aligned on its own rather than as a block.
TEST(RenderOverlayText, AlignsEachLineInTheRectangle) {
  const int width = 300;
  const struct {
    TTextOverlayAlign Align;
    int Anchor;  // where the ink starts, centres or ends, within a few pixels
  } cases[] = {{tf_Left, 0}, {tf_Center, width / 2}, {tf_Right, width}};
  for (const auto& c : cases) {
    TOverlayLook look = Look();
    look.Left = 50;
    look.Right = 50 + width;
    look.Align = c.Align;
    const TInk ink = Render("Korvana\r\nCam", look);
    const TInk wide = Render("Korvana", look);
    const TInk narrow = Render("Cam", look);
    // The two lines are aligned the same way on their own.
    const QPoint lineShift(0, ink.Text.bottom() - narrow.Text.bottom());
    EXPECT_GT(lineShift.y(), 10) << c.Align;
    EXPECT_EQ(ink.Text, wide.Text | narrow.Text.translated(lineShift)) << c.Align;
    for (const QRect line : {wide.Text, narrow.Text}) {
      // Positions are relative to the rectangle's left edge at 50. A centred line with ink from
      // 120 to 179 gives (120 + 179 + 1) / 2 = 150, the middle of the 300-pixel rectangle.
      const int anchor = c.Align == tf_Left    ? line.left()
                         : c.Align == tf_Right ? line.right() + 1
                                               : (line.left() + line.right() + 1) / 2;
      EXPECT_NEAR(anchor, c.Anchor, 3) << c.Align;
    }
  }
}

// A lone '\n' must give the very same pixels as '\r\n', and the broken text must be more than one
// and a half times as tall as the unbroken one.
TEST(RenderOverlayText, LoneLineFeedBreaksLikeCrLf) {
  const TOverlayLook look = Look();
  EXPECT_EQ(RenderOverlayText("ab\ncd", look).Image, RenderOverlayText("ab\r\ncd", look).Image);
  EXPECT_GT(RenderOverlayText("ab\ncd", look).Image.height(),
            RenderOverlayText("ab cd", look).Image.height() * 3 / 2);
}

TEST(RenderOverlayText, WrapsAtWordsWithoutCuttingALongWord) {
  TOverlayLook look = Look();
  const TInk oneLine = Render("Korvana Korvana", look);
  const TInk word = Render("Korvana", look);
  look.Right = word.Text.right() + 4;  // room for one word, not two
  const TInk wrapped = Render("Korvana Korvana", look);
  // Wrapping loses no ink: the pixel count is unchanged, the width is one word's, and the height
  // is more than two word heights once line spacing is added.
  EXPECT_EQ(wrapped.TextPixels, oneLine.TextPixels);
  EXPECT_EQ(wrapped.Text.width(), word.Text.width());
  EXPECT_GT(wrapped.Text.height(), word.Text.height() * 2);

  // A word longer than the rectangle stays whole and the picture grows past the edge.
  look.Right = 10;
  const TOverlayPicture longWord = RenderOverlayText("Korvana", look);
  EXPECT_GT(longWord.Image.width(), 10);
  EXPECT_EQ(InkOf(longWord, look).TextPixels, word.TextPixels);
  look.Align = tf_Right;
  const TOverlayPicture rightAligned = RenderOverlayText("Korvana", look);
  // When right-aligned, the overlong word starts left of the rectangle, so Origin turns negative
  // instead of the word being clipped.
  EXPECT_LT(rightAligned.Origin.x(), 0);
  EXPECT_EQ(InkOf(rightAligned, look).TextPixels, word.TextPixels);
}

TEST(RenderOverlayText, KeepsGlyphsThatReachPastTheirAdvance) {
  // A leading "j" and italics reach left of the text's origin; spaces around the text give that
  // overhang room inside the measured extent.
  const struct {
    const char* Text;
    bool Italic;
  } cases[] = {{"j", false}, {"Af", true}, {"Wj", true}};
  for (const auto& c : cases) {
    TOverlayLook look = Look(20);
    look.Font.Italic = c.Italic;
    // Padding with spaces must not change the pixel count; otherwise part of an overhanging glyph
    // was clipped at the image edge.
    EXPECT_EQ(Render(c.Text, look).TextPixels, Render(QString(" %1 ").arg(c.Text), look).TextPixels)
        << c.Text;
  }
}

TEST(RenderOverlayText, OpaqueBackgroundBehindTheTextOnly) {
  for (const bool transparent : {true, false}) {
    TOverlayLook look = Look();
    look.Transparent = transparent;
    look.Shadow = true;
    look.ShadowDirection = cd_SouthEast;
    const TOverlayPicture picture = RenderOverlayText("Korvana", look);
    const TInk ink = InkOf(picture, look);
    EXPECT_EQ(ink.Background.isEmpty(), transparent);
    EXPECT_EQ(ink.OtherPixels, 0);
    EXPECT_GT(ink.TextPixels, 50);
    if (transparent) continue;
    // The cell behind the glyphs is filled, the rest of the text rectangle is not.
    EXPECT_TRUE(ink.Background.contains(ink.Text));
    EXPECT_LT(ink.Background.right(), 200);
    // The last shadow pass, two pixels down and right, shows its own background below the text's.
    const int bottom = picture.Image.height() - 1;
    // A south-east shadow needs no room above or to the left, so the image starts at the
    // rectangle's corner.
    EXPECT_EQ(picture.Origin, QPoint(0, 0));
    EXPECT_EQ(picture.Image.pixel(1, bottom), 0u);
    EXPECT_EQ(picture.Image.pixel(2, bottom), Rgb(kGreen));
  }
}

}  // namespace
}  // namespace korvana
