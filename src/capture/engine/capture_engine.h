#pragma once
// The capture engine behind one grabber panel: its settings, state model, the event and task
// machinery that brings every engine event onto the main thread, and the action methods.

#include <QImage>
#include <QObject>
#include <QPainter>
#include <QPoint>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "capture/base/engine_log.h"
#include "capture/base/engine_types.h"
#include "capture/base/gst_handles.h"
#include "capture/devices/device_settings_block.h"
#include "capture/engine/engine_graph_data.h"
#include "capture/engine/engine_settings.h"
#include "capture/frames/check_sys_time.h"
#include "capture/frames/fg_thread.h"
#include "capture/frames/performing.h"
#include "capture/frames/recent_frames.h"
#include "capture/frames/sample_buffer.h"
#include "capture/graph/grabber_control.h"
#include "capture/graph/source_caps_keeper.h"
#include "capture/motion/motion_detector.h"
#include "capture/network/network_address.h"
#include "capture/network/network_source.h"
#include "capture/overlay/text_overlay.h"
#include "capture/recording/recording_files.h"

namespace korvana {

class TAviFileWriter;
class TGraph;
class TPendingSend;
struct TEngineMessage;

// Event slots; an event is fired only when its slot is assigned.
struct TEngineEvents {
  std::function<void(QObject* sender, TLogType, const QString& severity, const QString& infoMsg)>
      OnLog;
  std::function<void(QObject* sender)> OnVideoDeviceSelected;
  std::function<void(QObject* sender)> OnNoVideoDevices;
  std::function<void(QObject* sender)> OnDeviceLost;
  std::function<void(QObject* sender)> OnDiskFull;
  // While recording, the drive has less free space than SetMinFreeBytes asks for.
  std::function<void(QObject* sender)> OnLowDiskSpace;
  std::function<void(QObject* sender, const QString& fileName)> OnRecordingStarted;
  std::function<void(QObject* sender)> OnRecordingPaused;
  std::function<void(QObject* sender, const QString& fileName, bool success)> OnRecordingCompleted;
  std::function<void(QObject* sender, double globalMotionRatio, int maxMotionCellX,
                     int maxMotionCellY, const QImage& frameBitmap, unsigned frameNumber,
                     qint64 frameTime, int frameId, bool& captureFrame)>
      OnMotionDetected;
  std::function<void(QObject* sender, const QImage& frameBitmap, unsigned frameNumber,
                     qint64 frameTime, int frameId, bool& captureFrame)>
      OnMotionNotDetected;
};

// One analysis of the motion detector, handed from the scan's thread to the main thread.
struct TMotionResult {
  bool Motion = false;
  TFrameInfo Frame;
  TMotionGrid Grid;  // the cells as this analysis left them
};

inline constexpr size_t kMotionResultBacklog = 64;

// One picture of a frame's overlay and where its top left corner goes in the frame.
struct TOverlayPiece {
  QImage Picture;  // ARGB32, straight alpha
  QPoint At;
};

struct TPreviewPicture {
  QImage Frame;  // read-only view of the frame's buffer
  std::vector<TOverlayPiece> Overlay;
};

// Paints the pieces in their order at their places, in the painter's frame coordinates.
void PaintOverlay(QPainter& painter, const std::vector<TOverlayPiece>& overlay);

class TCaptureEngine : public QObject {
  Q_OBJECT
 public:
  // intfCb is the Sender of every event: the owning panel.
  explicit TCaptureEngine(QObject* intfCb);
  ~TCaptureEngine() override;

  // The panel's "initialized" state: no log line and no graph before and after it.
  void SetEngineInitialized(bool initialized) { FEngineInitialized = initialized; }
  bool EngineInitialized() const { return FEngineInitialized; }
  // Destruction under way: no event fires and no task runs from here on.
  void BeginDestroy();
  bool Destroying() const { return FDestroying; }
  // The panel goes away: no more events, the graph stops, the device settings are saved.
  void Shutdown();

  TEngineEvents Events;

  // Action methods (main thread).
  bool StartPreview();
  bool StartRecording();
  void StopPreview();
  void StopRecording();
  TCurrentState CurrentState() const { return FGraphType; }
  TGraphState GraphState() const { return FGraphState; }
  int UniqueID() const { return FUniqueID; }

  // Writes one line when failed; returns failed. Any thread.
  bool LogMessage(bool failed, int level, int code, const QString& msg, TLogType logType);

  // Delivers one engine event or task command on the main thread (see TNotifyMode).
  qintptr NotifyEngineEvent(TEventMsg kind, qintptr param, TNotifyMode mode,
                            std::shared_ptr<const void> payload = {});
  qintptr SendTask(TWMTask task, bool asynchronous);
  // Ends every send that waits for the main thread (graph stopping or engine going away).
  void AbortPendingSends();

  // Settings that are stored only, or read by later graph builds.
  bool EventNotificationSynchrone() const { return FEventNotificationSynchrone; }
  void SetEventNotificationSynchrone(bool value) { FEventNotificationSynchrone = value; }
  bool SyncCommands() const { return FSyncCommands; }
  void SetSyncCommands(bool value) { FSyncCommands = value; }
  bool AutoRefreshPreview() const { return FAutoRefreshPreview; }
  void SetAutoRefreshPreview(bool value) { FAutoRefreshPreview = value; }
  QString RecordingFileName() const { return FRealRecordingFileName; }
  bool RecordingStarted() const { return FRecordingStarted; }
  // Where the period that the latest OnRecordingStarted began plays in its file, seconds: its
  // first live frame, after the frames kept from before the motion. Read once it is under way.
  double PeriodFileOffsetSeconds() const;
  bool IsRecordingPaused() const { return FIsRecordingPaused.load(); }
  // The newest preview frame (BGRx) and the overlay it carries, apart: the panel paints the
  // frame as it came and the overlay over it. Any thread.
  TPreviewPicture LatestPreviewPicture() const;
  // The same frame with its overlay painted in (a copy when there is one), or a null image.
  QImage LatestPreviewFrame() const;

  // Recording held or paused by the gates: open them again (the frame times go on without a
  // gap), or close them.
  void ResumeRecording();
  void PauseRecording();
  // Ends the running recording's file and goes on in a new one (an empty name: the next
  // automatic name). False when not recording.
  bool RecordToNewFileNow(const QString& newRecordingFileName, bool resetStreamTime);
  // Where free disk space is read; the real drives unless a test gives another probe.
  void SetDiskProbe(TDiskProbe probe);
  // While recording, the drive's free space and the file are looked at every recordingMs: too
  // little room stops the recording as a full disk, a file deleted under it goes on in a new
  // one. A recording stopped by a full disk looks for room every waitingMs and then starts
  // again, unless a start or stop command came in between.
  void SetStorageCheckIntervals(int recordingMs, int waitingMs);
  bool WaitsForRoomToRecord() const { return FRestartWhenRoom; }
  // A camera lost while previewing or recording is brought back when the device list shows
  // its device connected again: the same command runs anew (a recording into a new file),
  // unless a start or stop command came in between.
  bool WaitsForDeviceToReturn() const { return FResumeOnReturn != cs_Down; }
  // A network camera at this address replaces the device of the list (an empty url: the list
  // again); the device list shows it, masked, after the devices. A network camera that stops
  // delivering pictures (an error, the end of its stream, or nothing for a while) is lost, and
  // is tried again after a wait that doubles from the first to the longest.
  void SetNetworkCamera(const QString& url, const QString& user, const QString& password);
  bool UsesNetworkCamera() const { return FNetworkAddress.has_value(); }
  // Attempts since the network camera was lost; 0 once it sends pictures again.
  int NetworkAttempts() const { return FRetries.Attempt; }
  struct TNetworkTimings {
    int StallMs = 10000;
    int FirstRetryMs = 2000;
    int LongestRetryMs = 60000;
    int RetryLineGapMs = 60000;  // retries are written down at most this often
    int WatchMs = 1000;
  };
  void SetNetworkTimings(const TNetworkTimings& timings) { FNetworkTimings = timings; }
  // Free space the recording's drive should keep (0: none): below it the storage check raises
  // OnLowDiskSpace, and a recording stopped by a full disk starts again only above it.
  void SetMinFreeBytes(qint64 bytes) { FMinFreeBytes = bytes; }
  // A recording file that has grown to this size goes on in a new file at the next storage
  // check: the AVI muxer's index covers about 32 GiB, and players stop where it ends.
  static constexpr qint64 kDefaultMaxRecordingFileBytes = qint64(30) << 30;
  void SetMaxRecordingFileBytes(qint64 bytes) { FMaxRecordingFileBytes = bytes; }
  // Stops the running recording as a full disk does (its file finished, OnDiskFull, a new
  // start once there is room).
  void StopForFullDisk() { SendTask(WMNotifyDiskFull, true); }
  bool HasEnoughDiskSpace(const QString& fileName) const;
  // Free bytes of the storage folder's drive; nothing when it cannot be read.
  std::optional<qint64> StorageFreeBytes() const;
  int FramesNotified() const { return FFramesNotified; }
  // Main thread: whether the panel is on screen. A hidden or minimized panel asks for no
  // paints; the newest frame is still kept, and is painted when it shows again.
  void SetPreviewShown(bool shown);
  // Frames the camera delivered in the last 10 seconds, whatever the graph did with them.
  int FramesInLast10Seconds() const { return FRecentFrames.InWindow(MonotonicMs()); }
  int64_t FramesTotal() const { return FRecentFrames.Total(); }
  // The running pipeline, for diagnostics; nullptr while none runs.
  GstElement* GraphPipeline() const;
  // The flips and colour effects the frame grabber applies.
  const TVideoEffects& VideoEffects() const { return FVideoEffects; }

  // The selected capture device and its sizes; the lists as list text (CR LF after each).
  int VideoDevice() const;
  void SetVideoDevice(int value);
  int VideoSize() const;
  void SetVideoSize(int value);
  QString VideoDevices() const;
  QString VideoSizes() const;
  QString VideoCompressors() const;
  int VideoCompressor() const { return FSettings.FVideoCompressor; }
  QString VideoDeviceName() const { return FVideoDeviceName; }
  QSize SourceSize() const { return FSourceSize; }

  // Properties. Setters whose change needs a new graph give the setting-changed notice.
  const TEngineSettings& Settings() const { return FSettings; }
  void SetVideoCompressor(int value) { FSettings.FVideoCompressor = value; }
  void SetStoragePath(const QString& value);
  void SetAutoFileName(TAutoFileName value);
  void SetAutoFilePrefix(const QString& value) { FSettings.FAutoFilePrefix = value; }
  void SetRecordingPauseCreatesNewFile(bool value);
  void SetCompressionMode(TCompressionMode value);
  void SetVideoRenderer(TVideoRenderer value);
  void SetDisplay_AutoSize(bool value) { FSettings.FDisplay_AutoSize = value; }
  void SetDisplay_AspectRatio(TAspectRatio value) { FSettings.FDisplay_AspectRatio = value; }
  void SetFrameGrabber(TFrameGrabber value);
  void SetOverlayAfterTransform(bool value);
  void SetVideoProcessing_FlipHorizontal(bool value);
  void SetVideoProcessing_FlipVertical(bool value);
  bool MotionDetector_Enabled() const { return FSettings.FMotionDetector_Enabled; }
  void SetMotionDetector_Enabled(bool value);
  void SetRecordingOnMotion_Enabled(bool value) { FSettings.FRecordingOnMotion_Enabled = value; }
  void SetRecordingOnMotion_NoMotionPauseDelayMs(int value);
  // Seconds of picture from before the motion at the start of each motion period: 0 to 10.
  void SetRecordingOnMotion_PreMotionSeconds(double value) {
    FSettings.FRecordingOnMotion_PreMotionSeconds = std::clamp(value, 0.0, 10.0);
  }
  // Records the camera's own MJPEG or H.264 stream as it arrives, without re-encoding; a camera
  // that sends neither is recorded with the chosen compressor, as without it.
  bool RecordingCopyStream() const { return FSettings.FRecordingCopyStream; }
  void SetRecordingCopyStream(bool value) {
    FSettings.FRecordingCopyStream = value;
    FCopyStreamRefused = false;
  }
  // The memory those frames may take per camera; longer times are shortened to fit.
  void SetPreMotionMaxBytes(size_t bytes) { FPreMotionMaxBytes = bytes; }
  void SetRecordingOnMotion_MotionThreshold(double value);
  void SetRecordingInNativeFormat(bool value) { FSettings.FRecordingInNativeFormat = value; }
  void SetVideoCompression_Quality(double value);
  void SetVideoCompression_KeyFrameRate(int value) {
    FSettings.FVideoCompression_KeyFrameRate = value;
  }
  void SetVideoCompression_DataRate(int value) { FSettings.FVideoCompression_DataRate = value; }
  // Frames per second asked of the device; 0 leaves the choice to the size rules (25 fps).
  double FrameRate() const { return FSettings.FFrameRate / 100.0; }
  void SetFrameRate(double value) {
    FSettings.FFrameRate = value > 0 ? int(std::lround(value * 100)) : 0;
  }
  // Synchronized start (engine_sync.cpp): a synchronized grabber builds its preview paused
  // with its display hidden; a synchronized master's starts show every grabber's display
  // and, for a preview, run every graph; a master's tasks are repeated on the slaves.
  bool Synchronized() const { return FSettings.FSynchronized; }
  void SetSynchronized(bool value);
  TSynchronizationRole SynchronizationRole() const { return FSynchronizationRole; }
  void SetSynchronizationRole(TSynchronizationRole value) { FSynchronizationRole = value; }
  // True when this grabber is a synchronized master and any registered grabber is
  // synchronized; it starts nothing.
  bool StartSynchronized() const;
  // The video display shows the frames (after WMShowDisplays, or at once when not
  // synchronized).
  bool DisplayShown() const { return FDisplayShown; }
  // Master position minus own position when synchronization was turned on, 100 ns units.
  int64_t SynchonizedSlaveLastPositionSet() const { return FSynchonizedSlaveLastPositionSet; }
  void SetStoreDeviceSettingsInRegistry(bool value);

  // Text overlays (engine_overlay.cpp), main thread. The properties address the overlay that
  // TextOverlay_Selector chose; stored values reach the next drawn frame.
  int TextOverlay_Selector() const { return FTextOverlaySelector; }
  void SetTextOverlay_Selector(int value);
  int TextOverlayCount() const;
  bool TextOverlay_Enabled() const;
  void SetTextOverlay_Enabled(bool value);
  QString TextOverlay_String() const;
  void SetTextOverlay_String(const QString& value);
  TOverlayFont TextOverlay_Font() const;
  void SetTextOverlay_Font(const TOverlayFont& value);
  // Alignment, edges, colours and shadow of the selected overlay.
  TOverlayLook TextOverlay_Look() const;
  int TextOverlay_Top() const;
  int TextOverlay_ScrollingSpeed() const;
  void SetTextOverlay_Left(int value);
  void SetTextOverlay_Top(int value);
  void SetTextOverlay_Right(int value);
  void SetTextOverlay_Align(TTextOverlayAlign value);
  void SetTextOverlay_Transparent(bool value);
  void SetTextOverlay_BkColor(uint32_t value);
  void SetTextOverlay_Shadow(bool value);
  void SetTextOverlay_ShadowColor(uint32_t value);
  void SetTextOverlay_ShadowDirection(TCardinalDirection value);
  void SetTextOverlay_ScrollingSpeed(int value);
  void SetTextOverlayCustomVar(int textOverlaySelector, int varIndex, const QString& varText);

  // The settings dialog of the capture device or of the compressor; true when it was shown.
  bool ShowDialog(TDialog dialog);
  // Shows an element's settings to the user; true when shown. Set by the panel: the engine
  // has no widgets.
  void SetPropertyPagesHandler(std::function<bool(GstElement*)> handler) {
    FPropertyPages = std::move(handler);
  }

  // Motion detection (engine_motion.cpp); main thread. The settings go to the detector under
  // its lock; the motion results are those of the latest result delivered to this thread.
  QString MotionDetector_Grid() const;
  void SetMotionDetector_Grid(const QString& value);
  bool MotionDetector_IsGridValid() const;
  int MotionDetector_GridXCount() const;
  int MotionDetector_GridYCount() const;
  double MotionDetector_GlobalMotionRatio() const;
  double MotionDetector_CellMotionRatio(int x, int y) const;
  QString MotionDetector_Get2DTextGrid() const;
  QString MotionDetector_Get2DTextMotion() const;
  void MotionDetector_SetGridSize(int x, int y);
  void SetMotionDetector_CompareRed(bool value) {
    EditMotionDetector([value](TImplMotionDetector& d) { d.FCompareRed = value; });
  }
  void SetMotionDetector_CompareGreen(bool value) {
    EditMotionDetector([value](TImplMotionDetector& d) { d.FCompareGreen = value; });
  }
  void SetMotionDetector_CompareBlue(bool value) {
    EditMotionDetector([value](TImplMotionDetector& d) { d.FCompareBlue = value; });
  }
  void SetMotionDetector_GreyScale(bool value) {
    EditMotionDetector([value](TImplMotionDetector& d) { d.SetGreyScale(value); });
  }
  void SetMotionDetector_ReduceVideoNoise(bool value) {
    EditMotionDetector([value](TImplMotionDetector& d) { d.SetReduceVideoNoise(value); });
  }
  // A change of the light over the whole picture is not motion (off: the detector as it was).
  void SetMotionDetector_LightChange(bool value) {
    EditMotionDetector([value](TImplMotionDetector& d) { d.SetLightChangeFilter(value); });
  }
  bool MotionDetector_LightChange() const;
  void SetMotionDetector_ReduceCPULoad(int value) {
    EditMotionDetector([value](TImplMotionDetector& d) { d.SetReduceCPULoad(value); });
  }
  void SetMotionDetector_MaxDetectionsPerSecond(double value);
  void SetMotionDetector_Triggered(bool value);
  void MotionDetector_TriggerNow();
  void MotionDetector_Reset() {
    EditMotionDetector([](TImplMotionDetector& d) { d.Reset(); });
  }
  // The no-motion stopwatch's clock; tests give their own.
  void SetMotionClock(TMsClock clock) {
    FRecordingOnMotionInterval = TCheckSysTime(std::move(clock));
  }
  bool IsRecordingRunning() const { return FIsRecordingRunning; }

 protected:
  bool event(QEvent* event) override;

 signals:
  // A new preview frame is waiting; emitted on the main thread at most once per paint.
  void PreviewFrameReady();

 private:
  // Building (engine_build.cpp).
  bool RestartGraph(TCurrentState kind, TRestartGraphType restartType);
  void SnapshotSettings(TCurrentState kind);
  bool CreateBaseGraph();
  bool AddRecordingWriter();
  bool BuildVideoRecording();
  bool BuildCopyRecording();
  bool InsertMjpegDecoder(GstElement*& pin, const char* media);
  Q_INVOKABLE void RefuseCopyStream();
  void SayCopyRefused(const QString& why);
  bool BuildVideoPreview();
  bool InsertVideoRenderer(GstElement* pin);
  bool InsertVideoFlip(GstElement*& pin);
  void ApplyVideoFlip();
  bool InsertOverlayBlend(GstElement*& pin, const char* name);
  GstElement* CreateCompressor();
  bool InsertGrabber(GstElement*& pin, int slot, int role);
  // Pre-motion frames (engine_premotion.cpp).
  void KeepPreMotionFrames(TGrabberControl& control);
  void ReportPreMotionShortened();
  bool Chain(GstElement*& pin, GstElement* element, const char* name, GstCaps* caps = nullptr);
  // A source's change of pictures (engine_caps_change.cpp).
  bool InsertCapsKeeper();
  void GoOnInNewFile();
  void RecordAnew();
  void ReleaseSlots();
  void LogStartFailure(TCurrentState kind, bool compressorTried);
  // Lifecycle (engine_lifecycle.cpp).
  bool CompleteGraph();
  void LogRecordingSubtypes(bool grabberOnRecording);
  bool ActivateGraph();
  bool ChangeGraphState(TGraphState state);
  bool StopGraph(bool notify = true, bool deviceLost = false);
  void ClearGraph(bool resetState);
  void FinishRecordingFile();
  int64_t RecordedFileTime() const;
  // A running recording's switch to a new file (engine_switch.cpp).
  enum TFileSwitch { fs_NotHeld, fs_NewWriterFailed, fs_Switched };
  void GenerateNewRecordingFile();
  std::unique_ptr<TAviFileWriter> MakeNextFileWriter();
  TFileSwitch SwitchFileWriter(std::unique_ptr<TAviFileWriter> next, bool writing,
                               int64_t& oldTime);
  void CloseGates();
  void FailNewRecordingFile(const QString& newFile);
  void ProcessGraphEvent(GstMessage* message);
  // Frames (engine_frames.cpp): the frame grabber's callbacks run on the streaming thread.
  void ConnectFrameCallbacks(TGrabberControl& control);
  void NotifyFrame();
  void HandleFrameReady();
  void OnPreviewSample(GstElement* appsink);
  TFrameInfo NumberFrame(int64_t sampleTime);
  void StampFrame(GstBuffer* buffer, int64_t sampleTime, int frameWidth);
  bool InsertFrameStamp(GstElement* pin);
  static GstPadProbeReturn StampProbe(GstPad* pad, GstPadProbeInfo* info, gpointer engine);
  void ProcessRGBFrame(GstVideoFrame* frame);
  GstVideoOverlayComposition* ComposeTextOverlays(const TFrameInfo& info, int frameWidth);
  void CreateFirstTextOverlay();
  TTextOverlay& SelectedTextOverlay() const;
  void AnalyseNewestFrame();
  std::optional<TMotionResult> ScanForMotion(TSampleInfo& newest, TSampleInfo* previous);
  std::optional<TMotionResult> TakeMotionResult();
  bool DeliverMotionResult(TMotionResult& result);
  const TMotionGrid& ShownMotionGrid() const;  // FMotionCS held, or on the main thread
  void EditMotionDetector(const std::function<void(TImplMotionDetector&)>& edit);
  void DecideRecordingOnMotion(bool motion);
  void NoteNextFramePassed(bool fileStart);
  void ResumeHeldRecording();
  // Dialogs and the element states they keep (engine_dialogs.cpp).
  void RestoreCompressorSettings(GstElement* encoder);
  void RestoreDeviceSettings(GstElement* source);
  bool ShowPropertyPages(GstElement* element);
  bool ShowDeviceDialog();
  bool ShowCompressorDialog();
  GstElement* LiveVideoSource() const;
  // Formats and files (engine_format.cpp, engine_record.cpp).
  bool SetCaptureFormat();
  void ApplyCompressionSettings(GstElement* encoder);
  TLogFn LogFn();
  TRecordingFiles& RecordingFiles();
  bool MakeOutputFileName();
  std::optional<qint64> FreeBytesFor(const QString& fileName) const;
  void MakeRoomToRecord();
  void GiveBackFileNumber() { RecordingFiles().ReleaseUnstartedRecording(); }
  // False when the file held no frame and was removed.
  bool PostProcessAviFile(const QString& fileName, int64_t realDuration);
  bool CheckCommandAllowed(TWMTask task, std::initializer_list<TCurrentState> allowed,
                           bool deviceRequired, int level);
  qintptr ProcessEngineMessage(TEventMsg kind, qintptr param,
                               const std::shared_ptr<const void>& payload);
  void RunEvent(TEventMsg kind, qintptr param, const std::shared_ptr<const void>& payload);
  void RunTask(TWMTask task);
  void StartGraphTask(TCurrentState kind);
  void FireLog(const txeventLog& line);
  // Loads the selected device (the first when none is selected); false when none could be.
  bool LoadVideoDevice();
  void DiscoverLoadedDevice(const struct TCapDeviceInfo& device);
  void SaveDeviceSettings();
  void UpdateSourceSize();
  void PumpMessages();
  bool OnMainThread() const;
  std::atomic<bool>& GuardOf(TEventMsg kind, qintptr param);
  void SettingChanged(unsigned scopes);
  bool IsSynchronizedAs(TSynchronizationRole role) const;
  int64_t CurrentPosition() const;
  void RepeatSynchronizedTask(TWMTask task);
  void ShowDisplays();
  void UpdateVideoEffects();

  // Main thread only, unless marked otherwise.
  QObject* IntfCb;
  int FUniqueID = 0;
  std::atomic<TCurrentState> FGraphType{cs_Down};  // also read by the streaming thread
  TGraphState FGraphState = gs_Stopped;
  TRestartGraphType FRestartGraphType = rgt_Normal;
  bool FLastPreviewFailed = false;
  bool FDiscovering = false;
  int FVideoDevice = -1;
  int FVideoDeviceLoadedIndex = -1;
  QString FVideoDeviceName;
  QString FLoadedRegistryId;
  bool FReloadingVideoDevice = false;
  bool FDeviceSettingsMaySave = false;
  bool FShutDown = false;
  int FVideoSize = 0;  // used when the size is not kept per device
  TDeviceSettingsBlock FVideoRegSave;
  TCapabilityLists FCapabilities;
  QSize FSourceSize{320, 240};
  QString FRecordingFileName;
  TEngineSettings FSettings;

  // The graph and what it runs on. Main thread, unless marked otherwise.
  std::unique_ptr<TGraph> FGraph;
  TCurrentSettings FCurrentSettings;
  TCurrentGraphData FCurrentGraphData;  // its frame fields: streaming thread
  TPerforming FPerforming;              // any thread
  TSmpBuffer FSmpBuffer;                // has its own lock
  TFrameSignals FFrameSignals;          // has its own lock
  std::unique_ptr<TFGThread> FFGThread;
  struct TGrabberHandler {
    std::unique_ptr<TGrabberControl> Control;  // shared with the element, which may read it
    TElementRef Grabber;
  };
  std::array<TGrabberHandler, kGrabberSlotCount> FGrabberHandlers;
  GstElement* F_VideoPin =
      nullptr;  // the element whose output ends the chain; owned by the pipeline
  GstElement* F_RecTeeVid = nullptr;
  GstElement* F_NetworkSource = nullptr;  // a network camera's bin; owned by the pipeline
  GstElement* F_CopyTee = nullptr;  // a local camera's MJPEG before its decoder, when copied
  std::unique_ptr<TSourceCapsKeeper> FCapsKeeper;  // of the graph; goes after the pipeline
  GstElement* F_VideoFlip = nullptr;
  // Held by the streaming thread while it stamps a frame; taken once more when the graph goes,
  // so the last stamp is ordered before what the teardown frees.
  std::mutex FStampInUse;  // mirrors what is recorded and shown; owned by the pipeline
  GstElement* F_AVIFileMux = nullptr;
  std::unique_ptr<TAviFileWriter> FFileWriter;  // the current file's muxer and writer
  GstElement* F_VideoCompressor = nullptr;
  QString FRealRecordingFileName;
  std::unique_ptr<TRecordingFiles> FRecordingFiles;
  TDiskProbe FDiskProbe;
  TRecentFrames FRecentFrames;  // counted by the streaming thread that stamps the frames
  // Storage checks (engine_storage.cpp), main thread.
  void ArmStorageCheck();
  void CheckStorage();
  void StopAsDiskFull();
  void SyncToDisk(const QString& file);
  std::thread FSyncThread;  // joined before the next flush and when the engine goes
  std::atomic<bool> FSyncInFlight{false};
  QTimer FStorageTimer;
  int FStorageCheckRecordingMs = 1000;
  int FStorageCheckWaitingMs = 10000;
  bool FRestartWhenRoom = false;
  TCurrentState FResumeOnReturn = cs_Down;  // what a lost camera was doing
  void ResumeAfterDeviceReturn();
  void EndWaits();  // a start or stop command of its own replaces the waits for room or device
  bool RequestStart(TCurrentState kind);  // a start, without ending the waits
  // Network cameras (engine_network.cpp), main thread.
  static constexpr int kNetworkDevice = -2;  // FVideoDevice and its loaded index for one
  bool LoadNetworkCamera();
  bool NetworkHadPicture() const { return FNetworkState && FNetworkState->LastFrameMs.load() > 0; }
  GstElement* CreateNetworkCameraSource();
  void HandleNetworkError(GstMessage* message);
  void ScheduleNetworkRetry();
  void RetryNetworkCamera();
  void WatchNetworkCamera();
  void NoteNetworkPicture();
  void NetworkLine(int level, const QString& line, TLogType type);
  std::optional<TNetworkAddress> FNetworkAddress;
  std::shared_ptr<TNetworkSourceState> FNetworkState;  // of the running graph
  TNetworkTimings FNetworkTimings;
  QTimer FNetworkWatch;  // while a network camera's graph runs
  QTimer FNetworkRetry;  // single shot while it is lost
  // What the retries of a lost network camera keep; a command of its own starts it afresh.
  struct TNetworkRetries {
    int DelayMs = 0;
    int Attempt = 0;
    int64_t LastLineMs = -1;
    bool WasLost = false;  // lost since the last command: its return is told
    int LastProblem = -1;  // the TNetworkFailure last written down
  };
  TNetworkRetries FRetries;
  int64_t FNetworkGraphStartMs = 0;
  bool FNetworkAwaitingPicture = false;  // no picture yet since this graph started
  bool FNetworkLossSent = false;         // this graph's loss is on its way
  mutable std::mutex FSecretsMutex;      // guards FSecrets: lines are logged on any thread
  std::shared_ptr<const TNetworkAddress> FSecrets;
  // A retry's start is quiet below errors: a camera away all night would fill the memo.
  std::atomic<bool> FQuietStart{false};
  qint64 FMinFreeBytes = 0;
  qint64 FMaxRecordingFileBytes = kDefaultMaxRecordingFileBytes;
  bool FWriterOutOfSpace = false;  // the file's writer failed for want of space
  TVideoEffects FVideoEffects;
  int FFramesNotified = 0;
  bool FRecordingStarted = false;
  bool FIsRecordingRunning = false;
  std::atomic<bool> FIsRecordingPaused{false};  // also read by the streaming thread
  bool FGraphAlreadyActived = false;
  bool FGeneratingNewRecordingFile = false;
  bool FRecordingFileNameChangedDuringRecording = false;
  mutable std::mutex FMotionCS;  // guards FMotionDetector: the scan's thread and the main thread
  TImplMotionDetector FMotionDetector;
  std::atomic<bool> FMotionDetectorTriggered{false};
  std::mutex FMotionResultsCS;  // guards FMotionResults
  std::deque<TMotionResult> FMotionResults;
  std::optional<TMotionGrid> FMotionGridShown;  // main thread: the grid of the latest result
  TCheckSysTime FRecordingOnMotionInterval;     // the no-motion stopwatch
  std::function<bool(GstElement*)> FPropertyPages;
  std::atomic<bool> FGraphAccessAllowed{false};
  std::atomic<bool> FSendsBlocked{false};  // while a teardown waits for the streaming threads
  mutable std::mutex FPreviewMutex;        // guards FPreviewSample
  TGstRef<GstSample> FPreviewSample;
  std::atomic<bool> FPreviewPaintPending{false};
  std::atomic<bool> FPreviewShown{true};
  bool FCopyStreamRefused = false;  // the camera sent no MJPEG or H.264: its encoder records
  size_t FPreMotionMaxBytes = size_t(256) << 20;  // raw frames: 1.4 MB each at 1280x720
  mutable std::mutex FTextOverlayListCS;  // guards the list; each overlay has its own lock
  std::vector<std::unique_ptr<TTextOverlay>> FTextOverlayList;
  int FTextOverlaySelector = 0;
  std::atomic<int> FTextOverlayEnabledCount{0};  // read by the streaming thread
  TSynchronizationRole FSynchronizationRole = sr_Master;
  int64_t FSynchonizedSlaveLastPositionSet = 0;
  bool FDisplayShown = false;

 private:
  // Read by any thread that logs or sends.
  std::atomic<bool> FEngineInitialized{false};
  std::atomic<bool> FDestroying{false};
  std::atomic<bool> FEventNotificationSynchrone{true};
  std::atomic<bool> FSyncCommands{true};
  bool FAutoRefreshPreview = false;
  std::array<std::atomic<bool>, kEventMsgCount> FBeingProcessedEvent{};
  std::array<std::atomic<bool>, kWMTaskCount> FBeingProcessedTask{};

  std::mutex FPendingMutex;  // guards FPendingSends
  std::vector<std::shared_ptr<TPendingSend>> FPendingSends;
  std::mutex FQueueMutex;  // guards FQueue
  std::deque<TEngineMessage> FQueue;
  void Enqueue(TEngineMessage message);
};

}  // namespace korvana
