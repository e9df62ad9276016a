// The camera window's controls at their design places.
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextLayout>
#include <QtMath>

#include "camera/webcam_window.h"
#include "capture/panel/capture_grabber.h"
#include "settings/settings_keys.h"
#include "ui/anchored_panel.h"
#include "ui/shape.h"

namespace korvana {
namespace {

// The window has a fixed size, so every control below is anchored top-left.
constexpr QSize kClientSize(416, 303);
constexpr QPoint kDesignPosition(214, 205);
const QColor kScrollBarColour(0xC8, 0xC8, 0xC8);

// Editable with NoInsert: typed text never becomes an item, and the design text stays until
// FillDropDownList clears it.
QComboBox* NewDropDownList(const char* designText) {
  auto* list = new QComboBox;
  list->setEditable(true);
  list->setInsertPolicy(QComboBox::NoInsert);
  list->setEditText(designText);
  return list;
}

QCheckBox* NewCheckBoxTextLeft(const char* text) {
  auto* box = new QCheckBox(text);
  // Right-to-left puts the text to the left of the box.
  box->setLayoutDirection(Qt::RightToLeft);
  return box;
}

constexpr int kMotionGridRows = 10;
// Ten rows of ten cells, each cell a character and a blank, give 20 characters per row.
constexpr int kMotionGridColumns = 20;  // a digit or dot and a blank per cell
// The font never shrinks below 6 pixels, even when the grid then does not fit.
constexpr int kSmallestGridPixels = 6;

// How far apart a plain-text memo puts the lines of font: its layout includes the leading,
// less a negative one.
qreal PlainTextLineStep(const QFont& font) {
  // A single "0" laid out on a wide line, so nothing wraps and the height comes from the font
  // alone.
  QTextLayout layout("0", font);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  line.setLeadingIncluded(true);
  line.setLineWidth(1000);
  layout.endLayout();
  // A negative leading is rounded up and added: a height of 12 with a leading of -1.5 gives 12 +
  // (-1) = 11.
  return line.height() + (line.leading() < 0 ? qCeil(line.leading()) : 0);
}

}  // namespace

void FitTextInto(QPlainTextEdit* memo, int lines, int columns) {
  // The document margin lies on both sides: a margin of 1 takes 2 pixels from the width and 2 from
  // the height.
  const int margins = 2 * qCeil(memo->document()->documentMargin());
  const QSize room = memo->contentsRect().size() - QSize(margins, margins);
  QFont font = memo->font();
  // Counts down from the current pixel size and stops at the first size that fits. If none fits,
  // the font ends at 6 pixels. A font sized in points has a pixelSize of -1, so the loop never
  // runs and the font stays as it was.
  for (int pixels = font.pixelSize(); pixels >= kSmallestGridPixels; --pixels) {
    font.setPixelSize(pixels);
    const qreal width = QFontMetricsF(font).horizontalAdvance(QString(columns, '0'));
    // Ten lines with a step of 11 need 110 pixels, so they fit a room 113 high; the width must be
    // strictly less than the room.
    if (lines * PlainTextLineStep(font) <= room.height() && width < room.width()) break;
  }
  memo->setFont(font);
}

void TFrmWebcam::CreateControls() {
  setWindowTitle("FrmWebcam");
  move(kDesignPosition);
  setFixedSize(kClientSize);
  AdvPanel1 = new TAnchoredPanel(kClientSize, this);

  auto place = [this](auto* widget, QRect rect) { return AdvPanel1->Place(widget, rect, akTopLeft); };
  // The motion light starts grey, until the first motion call paints it lime or green.
  shpMotionDetected = place(new TShape(kScrollBarColour), {347, 104, 15, 15});
  Label4 = place(new QLabel("video capture device:"), {8, 22, 104, 13});
  Label5 = place(new QLabel("video size"), {280, 20, 47, 13});
  Label8 = place(new QLabel("video compressor"), {8, 60, 84, 13});
  for (QLabel* label : {Label4, Label5, Label8}) AdvPanel1->FitLabel(label);

  mmoMotionGrid = place(new QPlainTextEdit("motion detection"), {216, 104, 121, 115});
  mmoMotionGrid->setLineWrapMode(QPlainTextEdit::NoWrap);
  QFont grid = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // 9 pixels is the starting size; FitTextInto only makes it smaller.
  grid.setPixelSize(9);
  mmoMotionGrid->setFont(grid);
  // Ten rows of ten cells fill the box; scroll bars would hide the bottom rows.
  mmoMotionGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  mmoMotionGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Set before the fit, because FitTextInto reads this margin along with the font and the contents
  // rectangle.
  mmoMotionGrid->document()->setDocumentMargin(1);
  FitTextInto(mmoMotionGrid, kMotionGridRows, kMotionGridColumns);

  cboVideoDevices = place(NewDropDownList("cboVideoDevices"), {8, 36, 265, 21});
  cboVideoSize = place(NewDropDownList("cboVideoSize"), {280, 34, 129, 21});
  CaptureGrabber = place(new TCaptureGrabber, {8, 104, 201, 161});
  StartPreview1 = place(new QPushButton("preview"), {12, 2, 53, 17});
  StopPreview1 = place(new QPushButton("(stop)"), {66, 2, 45, 17});
  StartRecording1 = place(new QPushButton("recording"), {124, 2, 53, 17});
  StopRecording1 = place(new QPushButton("(stop)"), {178, 2, 45, 17});
  // The overlay field starts with the default overlay text from the settings keys.
  eOverLay = place(new QLineEdit(settings::kOverlayTextDefault), {8, 272, 400, 21});
  cboVideoComp = place(NewDropDownList("cboVideoComp"), {8, 74, 154, 21});
  cFlipH = place(NewCheckBoxTextLeft("Flip Horizontally"), {217, 225, 120, 20});
  cFlipV = place(NewCheckBoxTextLeft("Flip Vertically"), {217, 246, 120, 20});
  bVideoOpt = place(new QPushButton("Video Options"), {256, 76, 81, 17});
  bCodecOpt = place(new QPushButton("Codec Options"), {168, 76, 81, 17});
}

}  // namespace korvana
