// Starting and stopping the engine's graph.
#include "capture/capture_engine.h"

namespace korvana {

// Success rests only on loading the video device; a failure logs the error for the kind asked for
// and, for a recording with on-the-fly compression, also warns about the compressor.
bool TCaptureEngine::BuildGraph(TCurrentState kind) {
  const bool loaded = LoadVideoDevice();
  if (!loaded) {
    if (kind == cs_Preview) {
      LogMessage(true, ll_Error, 0, GetLogString(e_failed_to_start_preview),
                 e_failed_to_start_preview);
    } else {
      LogMessage(true, ll_Error, 0, GetLogString(e_failed_to_start_recording),
                 e_failed_to_start_recording);
      LogMessage(FSettings.FCompressionMode == cm_CompressOnTheFly, ll_Warning, 0,
                 GetLogString(e_compressor_possibly_not_suitable),
                 e_compressor_possibly_not_suitable);
    }
    return false;
  }
  FGraphState = gs_Running;
  return true;
}

void TCaptureEngine::StopGraph() {
  // Senders waiting on other threads are released before the graph is marked stopped and down.
  AbortPendingSends();
  FGraphState = gs_Stopped;
  FGraphType = cs_Down;
}

}  // namespace korvana
