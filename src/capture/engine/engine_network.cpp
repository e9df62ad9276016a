// Network cameras: the address instead of a device of the list, their losses, their retries with
// a doubling wait, and the lines that tell people about it with the credentials masked.
#include "capture/engine/capture_engine.h"

namespace korvana {

void TCaptureEngine::SetNetworkCamera(const QString& url, const QString& user,
                                      const QString& password) {
  std::shared_ptr<const TNetworkAddress> secrets;
  if (url.trimmed().isEmpty()) {
    FNetworkAddress.reset();
    if (FVideoDevice == kNetworkDevice) FVideoDevice = -1;
  } else {
    FNetworkAddress = TNetworkAddress::Parse(url, user, password);
    secrets = std::make_shared<const TNetworkAddress>(*FNetworkAddress);
    FVideoDevice = kNetworkDevice;
  }
  {
    std::lock_guard lock(FSecretsMutex);
    FSecrets = std::move(secrets);
  }
  FVideoDeviceLoadedIndex = -1;  // loaded anew at the next start
  if (FGraphType == cs_Preview || FGraphType == cs_Recording) {
    SettingChanged(ss_Preview | ss_Recording);
  } else if (FGraphType == cs_Down && EngineInitialized()) {
    // A bad address is told at the start, once; the list shows it all the same.
    if (!FNetworkAddress || FNetworkAddress->Usable())
      LoadVideoDevice();
    else if (Events.OnVideoDeviceSelected && !Destroying())
      Events.OnVideoDeviceSelected(IntfCb);
  }
}

bool TCaptureEngine::LoadNetworkCamera() {
  const TNetworkAddress& address = *FNetworkAddress;
  if (address.Problem == na_Malformed) {
    LogMessage(true, ll_Error, 0, "network camera: not a valid address: " + address.Masked,
               e_add_source_filter);
    return false;
  }
  if (address.Problem == na_UnknownScheme) {
    LogMessage(
        true, ll_Error, 0,
        "network camera: no source for \"" + address.Scheme + "\" addresses: " + address.Masked,
        e_add_source_filter);
    return false;
  }
  if (FVideoDeviceLoadedIndex == kNetworkDevice) return true;
  SaveDeviceSettings();  // of a device of the list loaded before
  FVideoDeviceLoadedIndex = kNetworkDevice;
  FVideoDeviceName = address.Masked;
  FLoadedRegistryId.clear();
  FVideoRegSave.Reset();
  FDeviceSettingsMaySave = false;  // nothing of a network camera goes to the device store
  FCapabilities = TCapabilityLists();
  UpdateSourceSize();
  if (Events.OnVideoDeviceSelected && !Destroying()) Events.OnVideoDeviceSelected(IntfCb);
  return true;
}

GstElement* TCaptureEngine::CreateNetworkCameraSource() {
  TNetworkSourceOptions options;
  options.FrameRate = std::max(1, (FCurrentSettings.FrameRate + 50) / 100);  // whole frames
  FNetworkState = std::make_shared<TNetworkSourceState>();
  options.CopyStream = FCurrentSettings.CopyStream;
  // The wake-up carries no data, not even a closure: the media type waits in the source's state.
  options.CopyRefused = [this] {
    QMetaObject::invokeMethod(this, "RefuseCopyStream", Qt::QueuedConnection);
  };
  GstElement* source = CreateNetworkSource(*FNetworkAddress, options, FNetworkState);
  if (LogMessage(!source, ll_Error, 0, "network camera: GStreamer lacks uridecodebin or videorate",
                 e_add_source_filter)) {
    return nullptr;
  }
  FNetworkGraphStartMs = MonotonicMs();
  FNetworkLossSent = false;
  FNetworkAwaitingPicture = true;
  FNetworkWatch.start(FNetworkTimings.WatchMs);
  return source;
}

void TCaptureEngine::NetworkLine(int level, const QString& line, TLogType type) {
  LogMessage(true, level, 0, "network camera: " + line, type);
}

// A failure is written down when it differs from the last one, so a camera refused at every
// attempt says so once.
void TCaptureEngine::HandleNetworkError(GstMessage* message) {
  // The first error of a graph tells why; those after it follow from it.
  if (FNetworkLossSent) return;
  FNetworkLossSent = true;
  GError* error = nullptr;
  gst_message_parse_error(message, &error, nullptr);
  const TNetworkFailure failure = ClassifyNetworkError(error, *FNetworkState);
  const QString detail = error ? FNetworkAddress->Mask(QString::fromUtf8(error->message)) : "";
  if (error) g_error_free(error);
  const QString& where = FNetworkAddress->Masked;
  if (failure != FRetries.LastProblem) {
    FRetries.LastProblem = failure;
    switch (failure) {
      case nf_NoConnection:
        NetworkLine(ll_Error, "no connection to " + where, e_failed_to_connect_to_server);
        break;
      case nf_NotAuthorized:
        NetworkLine(ll_Error, "user name or password refused by " + where,
                    e_failed_to_connect_to_server);
        break;
      case nf_NoVideo:
        NetworkLine(ll_Error, "no video in the stream of " + where, e_failed_to_connect_to_server);
        break;
      case nf_PartTooLarge:
        NetworkLine(ll_Warning,
                    "picture too large from " + where + ": more than " +
                        QString::number(kMaxNetworkPartBytes >> 20) + " MB in one part",
                    w_server_lost_next_retry);
        break;
      case nf_Lost:
      case nf_Stalled:
        NetworkLine(ll_Warning, "stream of " + where + " lost (" + detail + ")",
                    w_server_lost_next_retry);
        break;
    }
  }
  SendTask(WMDeviceLost, true);
}

// The camera answered with a picture: the retries start from the beginning again next time.
void TCaptureEngine::NoteNetworkPicture() {
  FNetworkAwaitingPicture = false;
  const bool wasLost = FRetries.WasLost;
  FRetries = {};
  if (!wasLost) return;
  NetworkLine(ll_Info,
              FGraphType == cs_Recording ? "back, recording goes on in a new file"
                                         : "back, preview goes on",
              w_information);
}

void TCaptureEngine::ScheduleNetworkRetry() {
  if (FResumeOnReturn == cs_Down || FDestroying) return;
  const bool hadPicture = NetworkHadPicture();
  if (FNetworkAwaitingPicture && hadPicture) NoteNetworkPicture();  // between two watches
  FRetries.WasLost = FRetries.WasLost || hadPicture;
  FNetworkAwaitingPicture = false;
  FRetries.DelayMs = FRetries.DelayMs <= 0
                         ? FNetworkTimings.FirstRetryMs
                         : std::min(FRetries.DelayMs * 2, FNetworkTimings.LongestRetryMs);
  FNetworkRetry.start(FRetries.DelayMs);
}

// The command that ran before the loss runs again, without ending the retries as a command of
// its own would.
void TCaptureEngine::RetryNetworkCamera() {
  if (FResumeOnReturn == cs_Down || FGraphType != cs_Down || FDestroying || !UsesNetworkCamera()) {
    return;
  }
  ++FRetries.Attempt;
  const int64_t now = MonotonicMs();
  if (FRetries.LastLineMs < 0 || now - FRetries.LastLineMs >= FNetworkTimings.RetryLineGapMs) {
    FRetries.LastLineMs = now;
    NetworkLine(ll_Info,
                "connecting again to " + FNetworkAddress->Masked + " (attempt " +
                    QString::number(FRetries.Attempt) + ")",
                w_server_lost_next_retry);
  }
  // The retries' own state stays: an error handled while the start runs is told only once.
  const TCurrentState resume = FResumeOnReturn;
  FResumeOnReturn = cs_Down;
  FQuietStart = true;
  RequestStart(resume);
  FQuietStart = false;
  // Refused before it ran (the address or the graph), unless a loss handled meanwhile has
  // already planned the next attempt.
  if (FGraphType == cs_Down && !FNetworkRetry.isActive()) {
    FResumeOnReturn = resume;
    ScheduleNetworkRetry();
  }
}

// Once a watch interval: the first picture after a start tells the return, and a camera that
// sends nothing for the stall time is lost.
void TCaptureEngine::WatchNetworkCamera() {
  if (!UsesNetworkCamera() || (FGraphType != cs_Preview && FGraphType != cs_Recording) ||
      !FNetworkState) {
    FNetworkWatch.stop();
    return;
  }
  const int64_t now = MonotonicMs();
  const int64_t lastFrame = FNetworkState->LastFrameMs.load();
  if (FNetworkAwaitingPicture && lastFrame > 0) NoteNetworkPicture();
  const int64_t since = std::max(lastFrame, FNetworkGraphStartMs);
  if (now - since < FNetworkTimings.StallMs) return;
  FNetworkWatch.stop();
  if (FNetworkLossSent) return;
  FNetworkLossSent = true;
  if (FRetries.LastProblem != nf_Stalled) {
    FRetries.LastProblem = nf_Stalled;
    NetworkLine(ll_Warning,
                "no picture from " + FNetworkAddress->Masked + " for " +
                    QString::number(FNetworkTimings.StallMs / 1000.0) + " s",
                w_server_lost_next_retry);
  }
  SendTask(WMDeviceLost, true);
}

}  // namespace korvana
