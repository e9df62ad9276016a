#include "capture/graph/korvana_pause_gate.h"

#include <gst/video/video.h>

#include <atomic>
#include <new>

#include "capture/graph/element_control.h"
#include "capture/graph/pre_motion_ring.h"

GST_DEBUG_CATEGORY_STATIC(korvana_pause_gate_debug);
#define GST_CAT_DEFAULT korvana_pause_gate_debug

using korvana::TGrabberControl;

enum { PROP_0, PROP_CONTROL };

#define DEFAULT_CONTROL nullptr

struct _KorvanaPauseGate {
  GstBaseTransform parent;
  // The engine's block; swapped by the engine on the main thread while the element is not
  // streaming (the block must outlive its use), read once a buffer by the streaming thread.
  std::atomic<TGrabberControl*> control;
  // A buffer was dropped since the last one passed: the streaming thread's, cleared by start().
  std::atomic<bool> discont;
  // With kept frames, the streaming thread's own time line (reset by start()): the shift it
  // subtracts, and the last passed frame's time and length before the shift.
  korvana::TPreMotionRing* kept;
  GstClockTime keptShift;
  GstClockTime lastPts;
  GstClockTime lastDuration;
  bool shortenedSaid;
};

G_DEFINE_TYPE(KorvanaPauseGate, korvana_pause_gate, GST_TYPE_BASE_TRANSFORM)

static GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);
static GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

static GstFlowReturn korvana_pause_gate_drop(KorvanaPauseGate* self, const char* why,
                                             GstBuffer* buffer) {
  GST_LOG_OBJECT(self, "dropping %" GST_PTR_FORMAT ": %s", buffer, why);
  self->discont = true;
  return GST_BASE_TRANSFORM_FLOW_DROPPED;
}

static GstClockTime korvana_pause_gate_shift(GstClockTime time, GstClockTime delta,
                                             GstClockTime floor) {
  if (!GST_CLOCK_TIME_IS_VALID(time)) return time;
  return time > floor + delta ? time - delta : floor;
}

static GstClockTime korvana_pause_gate_pts_floor(GstBaseTransform* trans) {
  return trans->segment.format == GST_FORMAT_TIME ? trans->segment.start : 0;
}

// Passed, with the time the file places it by: the engine's notes of a period's first live frame
// and of a file's first frame (a kept one, from before the motion, may be that), as running
// times (100 ns).
static void korvana_pause_gate_note_passed(GstBaseTransform* trans, TGrabberControl& control,
                                           GstBuffer* buffer, bool live) {
  const bool period =
      live && control.NoteNextPassed.load() && control.NoteNextPassed.exchange(false);
  const bool fileStart = control.NoteFileStart.load() && control.NoteFileStart.exchange(false);
  if (!period && !fileStart) return;
  const GstClockTime running =
      gst_segment_to_running_time(&trans->segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
  const int64_t time = GST_CLOCK_TIME_IS_VALID(running) ? int64_t(running / 100) : -1;
  if (period) control.PassedRunningTime = time;
  if (fileStart) control.FileStartRunningTime = time;
}

// Closed with frames to keep: the newest of them stay, up to the control block's bounds.
static void korvana_pause_gate_keep(KorvanaPauseGate* self, TGrabberControl& control,
                                    GstBuffer* buffer) {
  if (!self->kept->Keep(buffer) && !self->shortenedSaid) {
    self->shortenedSaid = true;
    control.PreMotionShortenedTo = int(self->kept->Frames());
  }
}

// The time line with kept frames: a new file's first frame (the first to pass after the engine
// said so) goes to its start; after a pause the frames go on one frame after the last one
// passed, cutting out only the frames that were neither passed nor kept.
static void korvana_pause_gate_retime(KorvanaPauseGate* self, GstBaseTransform* trans,
                                      TGrabberControl& control, GstBuffer* buffer, bool first) {
  const GstClockTime pts = GST_BUFFER_PTS(buffer);
  if (!GST_CLOCK_TIME_IS_VALID(pts)) return;
  const GstClockTime floor = korvana_pause_gate_pts_floor(trans);
  if (control.FileStart.exchange(false)) {
    self->keptShift = pts > floor ? pts - floor : 0;
  } else if (first && GST_CLOCK_TIME_IS_VALID(self->lastPts) &&
             GST_CLOCK_TIME_IS_VALID(self->lastDuration) &&
             pts > self->lastPts + self->lastDuration) {
    self->keptShift += pts - self->lastPts - self->lastDuration;
  }
  if (GST_CLOCK_TIME_IS_VALID(self->lastPts) && pts > self->lastPts && !first)
    self->lastDuration = pts - self->lastPts;
  else if (GST_BUFFER_DURATION_IS_VALID(buffer))
    self->lastDuration = GST_BUFFER_DURATION(buffer);
  self->lastPts = pts;
  GST_BUFFER_PTS(buffer) = korvana_pause_gate_shift(pts, self->keptShift, floor);
  GST_BUFFER_DTS(buffer) = korvana_pause_gate_shift(GST_BUFFER_DTS(buffer), self->keptShift, 0);
}

// Opening with kept frames: they go first, oldest first, each retimed like a live one.
static GstFlowReturn korvana_pause_gate_push_kept(KorvanaPauseGate* self, GstBaseTransform* trans,
                                                  TGrabberControl& control, bool& first) {
  while (GstBuffer* kept = self->kept->TakeOldest()) {
    if (first) GST_BUFFER_FLAG_SET(kept, GST_BUFFER_FLAG_DISCONT);
    korvana_pause_gate_retime(self, trans, control, kept, first);
    first = false;
    control.LockAVIFrameNumber.fetch_add(1);
    korvana_pause_gate_note_passed(trans, control, kept, false);
    if (GST_CLOCK_TIME_IS_VALID(self->lastDuration))
      control.KeptTime.fetch_add(int64_t(self->lastDuration / 100));
    const GstFlowReturn flow = gst_pad_push(trans->srcpad, kept);
    if (flow != GST_FLOW_OK) {
      self->kept->Clear();
      return flow;
    }
  }
  return GST_FLOW_OK;
}

// On its own time line: the kept frames first (there are some only after a closed time), then
// this one.
static GstFlowReturn korvana_pause_gate_pass_retimed(KorvanaPauseGate* self,
                                                     GstBaseTransform* trans,
                                                     TGrabberControl& control, GstBuffer* buffer,
                                                     bool first) {
  const GstFlowReturn flow = korvana_pause_gate_push_kept(self, trans, control, first);
  if (flow != GST_FLOW_OK) return flow;
  if (first) GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
  korvana_pause_gate_retime(self, trans, control, buffer, first);
  control.LockAVIFrameNumber.fetch_add(1);
  korvana_pause_gate_note_passed(trans, control, buffer, true);
  return GST_FLOW_OK;
}

// The camera's own compressed frames: a file or a period begins at a key frame, the kept one
// at or before the first frame passed; with no time to keep, a live key frame begins it alone.
static GstFlowReturn korvana_pause_gate_pass_copy(KorvanaPauseGate* self, GstBaseTransform* trans,
                                                  TGrabberControl& control, GstBuffer* buffer) {
  const bool first = self->discont.exchange(false) || !GST_CLOCK_TIME_IS_VALID(self->lastPts);
  const bool key = !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
  if (first && self->kept->Frames() == 0 && !key) {
    self->discont = true;
    return korvana_pause_gate_drop(self, "waiting for a key frame", buffer);
  }
  if (first && key && control.PreMotionFrames == 0) self->kept->Clear();
  return korvana_pause_gate_pass_retimed(self, trans, control, buffer, first);
}

static GstFlowReturn korvana_pause_gate_transform_ip(GstBaseTransform* trans, GstBuffer* buffer) {
  auto* self = KORVANA_PAUSE_GATE(trans);
  TGrabberControl* control = self->control.load(std::memory_order_acquire);
  if (!control) return GST_FLOW_OK;
  const std::lock_guard inUse(control->InUse);

  if (control->LockState.load()) {
    if (control->PreMotionFrames > 0 || control->CopyStream)
      korvana_pause_gate_keep(self, *control, buffer);
    return korvana_pause_gate_drop(self, "gate closed", buffer);
  }
  if (control->CopyStream) return korvana_pause_gate_pass_copy(self, trans, *control, buffer);
  // A delta unit after a gap refers to frames the muxer never saw.
  if (self->discont && GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT))
    return korvana_pause_gate_drop(self, "waiting for a key frame", buffer);

  if (control->ClearFrame.exchange(false)) {
    // No times: the encoder makes the very next frame, this buffer, a key frame.
    GST_DEBUG_OBJECT(self, "asking downstream for a key frame");
    gst_pad_push_event(trans->srcpad,
                       gst_video_event_new_downstream_force_key_unit(
                           GST_CLOCK_TIME_NONE, GST_CLOCK_TIME_NONE, GST_CLOCK_TIME_NONE, TRUE, 0));
  }
  if (control->PreMotionFrames > 0)
    return korvana_pause_gate_pass_retimed(self, trans, *control, buffer,
                                           self->discont.exchange(false));
  if (self->discont) {
    GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
    self->discont = false;
  }
  const int64_t delta100ns = control->DeltaTime.load();
  if (control->LockShf && delta100ns > 0) {
    const GstClockTime delta = static_cast<GstClockTime>(delta100ns) * 100;
    // A PTS before the segment has no running time and the muxer would drop the buffer.
    // Encoders put their segment 1000 hours in (room for DTS before PTS), so the floor is
    // the segment's start, not 0; a DTS has no such meaning and only stays positive.
    const GstClockTime ptsFloor = korvana_pause_gate_pts_floor(trans);
    GST_BUFFER_PTS(buffer) = korvana_pause_gate_shift(GST_BUFFER_PTS(buffer), delta, ptsFloor);
    GST_BUFFER_DTS(buffer) = korvana_pause_gate_shift(GST_BUFFER_DTS(buffer), delta, 0);
  }
  control->LockAVIFrameNumber.fetch_add(1);
  korvana_pause_gate_note_passed(trans, *control, buffer, true);
  return GST_FLOW_OK;
}

static void korvana_pause_gate_reset(KorvanaPauseGate* self) {
  self->discont = false;
  self->kept->Clear();
  // The engine sets the bounds before the stream starts, as it does the time shift.
  const TGrabberControl* control = self->control.load(std::memory_order_acquire);
  if (control) {
    self->kept->SetKeyFrameAligned(control->CopyStream);
    self->kept->SetLimits(size_t(control->PreMotionFrames), control->PreMotionMaxBytes);
  }
  self->keptShift = 0;
  self->lastPts = self->lastDuration = GST_CLOCK_TIME_NONE;
  self->shortenedSaid = false;
}

static gboolean korvana_pause_gate_start(GstBaseTransform* trans) {
  korvana_pause_gate_reset(KORVANA_PAUSE_GATE(trans));
  return TRUE;
}

// The kept frames go with the stream: a stopped graph never writes them.
static gboolean korvana_pause_gate_stop(GstBaseTransform* trans) {
  korvana_pause_gate_reset(KORVANA_PAUSE_GATE(trans));
  return TRUE;
}

static void korvana_pause_gate_finalize(GObject* object) {
  delete KORVANA_PAUSE_GATE(object)->kept;
  G_OBJECT_CLASS(korvana_pause_gate_parent_class)->finalize(object);
}

static void korvana_pause_gate_set_property(GObject* object, guint prop_id, const GValue* value,
                                            GParamSpec* pspec) {
  auto* self = KORVANA_PAUSE_GATE(object);
  switch (prop_id) {
    case PROP_CONTROL: {
      auto* control = static_cast<TGrabberControl*>(g_value_get_pointer(value));
      if (control) korvana::AnswerGrabberControl(*control);
      self->control.store(control, std::memory_order_release);
      // A gate shifts time stamps, so it needs buffers whose metadata it may write; without
      // a block it has nothing to do.
      gst_base_transform_set_passthrough(GST_BASE_TRANSFORM(self), control == nullptr);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

static void korvana_pause_gate_get_property(GObject* object, guint prop_id, GValue* value,
                                            GParamSpec* pspec) {
  auto* self = KORVANA_PAUSE_GATE(object);
  switch (prop_id) {
    case PROP_CONTROL:
      g_value_set_pointer(value, self->control.load());
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

static void korvana_pause_gate_class_init(KorvanaPauseGateClass* klass) {
  GObjectClass* gobject_class = G_OBJECT_CLASS(klass);
  GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
  GstBaseTransformClass* trans_class = GST_BASE_TRANSFORM_CLASS(klass);

  GST_DEBUG_CATEGORY_INIT(korvana_pause_gate_debug, "korvanapausegate", 0, "Korvana pause gate");

  gobject_class->set_property = korvana_pause_gate_set_property;
  gobject_class->get_property = korvana_pause_gate_get_property;
  gobject_class->finalize = korvana_pause_gate_finalize;
  g_object_class_install_property(
      gobject_class, PROP_CONTROL,
      g_param_spec_pointer("control", "Control",
                           "The engine's TGrabberControl block (set while not streaming)",
                           static_cast<GParamFlags>(G_PARAM_READWRITE | GST_PARAM_MUTABLE_READY |
                                                    G_PARAM_STATIC_STRINGS)));

  gst_element_class_set_static_metadata(element_class, "Korvana pause gate", "Filter",
                                        "Passes or drops buffers as the capture engine says",
                                        "Korvana");
  gst_element_class_add_static_pad_template(element_class, &sink_template);
  gst_element_class_add_static_pad_template(element_class, &src_template);

  trans_class->start = GST_DEBUG_FUNCPTR(korvana_pause_gate_start);
  trans_class->stop = GST_DEBUG_FUNCPTR(korvana_pause_gate_stop);
  trans_class->transform_ip = GST_DEBUG_FUNCPTR(korvana_pause_gate_transform_ip);
  trans_class->transform_ip_on_passthrough = FALSE;
}

static void korvana_pause_gate_init(KorvanaPauseGate* self) {
  new (&self->control) std::atomic<TGrabberControl*>(DEFAULT_CONTROL);
  new (&self->discont) std::atomic<bool>(false);
  self->kept = new korvana::TPreMotionRing();
  korvana_pause_gate_reset(self);
  gst_base_transform_set_in_place(GST_BASE_TRANSFORM(self), TRUE);
  gst_base_transform_set_passthrough(GST_BASE_TRANSFORM(self), TRUE);
}
