// The LV2 plug-in: descriptor, instantiation, ports, run and the state
// interface, over the Engine and the shared conversion chain.
#include "lv2/lv2_plugin.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/state/state.h>

#include "host/engine_block.h"

static const char *const STATE_PREFIXES[] = {"zvkdj:1;", "zvkdj:2;"};
enum { STATE_PREFIX_LENGTH = 8, POLLS_PER_SECOND = 10 };

// --- Engine calls ------------------------------------------------------------------

static void engine_set(tandor_lv2 *p, const char *key, const char *value) {
  locked_engine_set(p->ops, p->eng, &p->engine_lock, key, value);
  p->ceiling_stale = true;
}
static int engine_get(tandor_lv2 *p, const char *key, char *buf, int size) {
  return locked_engine_get(p->ops, p->eng, &p->engine_lock, key, buf, size);
}

static void send_row(tandor_lv2 *p, int row, double x) {
  char text[64];
  if (param_value_to_text(row, x, text, sizeof text) > 0) engine_set(p, host_params[row].key, text);
}

// Sets row to normalised x; a trigger row fires on x > 0.5 and falls back
// after one engine block.
static void set_row(tandor_lv2 *p, int row, double x) {
  if (host_params[row].momentary) {
    if (x <= 0.5 || p->pulse[row] > 0) return;
    send_row(p, row, 1.0);
    p->pulse[row] = momentary_pulse_frames(row);
    return;
  }
  send_row(p, row, x);
}

static void trigger_countdown(tandor_lv2 *p) {
  for (int row = 0; row < PARAM_COUNT; ++row) {
    if (p->pulse[row] <= 0) continue;
    p->pulse[row] -= ENGINE_BLOCK;
    if (p->pulse[row] <= 0) {
      p->pulse[row] = 0;
      send_row(p, row, 0.0);
    }
  }
}

// --- control ports ----------------------------------------------------------------------

// The port of a curve mirror ("lp_crv", "hp_crv") and the slope list it
// mirrors can both change in one run (a host restoring a session whose mirror
// port is stale): the mirror goes first, so the list, which the state keeps,
// has the last word.
static bool is_curve_mirror(int row) { return row == P_LP_CRV || row == P_HP_CRV; }

static void apply_control_port(tandor_lv2 *p, int row) {
  const float *port = (const float *)p->ports[lv2_row_port(row)];
  if (!port) return;
  float v = *port;
  if (std::isnan(v) || v == p->last_port[row]) return;
  float previous = p->last_port[row];
  p->last_port[row] = v;
  if (host_params[row].momentary) {
    if (!(previous > 0.5f) && v > 0.5f) set_row(p, row, 1.0);  // rising edge only
    return;
  }
  set_row(p, row, lv2_port_to_normalised(row, v));
}

static void apply_control_ports(tandor_lv2 *p) {
  for (int pass = 0; pass < 2; ++pass)
    for (int row = 0; row < PARAM_COUNT; ++row)
      if (lv2_row_is_input(row) && is_curve_mirror(row) == (pass == 0)) apply_control_port(p, row);
}

static void read_readouts(tandor_lv2 *p) {
  char text[64];
  for (int row = 0; row < PARAM_COUNT; ++row) {
    if (lv2_row_is_input(row)) continue;
    double x = engine_get(p, host_params[row].key, text, sizeof text) > 0 ? param_text_to_value(row, text, false)
                                                                         : host_params[row].default_value;
    p->readout[row] = lv2_port_from_normalised(row, x);
  }
}

static void poll_display_rev(tandor_lv2 *p, int frames) {
  p->poll_countdown -= frames;
  if (p->poll_countdown > 0) return;
  double period = p->sample_rate / POLLS_PER_SECOND;
  p->poll_countdown = period >= 1.0 && period < 1e9 ? (int32_t)period : 1;
  char rev[16];
  if (engine_get(p, "display_rev", rev, sizeof rev) <= 0) return;
  rev[sizeof rev - 1] = '\0';
  if (std::strcmp(rev, p->display_rev) == 0) return;
  std::memcpy(p->display_rev, rev, sizeof rev);
  read_readouts(p);
}

static void write_output_ports(tandor_lv2 *p) {
  if (float *lat = (float *)p->ports[LV2_PORT_LATENCY]) *lat = (float)p->chain.latency_samples;
  for (int row = 0; row < PARAM_COUNT; ++row) {
    if (lv2_row_is_input(row)) continue;
    if (float *port = (float *)p->ports[lv2_row_port(row)]) *port = p->readout[row];
  }
}

// --- MIDI -------------------------------------------------------------------------------

static void queue_midi(tandor_lv2 *p) {
  p->midi_count = 0;
  const LV2_Atom_Sequence *seq = (const LV2_Atom_Sequence *)p->ports[LV2_PORT_MIDI_IN];
  if (!seq || seq->atom.size < sizeof(LV2_Atom_Sequence_Body)) return;
  LV2_ATOM_SEQUENCE_FOREACH(seq, ev) {
    if (ev->body.type != p->urid_midi_event || ev->body.size == 0) continue;
    if (p->midi_count >= LV2_MIDI_QUEUE_SIZE) break;
    const uint8_t *b = (const uint8_t *)LV2_ATOM_BODY_CONST(&ev->body);
    if (b[0] < 0x80 || b[0] >= 0xF0) continue;  // channel messages only
    lv2_midi_message &m = p->midi[p->midi_count++];
    // Events arrive in time order; the offset is in host frames.
    m.offset = ev->time.frames < 0 ? 0 : (int32_t)ev->time.frames;
    m.bytes[0] = b[0];
    m.bytes[1] = ev->body.size > 1 ? (uint8_t)(b[1] & 0x7F) : 0;
    m.bytes[2] = ev->body.size > 2 ? (uint8_t)(b[2] & 0x7F) : 0;
  }
}

// Controllers 20-35 and NRPNs drive rows; everything else goes to the Engine.
static void dispatch_midi(tandor_lv2 *p, const lv2_midi_message &m) {
  if ((m.bytes[0] & 0xF0) == 0xB0) {
    cc_action a = decode_param_cc(&p->nrpn, m.bytes[1], m.bytes[2], false);
    if (a.kind == CC_SELECT) return;
    if (a.kind == CC_SET && a.row >= 0 && a.row < PARAM_COUNT && lv2_row_is_input(a.row)) {
      set_row(p, a.row, (double)a.amount / a.full_scale);
      return;
    }
  }
  int status = m.bytes[0] & 0xF0;
  int length = status == 0xC0 || status == 0xD0 ? 2 : 3;
  host_lock_enter(&p->engine_lock);
  p->ops->midi(p->eng, m.bytes, length);
  host_lock_leave(&p->engine_lock);
  p->ceiling_stale = true;
}

// --- audio ------------------------------------------------------------------------------

static void dispatch_due_midi(engine_block_runner *r, int pos) {
  tandor_lv2 *p = (tandor_lv2 *)r->shell;
  while (r->midi_next < p->midi_count && p->midi[r->midi_next].offset < pos) dispatch_midi(p, p->midi[r->midi_next++]);
}

static void after_engine_block(void *p) { trigger_countdown((tandor_lv2 *)p); }

// Output of a chunk: processed frames in out, the delayed input in the
// chain's bypass_out; mixed by the bypass fade moving towards target.
static void mix_bypass(tandor_lv2 *p, float *out_l, float *out_r, int n, float target) {
  float mix = p->bypass_mix;
  if (mix == target && mix == 0.0f) return;
  const float *dl = p->chain.bypass_out_l, *dr = p->chain.bypass_out_r;
  for (int f = 0; f < n; ++f) {
    if (mix < target) mix = std::fmin(mix + p->bypass_step, target);
    else if (mix > target) mix = std::fmax(mix - p->bypass_step, target);
    if (mix >= 1.0f) {
      out_l[f] = dl[f];
      out_r[f] = dr[f];
    } else if (mix > 0.0f) {
      out_l[f] += (dl[f] - out_l[f]) * mix;
      out_r[f] += (dr[f] - out_r[f]) * mix;
    }
  }
  p->bypass_mix = mix;
}

static void tandor_run(LV2_Handle h, uint32_t n_samples) {
  tandor_lv2 *p = (tandor_lv2 *)h;
  const float *in_l = (const float *)p->ports[LV2_PORT_IN_L];
  const float *in_r = (const float *)p->ports[LV2_PORT_IN_R];
  float *out_l = (float *)p->ports[LV2_PORT_OUT_L];
  float *out_r = (float *)p->ports[LV2_PORT_OUT_R];
  int frames = n_samples > (uint32_t)INT32_MAX ? INT32_MAX : (int)n_samples;

  queue_midi(p);
  apply_control_ports(p);
  if (p->chain.guard.lookahead > 0 && p->ceiling_stale) {
    p->ceiling_stale = false;
    char out[64], on[64];
    if (engine_get(p, host_params[P_MX_OUT].key, out, sizeof out) > 0 &&
        engine_get(p, host_params[P_MX_ON].key, on, sizeof on) > 0)
      p->chain.ceiling = rate_chain_output_ceiling(param_text_to_value(P_MX_OUT, out, false),
                                                   param_text_to_value(P_MX_ON, on, false) >= 0.5);
  }
  engine_block_runner runner = {&p->chain, p->ops, p->eng, &p->engine_lock, dispatch_due_midi, after_engine_block, p, 0};
  if (frames > 0 && rate_chain_ready(&p->chain)) {
    const float *enabled = (const float *)p->ports[LV2_PORT_ENABLED];
    float target = enabled && *enabled <= 0.5f ? 1.0f : 0.0f;
    for (int start = 0; start < frames; start += HOST_CHUNK) {
      int end = frames - start < HOST_CHUNK ? frames : start + HOST_CHUNK;
      rate_chain_run_chunk(&p->chain, in_l, in_r, out_l, out_r, start, end, engine_block_run, &runner);
      if (out_l && out_r) mix_bypass(p, out_l + start, out_r + start, end - start, target);
    }
  } else if (frames > 0) {
    if (out_l) std::memset(out_l, 0, sizeof(float) * (size_t)frames);
    if (out_r) std::memset(out_r, 0, sizeof(float) * (size_t)frames);
  }
  while (runner.midi_next < p->midi_count) dispatch_midi(p, p->midi[runner.midi_next++]);
  if (frames > 0) poll_display_rev(p, frames);
  write_output_ports(p);
}

// --- life cycle ---------------------------------------------------------------------------

static LV2_URID_Map *find_map(const LV2_Feature *const *features) {
  for (int i = 0; features && features[i]; ++i)
    if (std::strcmp(features[i]->URI, LV2_URID__map) == 0) return (LV2_URID_Map *)features[i]->data;
  return nullptr;
}

static void tandor_cleanup(LV2_Handle h) {
  tandor_lv2 *p = (tandor_lv2 *)h;
  if (!p) return;
  rate_chain_free(&p->chain);
  if (p->eng) p->ops->destroy(p->eng);
  host_lock_destroy(&p->engine_lock);
  std::free(p);
}

static LV2_Handle tandor_instantiate(const LV2_Descriptor *, double rate, const char *, const LV2_Feature *const *features) {
  LV2_URID_Map *map = find_map(features);
  const engine_ops *ops = engine_get_ops();
  if (!map || !ops || !ops->process) return nullptr;
  tandor_lv2 *p = (tandor_lv2 *)std::calloc(1, sizeof(tandor_lv2));
  if (!p) return nullptr;
  if (!host_lock_init(&p->engine_lock, false)) {
    std::free(p);
    return nullptr;
  }
  p->ops = ops;
  p->eng = ops->create(0);
  p->sample_rate = rate;
  if (!p->eng || !rate_chain_alloc(&p->chain, rate)) {
    tandor_cleanup(p);
    return nullptr;
  }
  p->urid_midi_event = map->map(map->handle, LV2_MIDI__MidiEvent);
  p->urid_atom_string = map->map(map->handle, LV2_ATOM__String);
  p->urid_state_key = map->map(map->handle, TANDOR_LV2_STATE_KEY);
  // The new Engine holds every default: a port still at its default is no change.
  for (int row = 0; row < PARAM_COUNT; ++row)
    p->last_port[row] = host_params[row].momentary ? 0.0f : lv2_port_from_normalised(row, host_params[row].default_value);
  p->nrpn.param = -1;
  p->bypass_step = (float)(1.0 / (BYPASS_FADE_MS * 0.001 * rate));
  read_readouts(p);
  return p;
}

static void tandor_connect_port(LV2_Handle h, uint32_t port, void *data) {
  if (port < (uint32_t)LV2_PORT_COUNT) ((tandor_lv2 *)h)->ports[port] = data;
}

// A fresh conversion chain: silent history, FIFO and delay line; the Engine
// keeps its settings.
static void tandor_activate(LV2_Handle h) {
  tandor_lv2 *p = (tandor_lv2 *)h;
  rate_chain_reallocate(&p->chain, p->sample_rate);
  p->ceiling_stale = true;
  const float *enabled = (const float *)p->ports[LV2_PORT_ENABLED];
  p->bypass_mix = enabled && *enabled <= 0.5f ? 1.0f : 0.0f;
}

// --- state --------------------------------------------------------------------------------

static bool state_text_ok(const char *text, size_t size) {
  if (size < STATE_PREFIX_LENGTH) return false;
  for (const char *prefix : STATE_PREFIXES)
    if (std::memcmp(text, prefix, STATE_PREFIX_LENGTH) == 0) return true;
  return false;
}

static LV2_State_Status tandor_save(LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t,
                                    const LV2_Feature *const *) {
  tandor_lv2 *p = (tandor_lv2 *)h;
  int n = engine_get(p, "state", p->state_buffer, sizeof p->state_buffer);
  if (n <= 0) return LV2_STATE_ERR_NO_SPACE;
  return store(handle, p->urid_state_key, p->state_buffer, (size_t)n + 1, p->urid_atom_string,
               LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

static LV2_State_Status tandor_restore(LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                                       uint32_t, const LV2_Feature *const *) {
  tandor_lv2 *p = (tandor_lv2 *)h;
  size_t size = 0;
  uint32_t type = 0, flags = 0;
  const char *text = (const char *)retrieve(handle, p->urid_state_key, &size, &type, &flags);
  if (!text) return LV2_STATE_ERR_NO_PROPERTY;
  if (type != p->urid_atom_string) return LV2_STATE_ERR_BAD_TYPE;
  // A string of this or an older format, whole and terminated; anything else
  // (a newer format, a cut or foreign value) is refused untouched.
  if (size == 0 || size > sizeof p->state_buffer || text[size - 1] != '\0' || std::strlen(text) != size - 1 ||
      !state_text_ok(text, size - 1))
    return LV2_STATE_ERR_UNKNOWN;
  std::memcpy(p->state_buffer, text, size);
  engine_set(p, "state", p->state_buffer);
  read_readouts(p);
  return LV2_STATE_SUCCESS;
}

static const LV2_State_Interface state_interface = {tandor_save, tandor_restore};

static const void *tandor_extension_data(const char *uri) {
  return std::strcmp(uri, LV2_STATE__interface) == 0 ? &state_interface : nullptr;
}

static const LV2_Descriptor descriptor = {
    TANDOR_LV2_URI, tandor_instantiate, tandor_connect_port, tandor_activate, tandor_run, nullptr, tandor_cleanup,
    tandor_extension_data,
};

LV2_SYMBOL_EXPORT const LV2_Descriptor *lv2_descriptor(uint32_t index) {
  return index == 0 ? &descriptor : nullptr;
}
