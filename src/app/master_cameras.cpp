// The camera windows: set up from their "cam" elements, and saved back into them.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <algorithm>
#include <cmath>

#include "app/master_window.h"
#include "camera/webcam_window.h"
#include "capture/engine/capture_engine.h"
#include "settings/cam_node.h"
#include "settings/settings_keys.h"
#include "settings/xml_document.h"
#include "ui/window_frame.h"

namespace korvana {

namespace key = settings;

// A value outside 0 to 10 seconds is said once, and the nearest one used.
double TfrmMaster::ReadPreMotion(const TXmlNode& node, int index) {
  // Missing means "0"; trimming lets " 2.5 " parse as 2.5.
  const QString text = node.ReadString(key::kPreMotion, "0").trimmed();
  bool number = false;
  const double seconds = text.toDouble(&number);  // a dot, whatever the user's locale
  // A non-number, NaN or infinity becomes 0, anything else is clamped: "12" gives 10 and "-1"
  // gives 0, while "abc" also gives 0.
  const double used =
      number && std::isfinite(seconds) ? std::clamp(seconds, 0.0, key::kPreMotionMax) : 0.0;
  // A clamped value differs from what was read, so "12" is reported with 10 used; a value already
  // inside the range stays silent.
  if (!number || used != seconds) {
    AddMemoLine(QString("Camera %1: premotion=\"%2\" is not 0 to 10 seconds; %3 used")
                    .arg(index)
                    .arg(text)
                    .arg(used));
  }
  return used;
}

// Fills the caller's slot in place, so CamWindows[index] owns the window before its set-up goes
// on; the first constructor argument routes the window's lines into this memo.
void TfrmMaster::CreateCamWindow(int index, std::unique_ptr<TFrmWebcam>& window) {
  window = std::make_unique<TFrmWebcam>([this](const QString& line) { AddMemoLine(line); });
  TFrmWebcam& cam = *window;
  // Later on-screen lines stay in the memo, while these lines go only to log.txt.
  cam.SetFileLog([this](const QString& line) { Log(line, false); });
  // The camera reads the master's clock, so a test clock set in TMasterOptions reaches every
  // camera too.
  cam.SetClock([this] { return Now(); });
  cam.SetFreeSpaceRule(MinFreeMb, KeepDays);
  const TXmlNode node = CamNode(MyPrp->Root(), index);
  cam.setWindowTitle("Camera " + QString::number(index));
  // Placed before it is first shown, where Qt positions a window by its frame.
  const QPoint master = pos();
  // Without a stored place, a camera window sits at the master's left edge, 5 pixels below its
  // outer frame: a master at y=100 with an outer height of 300 puts it at y=405.
  const QPoint wanted(node.ReadInteger(key::kLeft, master.x()),
                      node.ReadInteger(key::kTop, master.y() + OuterSize(this).height() + 5));
  // FitToScreens returns a position that is then used, so a place saved on a screen that is now
  // gone is moved.
  cam.move(FitToScreens(wanted, OuterSize(&cam)).Pos);
  cam.show();  // fills the device and compressor lists before the device is selected
  const QString prefix = node.ReadString(key::kPrefix, key::kPrefixDefault);
  // Without an "index" element, camera n opens local device n.
  const int device = node.ReadInteger(key::kIndex, index);

  TCaptureEngine& engine = cam.Engine();
  engine.SetDisplay_AutoSize(false);
  engine.SetDisplay_AspectRatio(ar_Stretch);
  engine.SetAutoFilePrefix(prefix);
  engine.SetStoragePath(node.ReadString(key::kPath, ""));
  engine.SetAutoFileName(fn_DateTime);
  const QString url = node.ReadString(key::kUrl, "");
  // A url made only of blanks counts as none, and the local device is used; otherwise the url,
  // user and password select a network camera instead.
  if (url.trimmed().isEmpty()) {
    engine.SetVideoDevice(device);
  } else {
    engine.SetNetworkCamera(url, node.ReadString(key::kUser, ""),
                            node.ReadString(key::kPassword, ""));
  }
  engine.SetVideoRenderer(vr_RecordingPriority);
  engine.SetMotionDetector_Enabled(true);
  engine.SetRecordingOnMotion_Enabled(true);
  engine.SetRecordingOnMotion_NoMotionPauseDelayMs(1000);
  engine.SetRecordingOnMotion_MotionThreshold(0.001);
  // ReadPreMotion reports a bad value in the memo once, during this set-up.
  engine.SetRecordingOnMotion_PreMotionSeconds(ReadPreMotion(node, index));
  engine.SetMotionDetector_LightChange(node.ReadBool(key::kLightChange, false));
  engine.SetRecordingPauseCreatesNewFile(false);
  engine.SetFrameGrabber(fg_BothStreams);
  engine.SetCompressionMode(cm_CompressOnTheFly);
  engine.SetOverlayAfterTransform(false);

  cam.eOverLay->setText(node.ReadString(key::kOverlayText, key::kOverlayTextDefault));
  cam.cFlipH->setChecked(node.ReadBool(key::kFlipH, false));
  // The click handler is called after setChecked so that the state just read is applied by the
  // same code a click runs.
  cam.cFlipHClick();
  cam.cFlipV->setChecked(node.ReadBool(key::kFlipV, false));
  cam.cFlipVClick();
  // The overlay text is read back from the edit, so the engine shows exactly what the edit holds.
  engine.SetTextOverlay_String(cam.eOverLay->text());
  engine.SetTextOverlay_Enabled(true);

  const int compressor = node.ReadInteger(key::kCompressor, key::kCompressorDefault);
  // An index past the last compressor is ignored and the list keeps its choice; a negative one
  // becomes -1, no selection. With 5 entries, 7 changes nothing and -4 gives -1.
  if (compressor <= cam.CompressorCount() - 1) {
    cam.cboVideoComp->setCurrentIndex(std::max(-1, compressor));
    cam.cboVideoCompChange();
  }
  // Copying the stream wins over the compressor read above, by selecting the list's last entry.
  if (node.ReadBool(key::kCopyStream, false)) {
    cam.cboVideoComp->setCurrentIndex(cam.cboVideoComp->count() - 1);
    cam.cboVideoCompChange();
  }
  // Shown again and raised so the finished window ends up in front.
  cam.show();
  cam.raise();
}

void TfrmMaster::SaveCamWindow(int index, TFrmWebcam& window) {
  TXmlNode node = CamNode(MyPrp->Root(), index);
  // Position is stored as x() and y(), the size as the outer frame, matching how CreateCamWindow
  // and FitToScreens place it.
  const QSize outer = OuterSize(&window);
  node.WriteInteger(key::kLeft, window.x());
  node.WriteInteger(key::kTop, window.y());
  node.WriteInteger(key::kWidth, outer.width());
  node.WriteInteger(key::kHeight, outer.height());
  node.WriteString(key::kOverlayText, window.eOverLay->text());
  node.WriteBool(key::kFlipV, window.cFlipV->isChecked());
  node.WriteBool(key::kFlipH, window.cFlipH->isChecked());
  // With copying chosen, the combo points at its last entry, so the engine's own compressor is
  // saved instead; a later load then still finds a real compressor when copying is turned off.
  const bool copy = window.CopyStreamChosen();
  node.WriteInteger(key::kCompressor,
                    copy ? window.Engine().VideoCompressor() : window.cboVideoComp->currentIndex());
  // Written once chosen: a file that never had it stays as it was.
  if (copy || node.NodeByName(key::kCopyStream)) node.WriteBool(key::kCopyStream, copy);
}

}  // namespace korvana
