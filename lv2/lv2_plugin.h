// The LV2 plug-in instance: one Engine behind the shared conversion chain.
//
// Scenarios
// - Control ports: every run compares each input port's value with the value
//   last applied from it (at first the row's default, which the new Engine
//   holds) and sends only the changed ones to the Engine (as the row's Engine
//   text of lv2_port_to_normalised: ports carry dB, Hz, ms ..., see
//   lv2_ports.h). A trigger port fires on its rising edge and falls back
//   after one engine block.
// - MIDI: controllers 20-35 and NRPNs set rows as in the VST3 shell; any
//   other message goes to the Engine before the engine block it falls in.
// - Bypass: the lv2:enabled port; output cross-fades in BYPASS_FADE_MS
//   between the processed signal and the input delayed by the same latency.
// - Read-outs: display_rev is polled every tenth of a second; on a change the
//   meter and diagnostic rows are re-read (in their units; the diagnostic
//   counts and peaks from their texts) into a cache that every run copies to
//   the output ports.
// - The zvk_engine_changed hook is not polled: see host/engine_hook.h.
// - State: save stores the Engine's state string; restore checks it and
//   loads it, or fails and changes nothing. After a restore a port at the
//   restored setting's value, or still at its value from before, is no
//   change: run never moves a restored setting.
//
// Contract
// - instantiate and activate allocate; run allocates nothing and takes only
//   engine_lock, per Engine call. [audio-thread] for run, [main-thread] else.
// - save may run beside run (it takes engine_lock per Engine call); restore
//   never does (LV2 instantiation class).
#pragma once
#include <cstdint>

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include "engine/engine.h"
#include "host/host_controls.h"
#include "host/rate_chain.h"
#include "lv2/lv2_ports.h"

enum { LV2_MIDI_QUEUE_SIZE = 512, LV2_STATE_BUFFER = 65536 };
constexpr double BYPASS_FADE_MS = 6.0;

struct lv2_midi_message {
  int32_t offset;
  uint8_t bytes[3];
};

struct tandor_lv2 {
  const engine_ops *ops;
  engine *eng;
  host_lock engine_lock;
  double sample_rate;
  host_rate_chain chain;

  void *ports[LV2_PORT_COUNT];
  float last_port[PARAM_COUNT];   // value last applied from each input port
  float before_restore[PARAM_COUNT];  // last_port before the last restore, until the port moves; else NaN
  int32_t pulse[PARAM_COUNT];     // engine frames until a trigger row falls back
  float readout[PARAM_COUNT];     // output port values of the read-out rows
  char display_rev[16];
  int32_t poll_countdown;

  float bypass_mix;   // 0 processed .. 1 bypassed
  float bypass_step;  // per host frame
  // Set by every Engine setting and MIDI message and by activate; run reads
  // the output ceiling only then. [audio-thread] in run, [main-thread] in
  // activate and restore, which never overlap run.
  bool ceiling_stale;

  LV2_URID urid_midi_event;
  LV2_URID urid_atom_string;
  LV2_URID urid_state_key;

  lv2_midi_message midi[LV2_MIDI_QUEUE_SIZE];
  int32_t midi_count;
  nrpn_state nrpn;

  char state_buffer[LV2_STATE_BUFFER];
};
