#pragma once
// korvanapausegate: the engine's non-modifying grabber that opens and closes the recording
// branch. It passes buffers while the control block's LockState is false and drops them
// while it is true; events and queries always pass, EOS included.
//
// What a muxer behind the gate (avimux behind the compressed-video gate) relies on:
// - caps, segment and EOS reach it whatever the gate's state, so a recording held from its
//   start still gets a proper header, and finishing a recording never waits for the gate;
// - time stamps never go back: with LockShf every passed buffer loses DeltaTime (the total
//   paused time, which the engine only ever grows at a resume), so the buffers after a pause
//   continue where those before it ended. A PTS is never shifted below the segment's start
//   (an encoder's segment starts 1000 hours in), because avimux drops buffers that have no
//   running time; a DTS never below 0. Only one gate of a branch may shift (the one in
//   front of the muxer), or the stream loses the pause twice;
// - the stream after a gap starts with a key frame: the first buffer passed after a drop is
//   marked DISCONT, and delta units are held back until a key frame arrives. The engine sets
//   ClearFrame on the gate in front of the encoder at a resume, which sends a force-key-unit
//   event ahead of the next buffer so that this key frame comes at once; on raw video no
//   buffer is a delta unit and nothing more is held back.
// An encoder between two gates should not hold frames back (x264enc tune=zerolatency): a
// frame it releases only after a resume would be shifted by the pause it preceded.

#include <gst/base/gstbasetransform.h>

G_BEGIN_DECLS

#define KORVANA_TYPE_PAUSE_GATE (korvana_pause_gate_get_type())
G_DECLARE_FINAL_TYPE(KorvanaPauseGate, korvana_pause_gate, KORVANA, PAUSE_GATE, GstBaseTransform)

G_END_DECLS
