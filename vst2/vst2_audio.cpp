// Audio callbacks and MIDI input. Host float audio goes to the Engine as
// 16-bit 128-frame blocks: whole blocks straight through (fast path), other
// block sizes through in_block/out_block (the frame path), one block late,
// converted in runs up to the next block boundary.
#include <cstring>

#include "host/host_controls.h"
#include "engine/sample_format.h"
#include "vst2/vst2_plugin.h"

static void run_engine_block(zvk_vst2_plugin *p) {
  host_lock_enter(&p->engine_lock);
  vst2_engine_ops->process(p->engine, p->in_block, p->out_block, ENGINE_BLOCK);
  host_lock_leave(&p->engine_lock);
}

// n frames of silence to the outputs; adding silence still adds +0.0.
template <bool ADD>
static void write_silence(float *l, float *r, int32_t n) {
  for (int32_t k = 0; k < n; ++k) {
    l[k] = ADD ? l[k] + 0.0f : 0.0f;
    r[k] = ADD ? r[k] + 0.0f : 0.0f;
  }
}

template <bool ADD>
static void run_audio(vst2_effect *effect, float **inputs, float **outputs, int32_t frames) {
  zvk_vst2_plugin *p = vst2_plugin_of(effect);
  if (frames < 0) frames = 0;
  vst2_flush_pending_gain(p);
  vst2_block_tick(p, frames);
  if (!outputs || !outputs[0] || !outputs[1]) return;
  const float *in_l = nullptr, *in_r = nullptr;
  if (inputs && inputs[0] && inputs[1]) {
    in_l = inputs[0];
    in_r = inputs[1];
  }
  float *out_l = outputs[0], *out_r = outputs[1];
  int32_t i = 0;
  while (i < frames) {
    if (p->in_fill == 0 && p->out_pos >= ENGINE_BLOCK && frames - i >= ENGINE_BLOCK) {
      if (in_l) engine_block_to_int16(in_l + i, in_r + i, p->in_block, ENGINE_BLOCK);
      else std::memset(p->in_block, 0, sizeof p->in_block);
      run_engine_block(p);
      engine_block_from_int16(p->out_block, out_l + i, out_r + i, ENGINE_BLOCK, ADD);
      i += ENGINE_BLOCK;
      continue;
    }
    // The frame path in runs up to the next end of in_block or out_block.
    int32_t n = frames - i;
    if (n > ENGINE_BLOCK - p->in_fill) n = ENGINE_BLOCK - p->in_fill;
    if (p->out_pos < ENGINE_BLOCK && n > ENGINE_BLOCK - p->out_pos) n = ENGINE_BLOCK - p->out_pos;
    int16_t *in_frames = p->in_block + 2 * p->in_fill;
    if (in_l) engine_block_to_int16(in_l + i, in_r + i, in_frames, n);
    else std::memset(in_frames, 0, (size_t)n * 2 * sizeof *in_frames);
    if (p->out_pos < ENGINE_BLOCK) {
      engine_block_from_int16(p->out_block + 2 * p->out_pos, out_l + i, out_r + i, n, ADD);
      p->out_pos += n;
    } else {
      write_silence<ADD>(out_l + i, out_r + i, n);
    }
    p->in_fill += n;
    if (p->in_fill == ENGINE_BLOCK) {
      run_engine_block(p);
      p->out_pos = 0;
      p->in_fill = 0;
    }
    i += n;
  }
}

void vst2_process_replacing(vst2_effect *effect, float **inputs, float **outputs, int32_t frames) {
  run_audio<false>(effect, inputs, outputs, frames);
}

void vst2_process(vst2_effect *effect, float **inputs, float **outputs, int32_t frames) {
  run_audio<true>(effect, inputs, outputs, frames);
}

static void forward_midi(zvk_vst2_plugin *p, const uint8_t bytes[3]) {
  host_lock_enter(&p->engine_lock);
  vst2_engine_ops->midi(p->engine, bytes, 3);
  host_lock_leave(&p->engine_lock);
}

// Controllers 20-35 and NRPNs set parameters; everything else goes to the Engine.
static void midi_message(zvk_vst2_plugin *p, const uint8_t bytes[3]) {
  if ((bytes[0] & 0xF0) != 0xB0) return forward_midi(p, bytes);
  cc_action a = decode_param_cc(&p->nrpn, bytes[1], bytes[2], true);
  if (a.kind == CC_SET)
    vst2_midi_set_param(p, a.row, (float)a.amount / (float)a.full_scale);
  else if (a.kind != CC_SELECT)
    forward_midi(p, bytes);
}

void vst2_process_events(zvk_vst2_plugin *p, const vst2_events *events) {
  if (!events) return;
  for (int32_t i = 0; i < events->num_events; ++i) {
    const vst2_event *ev = events->events[i];
    if (!ev || ev->type != VST2_EVENT_MIDI) continue;
    const vst2_midi_event *m = (const vst2_midi_event *)ev;
    const uint8_t bytes[3] = {(uint8_t)m->midi_data[0], (uint8_t)m->midi_data[1], (uint8_t)m->midi_data[2]};
    midi_message(p, bytes);
  }
}
