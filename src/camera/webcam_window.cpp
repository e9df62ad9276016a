#include "camera/webcam_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <utility>

#include "capture/panel/capture_grabber.h"
#include "capture/recording/motion_index.h"
#include "ui/grid_text.h"
#include "ui/shape.h"

namespace korvana {
namespace {

const QColor kMotionColour(0x00, 0xFF, 0x00);    // lime
const QColor kNoMotionColour(0x00, 0x80, 0x00);  // green

}  // namespace

void FillDropDownList(QComboBox* list, const QString& listText, int index) {
  list->setEditText(QString());
  QStringList items = listText.split("\r\n");
  if (!items.isEmpty() && items.last().isEmpty()) items.removeLast();
  list->clear();
  list->addItems(items);
  if (list->count() > 0) list->setCurrentIndex(index < list->count() ? index : -1);
}

TFrmWebcam::TFrmWebcam(std::function<void(const QString&)> memoLine, QWidget* parent)
    : QWidget(parent), FMemoLine(std::move(memoLine)) {
  CreateControls();
  ApplyStoredComponentValues();
  ConnectHandlers();
}

TFrmWebcam::~TFrmWebcam() = default;

TCaptureEngine& TFrmWebcam::Engine() { return CaptureGrabber->Engine(); }

// The values the window gives its capture component before any setting is read.
void TFrmWebcam::ApplyStoredComponentValues() {
  TCaptureEngine& engine = Engine();
  engine.SetMotionDetector_Grid(QString("5555555555 ").repeated(10));
  engine.SetRecordingOnMotion_MotionThreshold(0.001);
  engine.SetVideoCompressor(0);
  engine.SetAutoFilePrefix("vg");
  engine.SetRecordingInNativeFormat(false);
  engine.SetVideoCompression_Quality(1.0);
  // An 11-pixel sans-serif in aqua; DejaVu Sans is the sans font every Debian desktop has.
  TOverlayFont font;
  font.Name = "DejaVu Sans";
  font.Height = -11;
  font.Color = kClAqua;
  engine.SetTextOverlay_Font(font);
}

void TFrmWebcam::ConnectHandlers() {
  TEngineEvents& events = Engine().Events;
  events.OnLog = [this](QObject*, TLogType, const QString&, const QString& infoMsg) {
    CaptureGrabberLog(infoMsg);
  };
  events.OnVideoDeviceSelected = [this](QObject*) { CaptureGrabberVideoDeviceSelected(); };
  events.OnDiskFull = [this](QObject*) { CaptureGrabberDiskFull(); };
  events.OnDeviceLost = [this](QObject*) {
    if (Engine().UsesNetworkCamera()) {
      ReportStop("network camera lost, camera stopped; it is tried again until it answers");
      return;
    }
    ReportStop(Engine().WaitsForDeviceToReturn()
                   ? "video device lost, camera stopped; it starts again when the device is back"
                   : "video device lost, camera stopped");
  };
  events.OnMotionDetected = [this](QObject*, double, int, int, const QImage&, unsigned, qint64,
                                   int, bool&) { CaptureGrabberMotion(true); };
  events.OnMotionNotDetected = [this](QObject*, const QImage&, unsigned, qint64, int, bool&) {
    CaptureGrabberMotion(false);
  };
  connect(cboVideoDevices, &QComboBox::activated, this, &TFrmWebcam::cboVideoDevicesChange);
  connect(cboVideoSize, &QComboBox::activated, this, &TFrmWebcam::cboVideoSizeChange);
  connect(cboVideoComp, &QComboBox::activated, this, &TFrmWebcam::cboVideoCompChange);
  connect(cFlipH, &QCheckBox::clicked, this, &TFrmWebcam::cFlipHClick);
  connect(cFlipV, &QCheckBox::clicked, this, &TFrmWebcam::cFlipVClick);
  connect(bVideoOpt, &QPushButton::clicked, this, [this] { Engine().ShowDialog(dlg_VideoDevice); });
  connect(bCodecOpt, &QPushButton::clicked, this, [this] { Engine().ShowDialog(dlg_VideoCompressor); });
  connect(StartPreview1, &QPushButton::clicked, this, [this] { Engine().StartPreview(); });
  connect(StopPreview1, &QPushButton::clicked, this, [this] { Engine().StopPreview(); });
  connect(StartRecording1, &QPushButton::clicked, this, [this] { Engine().StartRecording(); });
  connect(StopRecording1, &QPushButton::clicked, this, [this] { Engine().StopRecording(); });
}

void TFrmWebcam::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

void TFrmWebcam::FormShow() {
  FillDropDownList(cboVideoDevices, Engine().VideoDevices(), Engine().VideoDevice());
  FillDropDownList(cboVideoComp, Engine().VideoCompressors(), Engine().VideoCompressor());
  cboVideoComp->addItem(kCopyStreamEntry);
  if (Engine().RecordingCopyStream()) cboVideoComp->setCurrentIndex(cboVideoComp->count() - 1);
}

int TFrmWebcam::CompressorCount() const {
  return cboVideoComp->count() - 1;
}

bool TFrmWebcam::CopyStreamChosen() const {
  return cboVideoComp->count() > 0 && cboVideoComp->currentIndex() == cboVideoComp->count() - 1;
}

void TFrmWebcam::CaptureGrabberVideoDeviceSelected() {
  if (Engine().VideoDevice() >= cboVideoDevices->count()) {  // a network camera joined the list
    FillDropDownList(cboVideoDevices, Engine().VideoDevices(), Engine().VideoDevice());
  }
  if (cboVideoDevices->currentIndex() != Engine().VideoDevice()) {
    cboVideoDevices->setCurrentIndex(Engine().VideoDevice());
  }
  FillDropDownList(cboVideoSize, Engine().VideoSizes(), Engine().VideoSize());
}

void TFrmWebcam::cboVideoDevicesChange() { Engine().SetVideoDevice(cboVideoDevices->currentIndex()); }

void TFrmWebcam::cboVideoSizeChange() { Engine().SetVideoSize(cboVideoSize->currentIndex()); }

// The last entry records the camera's own stream; the compressor chosen before stays for a
// camera that sends no such stream.
void TFrmWebcam::cboVideoCompChange() {
  const bool copy = CopyStreamChosen();
  Engine().SetRecordingCopyStream(copy);
  if (!copy) Engine().SetVideoCompressor(cboVideoComp->currentIndex());
}

void TFrmWebcam::cFlipHClick() { Engine().SetVideoProcessing_FlipHorizontal(cFlipH->isChecked()); }

void TFrmWebcam::cFlipVClick() { Engine().SetVideoProcessing_FlipVertical(cFlipV->isChecked()); }

void TFrmWebcam::CaptureGrabberLog(const QString& infoMsg) {
  if (FMemoLine) FMemoLine(windowTitle() + ": " + infoMsg);
}

// Unattended, a stop nobody asked for must be on record: in the memo and in the log file.
void TFrmWebcam::ReportStop(const QString& what) {
  const QString line = windowTitle() + ": " + what;
  if (FMemoLine) FMemoLine(line);
  if (FFileLog) FFileLog(line);
}

void TFrmWebcam::CaptureGrabberDiskFull() {
  const bool waits = Engine().WaitsForRoomToRecord();
  if (std::exchange(FStoppingForRoom, false) && waits) {
    ReportStop(
        "minfreemb cannot be kept: only the running recording is left; recording stopped, it "
        "starts again when the drive has room");
    return;
  }
  ReportStop(waits ? "disk full, recording stopped; it starts again when the drive has room"
                   : "disk full, recording not started");
}

void TFrmWebcam::CaptureGrabberMotion(bool detected) {
  if (detected && !FMotionShown) ++FMotionEvents;
  FMotionShown = detected;
  shpMotionDetected->SetFill(detected ? kMotionColour : kNoMotionColour);
  // The grid text ends its lines in CR LF; the memo wants bare line feeds, and none after the
  // last row: an empty eleventh line would let the memo scroll the top row out of sight.
  QString grid = Engine().MotionDetector_Get2DTextMotion().replace("\r\n", "\n");
  if (grid.endsWith('\n')) grid.chop(1);
  // Laying the text out again costs more than the frame's scan: only changed rows are set.
  SetChangedLines(*mmoMotionGrid, grid);
}

}  // namespace korvana
