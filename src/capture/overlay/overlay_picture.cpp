#include "capture/overlay/overlay_picture.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <vector>

namespace korvana {
namespace {

constexpr int kScreenDpi = 96;
constexpr int kPointsPerInch = 72;
constexpr int kDotsPerMeter96Dpi = 3780;
// The text rectangle reaches far below any overlay, so nothing is ever cut at its bottom.
constexpr int kLayoutBottom = 100000;
constexpr QImage::Format kFormat = QImage::Format_ARGB32_Premultiplied;

// a * b / c rounded half away from zero, as the height and point conversions round.
int MulDivRounded(int a, int b, int c) {
  const int64_t product = int64_t(a) * b;
  const int64_t half = c / 2;
  return int(product >= 0 ? (product + half) / c : (product - half) / c);
}

QRgb ToRgb(uint32_t color) {
  return qRgb(color & 0xff, (color >> 8) & 0xff, (color >> 16) & 0xff);
}

QFont ToQFont(const TOverlayFont& font) {
  const int pixels = font.Height != 0 ? std::abs(font.Height) : std::abs(TOverlayFont{}.Height);
  QFont result(font.Name);
  result.setPixelSize(pixels);
  result.setBold(font.Bold);
  result.setItalic(font.Italic);
  result.setUnderline(font.Underline);
  result.setStrikeOut(font.StrikeOut);
  // Crisp single-colour glyphs, like the bitmap fonts cameras stamp, that blend exactly.
  result.setStyleStrategy(QFont::NoAntialias);
  return result;
}

int DrawFlags(TTextOverlayAlign align) {
  const int horizontal = align == tf_Center  ? Qt::AlignHCenter
                         : align == tf_Right ? Qt::AlignRight
                                             : Qt::AlignLeft;
  // Over-long words stay whole and nothing is clipped: the picture grows around them instead.
  return horizontal | Qt::AlignTop | Qt::TextWordWrap | Qt::TextDontClip;
}

QPoint DirectionStep(TCardinalDirection direction) {
  switch (direction) {
    case cd_North:
      return {0, -1};
    case cd_NorthEast:
      return {1, -1};
    case cd_East:
      return {1, 0};
    case cd_SouthEast:
      return {1, 1};
    case cd_South:
      return {0, 1};
    case cd_SouthWest:
      return {-1, 1};
    case cd_West:
      return {-1, 0};
    case cd_NorthWest:
      return {-1, -1};
    case cd_Center:
      break;
  }
  return {};
}

// Where each shadow pass is drawn, in drawing order. A centred shadow is a halo: a shorter
// series towards each of the four diagonals.
std::vector<QPoint> ShadowOffsets(const TOverlayLook& look) {
  std::vector<QPoint> offsets;
  if (!look.Shadow) return offsets;
  const int depth = ShadowDepth(look.Font.Size());
  if (look.ShadowDirection != cd_Center) {
    const QPoint step = DirectionStep(look.ShadowDirection);
    for (int i = 1; i <= depth; ++i) offsets.push_back(step * i);
    return offsets;
  }
  const int halo = std::max(1, depth / 2);
  for (const QPoint step : {QPoint(-1, -1), QPoint(1, -1), QPoint(-1, 1), QPoint(1, 1)}) {
    for (int i = 1; i <= halo; ++i) offsets.push_back(step * i);
  }
  return offsets;
}

// The bounding box of the pixels painted so far; glyphs may reach slightly beyond their
// advance (italics, negative bearings).
QRect PaintedRect(const QImage& image) {
  int left = image.width(), right = -1, top = image.height(), bottom = -1;
  for (int y = 0; y < image.height(); ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (line[x] == 0) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

QImage BlankImage(QSize size) {
  QImage image(size, kFormat);
  image.fill(0);
  image.setDotsPerMeterX(kDotsPerMeter96Dpi);
  image.setDotsPerMeterY(kDotsPerMeter96Dpi);
  return image;
}

// Paints every shadow pass and then the text into canvas, whose top-left pixel lies at
// canvasOrigin in text rectangle coordinates.
void PaintPasses(QImage& canvas, QPoint canvasOrigin, const QString& text, const QFont& font,
                 const QRect& layout, const std::vector<QPoint>& offsets,
                 const TOverlayLook& look) {
  QPainter painter(&canvas);
  painter.setRenderHint(QPainter::TextAntialiasing, false);
  painter.translate(-canvasOrigin);
  painter.setFont(font);
  if (!look.Transparent) {
    painter.setBackgroundMode(Qt::OpaqueMode);
    painter.setBackground(QColor(ToRgb(look.BkColor)));
  }
  const int flags = DrawFlags(look.Align);
  painter.setPen(QColor(ToRgb(look.ShadowColor)));
  for (const QPoint offset : offsets) painter.drawText(layout.translated(offset), flags, text);
  painter.setPen(QColor(ToRgb(look.Font.Color)));
  painter.drawText(layout, flags, text);
}

}  // namespace

int TOverlayFont::Size() const {
  return MulDivRounded(std::abs(Height), kPointsPerInch, kScreenDpi);
}

void TOverlayFont::SetSize(int points) {
  Height = -MulDivRounded(points, kScreenDpi, kPointsPerInch);
}

int ShadowDepth(int points) {
  const int depth = points <= 11 ? 1 : points <= 17 ? 2 : points <= 22 ? 3 : points <= 35 ? 4 : 5;
  return depth + (points > 0 && points % 2 == 1 ? 1 : 0);
}

TOverlayPicture RenderOverlayText(const QString& text, const TOverlayLook& look) {
  if (text.isEmpty()) return {};
  const QString lines = QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n"));
  const QFont font = ToQFont(look.Font);
  const QRect layout(0, 0, std::max(0, look.Right - look.Left), kLayoutBottom);
  const std::vector<QPoint> offsets = ShadowOffsets(look);

  // Measured on a 96 dpi image, as it is drawn.
  const QImage probe = BlankImage(QSize(1, 1));
  const QRect extent =
      QFontMetrics(font, &probe).boundingRect(layout, DrawFlags(look.Align), lines);
  QRect box = extent;
  for (const QPoint offset : offsets) box |= extent.translated(offset);

  // Drawn with a margin of one character height, then cut to the box and any overhang.
  const int margin = font.pixelSize();
  const QRect canvasRect = box.adjusted(-margin, -margin, margin, margin);
  QImage canvas = BlankImage(canvasRect.size());
  PaintPasses(canvas, canvasRect.topLeft(), lines, font, layout, offsets, look);
  const QRect painted = PaintedRect(canvas).translated(canvasRect.topLeft());
  if (painted.isValid()) box |= painted;
  return {canvas.copy(box.translated(-canvasRect.topLeft())), box.topLeft()};
}

}  // namespace korvana
