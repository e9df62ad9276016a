// Building the preview and recording graphs of the selected capture device.
#include <gst/app/gstappsink.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "capture/engine/capture_engine.h"
#include "capture/devices/capture_format.h"
#include "capture/graph/avi_file_writer.h"
#include "capture/graph/graph_wrapper.h"
#include "capture/graph/korvana_elements.h"
#include "capture/devices/sync_manager.h"

namespace korvana {
namespace {

GstElement* Make(const char* factory) {
  return gst_element_factory_make(factory, nullptr);
}

}  // namespace

bool TCaptureEngine::RestartGraph(TCurrentState kind, TRestartGraphType restartType) {
  if (!EngineInitialized() || (kind != cs_Preview && kind != cs_Recording)) return false;
  if (LogMessage(FGraphType == cs_Recording, ll_Error, 0, "already recording",
                 e_stop_recording_first)) {
    return false;
  }
  if (!FPerforming.TryTake(pf_BuildGraph)) return false;
  bool ok = false;
  bool compressorTried = false;  // only then may a failed start be the compressor's fault
  try {
    StopGraph(false, false);
    ok = LoadVideoDevice() && FVideoDeviceLoadedIndex != -1;
    FRestartGraphType = restartType;
    FGraphType = kind;
    if (kind != cs_Preview) FLastPreviewFailed = false;
    if (ok) {
      SnapshotSettings(kind);
      ok = CreateBaseGraph();
    }
    if (ok && kind == cs_Preview) ok = BuildVideoPreview();
    if (ok && kind == cs_Recording) {
      ok = MakeOutputFileName() && AddRecordingWriter();
      compressorTried = ok;
      ok = ok && BuildVideoRecording() && BuildVideoPreview() &&
           RecordingFiles().EnsureRecordingFile(LogFn());
    }
    if (ok && restartType == rgt_Normal) ok = CompleteGraph() && ActivateGraph();
  } catch (...) {
    ok = false;
  }
  if (!ok) {
    ClearGraph(true);
    if (restartType == rgt_Normal) LogStartFailure(kind, compressorTried);
  }
  FPerforming.SetIdle(pf_BuildGraph);
  return ok;
}

void TCaptureEngine::LogStartFailure(TCurrentState kind, bool compressorTried) {
  if (kind == cs_Preview) {
    FLastPreviewFailed = true;
    LogMessage(true, ll_Error, 0, GetLogString(e_failed_to_start_preview),
               e_failed_to_start_preview);
    return;
  }
  FRecordingStarted = false;
  LogMessage(true, ll_Error, 0, GetLogString(e_failed_to_start_recording),
             e_failed_to_start_recording);
  // A camera, an address, a drive or a file that failed first has said why; the compressor
  // never had a chance to fail then.
  LogMessage(FSettings.FCompressionMode == cm_CompressOnTheFly && compressorTried, ll_Warning, 0,
             GetLogString(e_compressor_possibly_not_suitable), e_compressor_possibly_not_suitable);
}

void TCaptureEngine::SnapshotSettings(TCurrentState kind) {
  TCurrentSettings& snapshot = FCurrentSettings;
  snapshot = TCurrentSettings();
  snapshot.FrameGrabber = FSettings.FFrameGrabber;
  snapshot.MotionDetectorEnabled = FSettings.FMotionDetector_Enabled;
  snapshot.RecordingOnMotion_Enabled = FSettings.FRecordingOnMotion_Enabled;
  snapshot.RecordingPauseCreatesNewFile = FSettings.FRecordingPauseCreatesNewFile;
  snapshot.PreMotionSeconds = FSettings.FRecordingOnMotion_PreMotionSeconds;
  snapshot.OverlayAfterTransform = FSettings.FOverlayAfterTransform;
  snapshot.CompressionMode = FSettings.FCompressionMode;
  snapshot.VideoCompressor = FSettings.FVideoCompressor;
  snapshot.VideoCompressorName =
      TSyncManager::Instance()._Sync_GetDeviceName(dc_VideoCompressors, FSettings.FVideoCompressor);
  snapshot.CopyStream = kind == cs_Recording && FSettings.FRecordingCopyStream &&
                        !FCopyStreamRefused;
  snapshot.VideoRenderer = FSettings.FVideoRenderer;
  snapshot.FrameRateSet = FSettings.FFrameRate > 0;
  snapshot.FrameRate = snapshot.FrameRateSet ? FSettings.FFrameRate : kDefaultFrameRate;
  snapshot.VideoSize = FCapabilities.Sizes.SizeAt(VideoSize());
  if (!snapshot.VideoSize.isValid() && FCapabilities.Sizes.Count() > 0) {
    LogMessage(true, ll_Error, 0, "VideoSize index out of range, default size used",
               e_index_out_of_range);
    snapshot.VideoSize = FCapabilities.Sizes.SizeAt(0);
  }
  if ((snapshot.MotionDetectorEnabled || snapshot.RecordingOnMotion_Enabled) &&
      snapshot.FrameGrabber == fg_Disabled) {
    LogMessage(true, ll_Warning, 0, "the motion detection requires the frame grabber",
               e_incompatible_options);
    snapshot.MotionDetectorEnabled = snapshot.RecordingOnMotion_Enabled = false;
  }
  if (snapshot.MotionDetectorEnabled && snapshot.RecordingOnMotion_Enabled &&
      kind == cs_Recording) {
    snapshot.HoldRecording = snapshot.RecordingCanPause = true;
  }
  EditMotionDetector([&](TImplMotionDetector& d) { d.FEnabled = snapshot.MotionDetectorEnabled; });
  FRecordingFileNameChangedDuringRecording = false;
  snapshot.RecordingInNativeFormat = FSettings.FRecordingInNativeFormat;
  if (snapshot.CompressionMode == cm_CompressOnTheFly && snapshot.RecordingInNativeFormat) {
    LogMessage(true, ll_Warning, 0,
               "cm_CompressOnTheFly not compatible with RecordingInNativeFormat => "
               "RecordingInNativeFormat disabled",
               e_incompatible_options);
    snapshot.RecordingInNativeFormat = false;
  }
}

bool TCaptureEngine::CreateBaseGraph() {
  if (!RegisterKorvanaElements(LogFn())) return false;
  FFrameSignals.ResetStopGraph();
  FCurrentGraphData.Reset();
  if (!FGraph) {
    FGraph = std::make_unique<TGraph>([this](TGstRef<GstMessage> message) {
      NotifyEngineEvent(WM_MediaEventExNotify, 0, nm_Post,
                        std::shared_ptr<const void>(message.Release(), [](const void* m) {
                          gst_message_unref(static_cast<GstMessage*>(const_cast<void*>(m)));
                        }));
    });
  }
  if (LogMessage(!FGraph->CreateGraph(), ll_Error, 0, "set filter graph", e_set_filter_graph)) {
    return false;
  }
  if (UsesNetworkCamera()) {
    // A network source is made anew for every graph: one that failed keeps nothing worth reusing.
    GstElement* source = CreateNetworkCameraSource();
    if (!source) return false;
    if (!FGraph->AddFilter(source, "Network Camera")) {
      gst_object_unref(gst_object_ref_sink(source));
      return false;
    }
    F_VideoPin = F_NetworkSource = source;
    return SetCaptureFormat() && InsertCapsKeeper();
  }
  GstElement* source = FGraph->ReuseVideoDevice(FVideoDeviceName);
  if (!source) {
    const TCapDeviceInfo* device =
        TSyncManager::Instance().Devices(dc_VideoDevices).Info(FVideoDeviceLoadedIndex);
    source =
        device && device->Moniker.CreateElement ? device->Moniker.CreateElement(nullptr) : nullptr;
    if (!source) return false;
    FGraph->KeepVideoDevice(GST_ELEMENT(gst_object_ref_sink(source)), FVideoDeviceName);
    gst_object_unref(source);  // the graph keeps its own reference
  }
  RestoreDeviceSettings(source);
  if (!FGraph->AddFilter(source, FVideoDeviceName.toUtf8().constData())) return false;
  F_VideoPin = source;
  return SetCaptureFormat() && InsertCapsKeeper();
}

bool TCaptureEngine::Chain(GstElement*& pin, GstElement* element, const char* name, GstCaps* caps) {
  if (!element || !FGraph->AddFilter(element, name)) return false;
  if (!FGraph->Connect(pin, element, caps)) {
    gst_element_set_state(element, GST_STATE_NULL);
    gst_bin_remove(GST_BIN(FGraph->Pipeline()), element);
    return false;
  }
  pin = element;
  return true;
}

bool TCaptureEngine::AddRecordingWriter() {
  const QString fileName = RecordingFiles().OutputFileName();
  QFile probe(fileName);
  if (!probe.open(QIODevice::WriteOnly) && fileName.size() > 3) {
    QDir().mkpath(QFileInfo(fileName).absolutePath());
  }
  if (LogMessage(!probe.isOpen() && !probe.open(QIODevice::WriteOnly), ll_Error, 0,
                 "failed to create file: " + fileName, e_failed_to_create_file)) {
    return false;
  }
  probe.close();
  FFileWriter = TAviFileWriter::Create(fileName);
  const bool ok = FFileWriter && FFileWriter->AddTo(GST_BIN(FGraph->Pipeline()));
  if (LogMessage(!ok, ll_Error, 0, "set outputfilename (mux/sink", e_set_output_file_name))
    return false;
  F_AVIFileMux = FFileWriter->Mux();
  return true;
}

namespace {

// The raw formats an encoder takes, as its sink pad answers before it runs; null for any.
TCapsRef EncoderFormats(GstElement* encoder) {
  TGstRef<GstPad> pad = TGstRef<GstPad>::Adopt(gst_element_get_static_pad(encoder, "sink"));
  if (!pad) return {};
  TCapsRef caps = TCapsRef::Adopt(gst_pad_query_caps(pad.Get(), nullptr));
  if (!caps || gst_caps_is_any(caps.Get()) || gst_caps_is_empty(caps.Get())) return {};
  return caps;
}

}  // namespace

// The camera's frames are converted once, to the encoder's format, as a bare recording does;
// the flips and the stamp follow when the frame grabber serves the file. Behind the tee the
// file's branch holds only the gates and the overlay's blend; the detector and the preview
// take their own branch (see BuildVideoPreview).
bool TCaptureEngine::BuildVideoRecording() {
  if (FCurrentSettings.CopyStream) return BuildCopyRecording();
  GstElement* pin = F_VideoPin;
  const TFrameGrabber grabber = FCurrentSettings.FrameGrabber;
  const bool stampHere = grabber == fg_BothStreams || grabber == fg_CaptureStream;
  const TElementRef encoder = TElementRef::Adopt(CreateCompressor());
  if (!encoder) return false;
  const TCapsRef formats = EncoderFormats(encoder.Get());
  const QString unsuitable =
      FCurrentSettings.VideoCompressorName + " video compressor not suitable";
  if (LogMessage(!Chain(pin, Make("videoconvert"), "Compressor Converter", formats.Get()), ll_Error,
                 0, unsuitable, e_video_compressor_not_suitable)) {
    return false;
  }
  if (stampHere && !(InsertVideoFlip(pin) && InsertFrameStamp(pin))) return false;
  GstElement* tee = Make("tee");
  if (!Chain(pin, tee, "TCGTeeVidRec11")) return false;
  F_RecTeeVid = tee;
  GstElement* queue = Make("queue");
  if (!Chain(pin, queue, "RecordingQueue")) return false;
  // While a switch to a new file holds the branch, the frames wait here: up to a second of them
  // (the default), whatever their size.
  g_object_set(queue, "max-size-bytes", 0u, nullptr);
  if (FCurrentSettings.RecordingCanPause &&
      !InsertGrabber(pin, kSlotUncompressedGate, kRoleUncompressedGate)) {
    return false;
  }
  if (stampHere && !InsertOverlayBlend(pin, "Recording Overlay")) return false;
  if (LogMessage(!Chain(pin, encoder.Get(), "Compressor"), ll_Error, 0, unsuitable,
                 e_video_compressor_not_suitable)) {
    return false;
  }
  F_VideoCompressor = encoder.Get();
  RestoreCompressorSettings(encoder.Get());
  ApplyCompressionSettings(encoder.Get());
  if (FCurrentSettings.RecordingCanPause &&
      !InsertGrabber(pin, kSlotCompressedGate, kRoleCompressedGate)) {
    return false;
  }
  if (!FGraph->Connect(pin, F_AVIFileMux, nullptr)) return false;
  F_VideoPin = nullptr;  // the preview takes its picture from the tee
  return true;
}

// Alone (a preview) or behind the recording's tee: the flips and the stamp unless the file's
// branch has them, then the frame grabber on BGRx frames, then the panel's renderer.
bool TCaptureEngine::BuildVideoPreview() {
  const bool behindTee = F_VideoPin == nullptr;
  GstElement* pin = behindTee ? F_RecTeeVid : F_VideoPin;
  if (!pin) return false;
  const TFrameGrabber grabber = FCurrentSettings.FrameGrabber;
  if (grabber != fg_Disabled) {
    // No queue of its own: the frame is converted and scanned on the thread that delivered
    // it, while it is hot; only the file's branch and the panel's have queues.
    const bool stampHere = !behindTee || grabber == fg_PreviewStream;
    if (stampHere && !(InsertVideoFlip(pin) && InsertFrameStamp(pin))) return false;
    if (!InsertGrabber(pin, kSlotFrameGrabber, kRoleFrameGrabber)) {
      FCurrentSettings.FrameGrabber = fg_Disabled;
    }
  }
  if (!InsertVideoRenderer(pin)) return false;
  F_VideoPin = nullptr;
  return true;
}

// The panel shows the newest frame of an appsink that drops what the panel has not taken:
// it never holds up the recording branch, and it needs no thread of its own, which would cost
// a wake-up at every frame.
bool TCaptureEngine::InsertVideoRenderer(GstElement* pin) {
  if (FCurrentSettings.VideoRenderer == vr_None)
    return Chain(pin, Make("fakesink"), "Null Renderer");
  GstElement* sink = Make("appsink");
  if (sink) {
    g_object_set(sink, "drop", TRUE, "max-buffers", 1u, "sync", FALSE, "emit-signals", FALSE,
                 nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink* appsink, gpointer self) {
      static_cast<TCaptureEngine*>(self)->OnPreviewSample(GST_ELEMENT(appsink));
      return GST_FLOW_OK;
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
  }
  TCapsRef bgrx = TCapsRef::Adopt(gst_caps_from_string("video/x-raw,format=BGRx"));
  const bool rendered = Chain(pin, Make("videoconvert"), "Preview Converter") &&
                        Chain(pin, sink, "Video Renderer", bgrx.Get());
  if (!rendered && sink && !GST_OBJECT_PARENT(sink)) gst_object_unref(gst_object_ref_sink(sink));
  LogMessage(!rendered, ll_Trace, 0, "insert video renderer", e_failed);
  return rendered;
}

}  // namespace korvana
