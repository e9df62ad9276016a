#pragma once
// One camera's window: its live picture, the device, size and compressor choices, flips,
// preview and recording buttons of this camera only, and the motion light and grid.

#include <QDateTime>
#include <QWidget>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace korvana {

class TAnchoredPanel;
class TCaptureEngine;
class TCaptureGrabber;
class TMotionPeriodLog;
class TShape;

class TFrmWebcam : public QWidget {
  Q_OBJECT
 public:
  // memoLine receives every engine log line as caption + ": " + message.
  explicit TFrmWebcam(std::function<void(const QString&)> memoLine, QWidget* parent = nullptr);
  ~TFrmWebcam() override;

  TCaptureEngine& Engine();

  TAnchoredPanel* AdvPanel1 = nullptr;
  TShape* shpMotionDetected = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* Label5 = nullptr;
  QLabel* Label8 = nullptr;
  QPlainTextEdit* mmoMotionGrid = nullptr;
  QComboBox* cboVideoDevices = nullptr;
  QComboBox* cboVideoSize = nullptr;
  TCaptureGrabber* CaptureGrabber = nullptr;
  QPushButton* StartPreview1 = nullptr;
  QPushButton* StopPreview1 = nullptr;
  QPushButton* StartRecording1 = nullptr;
  QPushButton* StopRecording1 = nullptr;
  QLineEdit* eOverLay = nullptr;
  QComboBox* cboVideoComp = nullptr;
  QCheckBox* cFlipH = nullptr;
  QCheckBox* cFlipV = nullptr;
  QPushButton* bVideoOpt = nullptr;
  QPushButton* bCodecOpt = nullptr;

  void cboVideoDevicesChange();
  void cboVideoSizeChange();
  void cboVideoCompChange();
  // The compressor list's last entry: the camera's own stream, not re-encoded.
  static constexpr char kCopyStreamEntry[] = "As the camera sends it (no re-encoding)";
  bool CopyStreamChosen() const;
  int CompressorCount() const;
  void cFlipHClick();
  void cFlipVClick();

  // Deletes the recordings of this camera's storage folder that are more than keepDays whole
  // days old, each announced first by a "Delete File" line in the log file. Recordings dated in
  // the future are kept, with one line. Returns why the folder could not be listed to its end,
  // empty when it was.
  QString CleanFiles(unsigned keepDays);
  // Keeps minFreeMegabytes free on the storage drive (0: off): while there is less, deletes this
  // camera's recordings, the least recently written first, never the running one, each with
  // the cleanup's line (keepDays as the cleanup writes it). With nothing left to delete, a
  // running recording stops as on a full disk. Looks only at the free space while there is room.
  void KeepFreeSpace(qint64 minFreeMegabytes, unsigned keepDays);
  // The same, from the storage check of a running recording.
  void SetFreeSpaceRule(qint64 minFreeMegabytes, unsigned keepDays);
  // Where CleanFiles writes its lines and reads the time; the master window sets both.
  void SetFileLog(std::function<void(const QString&)> fileLine) { FFileLog = std::move(fileLine); }
  void SetClock(std::function<QDateTime()> now) { FNow = std::move(now); }
  // Each recording gets its motion periods in a side file beside it (off: none is written).
  void SetMotionIndex(bool enabled);
  // The motion circle, and how often it turned lime since the window opened.
  bool MotionShown() const { return FMotionShown; }
  qint64 MotionEvents() const { return FMotionEvents; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void CreateControls();
  void ConnectHandlers();
  void ApplyStoredComponentValues();
  void FormShow();
  void CaptureGrabberVideoDeviceSelected();
  void CaptureGrabberLog(const QString& infoMsg);
  void CaptureGrabberMotion(bool detected);
  void CaptureGrabberDiskFull();
  void ReportStop(const QString& what);

  std::function<void(const QString&)> FMemoLine;
  std::function<void(const QString&)> FFileLog;
  std::function<QDateTime()> FNow = [] { return QDateTime::currentDateTime(); };
  qint64 FMinFreeMegabytes = 0;
  unsigned FKeepDays = 0;
  // The recording stopped because minfreemb could not be kept with it (canonical path): kept
  // from the retention until a newer recording needs its place, and the stop says why.
  QString FStoppedForRoomFile;
  bool FStoppingForRoom = false;
  bool FMotionShown = false;
  qint64 FMotionEvents = 0;
  std::unique_ptr<TMotionPeriodLog> FPeriods;  // with the motion index only
};

// Replaces the items of list by the lines of listText and selects index (-1: nothing).
void FillDropDownList(QComboBox* list, const QString& listText, int index);
// Makes the font of memo smaller, when needed, until lines of columns characters fit inside it.
void FitTextInto(QPlainTextEdit* memo, int lines, int columns);

}  // namespace korvana
