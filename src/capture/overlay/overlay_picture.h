#pragma once
// Draws an expanded overlay text, with its shadow and background, into a small ARGB picture
// that the frames then only blend. Pure QtGui, no GStreamer.

#include <QImage>
#include <QPoint>
#include <QString>
#include <cstdint>

namespace korvana {

enum TTextOverlayAlign : int { tf_Left, tf_Center, tf_Right };

enum TCardinalDirection : int {
  cd_North,
  cd_NorthEast,
  cd_East,
  cd_SouthEast,
  cd_South,
  cd_SouthWest,
  cd_West,
  cd_NorthWest,
  cd_Center,
};

// Colours are 0x00BBGGRR: red in the low byte.
inline constexpr uint32_t kClAqua = 16776960;
inline constexpr uint32_t kClWhite = 16777215;
inline constexpr uint32_t kClBlack = 0;

// A font as the settings describe it. Height < 0 is the character height in pixels, > 0 the
// cell height; at 96 dots per inch a size of 12 points is a height of -16.
struct TOverlayFont {
  QString Name = "DejaVu Sans";
  int Height = -16;
  uint32_t Color = kClAqua;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool StrikeOut = false;

  int Size() const;            // points, rounded as the height converts
  void SetSize(int points);    // sets Height
  bool operator==(const TOverlayFont&) const = default;
};

// Everything besides the text that changes the picture.
struct TOverlayLook {
  TOverlayFont Font;
  TTextOverlayAlign Align = tf_Left;
  int Left = 0;
  int Right = 1000;  // the text rectangle's width is Right - Left
  bool Transparent = true;
  uint32_t BkColor = kClWhite;
  bool Shadow = true;
  uint32_t ShadowColor = kClBlack;
  TCardinalDirection ShadowDirection = cd_NorthWest;
  bool operator==(const TOverlayLook&) const = default;
};

// Shadow depth in pixels for a font size in points.
int ShadowDepth(int points);

// The text drawn into a picture just large enough for it (Format_ARGB32_Premultiplied,
// transparent where nothing is drawn). Origin is where the picture's top-left pixel lies
// relative to the text rectangle's top-left corner (it is negative when the shadow or an
// over-long word reaches left of or above the rectangle). An empty text gives a null image.
struct TOverlayPicture {
  QImage Image;
  QPoint Origin;
};
TOverlayPicture RenderOverlayText(const QString& text, const TOverlayLook& look);

}  // namespace korvana
