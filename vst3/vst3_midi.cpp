// MIDI of the processor: the per-call message queue, host events and MIDI
// proxy parameters turned into messages, controllers 20-35 and NRPNs turned
// into parameter changes, and the rest handed to the Engine.
#include <cmath>
#include <cstring>

#include "vst3/vst3_plugin.h"

// Inserts after every queued message with the same or an earlier offset; drops
// the message when the queue is full.
void midi_queue_insert(zvk_vst3_plugin *p, int32_t offset, uint8_t b0, uint8_t b1, uint8_t b2) {
  int n = p->midi_queue_count;
  if (n >= MIDI_QUEUE_SIZE) return;
  int at = n;
  while (at > 0 && p->midi_queue[at - 1].sample_offset > offset) --at;
  std::memmove(&p->midi_queue[at + 1], &p->midi_queue[at], (size_t)(n - at) * sizeof(midi_message));
  midi_message &m = p->midi_queue[at];
  m.sample_offset = offset;
  m.bytes[0] = b0;
  m.bytes[1] = b1;
  m.bytes[2] = b2;
  p->midi_queue_count = n + 1;
}

// Controllers 20-35 and NRPNs drive parameters; returns whether consumed.
static bool midi_cc_to_param(zvk_vst3_plugin *p, const uint8_t *m) {
  if ((m[0] & 0xF0) != 0xB0) return false;
  cc_action a = decode_param_cc(&p->nrpn, m[1], m[2], false);
  if (a.kind == CC_SELECT) return true;
  if (a.kind != CC_SET || !param_is_exposed(a.row)) return false;
  processor_set_param(p, a.row, (double)a.amount / a.full_scale);
  processor_mark_dirty(p, a.row);
  return true;
}

void midi_dispatch(zvk_vst3_plugin *p, const midi_message &m) {
  if (midi_cc_to_param(p, m.bytes)) return;
  int status = m.bytes[0] & 0xF0;
  int length = status == 0xC0 || status == 0xD0 ? 2 : 3;
  host_lock_enter(&p->engine_lock);
  vst3_engine_ops->midi(p->engine, m.bytes, length);
  host_lock_leave(&p->engine_lock);
}

static uint8_t midi_7bit(double x) { return (uint8_t)std::lround(clamp01(x) * 127.0); }

// Event velocities and pressures are floats and are rounded in single
// precision; NaN counts as 0.
static long event_7bit(float x) {
  if (!(x >= 0.0f)) x = 0.0f;
  if (x > 1.0f) x = 1.0f;
  return std::lroundf(127.0f * x);
}

void midi_queue_proxy(zvk_vst3_plugin *p, uint32_t id, int32_t offset, double value) {
  uint32_t k = id - PARAM_ID_MIDI_BASE;
  uint8_t c = (uint8_t)(k / MIDI_PROXY_PER_CHANNEL);
  uint32_t n = k % MIDI_PROXY_PER_CHANNEL;
  if (n == MIDI_PROXY_PITCH_BEND) {
    long v = std::lround(clamp01(value) * 16383.0);
    midi_queue_insert(p, offset, (uint8_t)(0xE0 | c), (uint8_t)(v & 0x7F), (uint8_t)(v >> 7));
  } else if (n == MIDI_PROXY_PRESSURE) {
    midi_queue_insert(p, offset, (uint8_t)(0xD0 | c), midi_7bit(value), 0);
  } else {
    midi_queue_insert(p, offset, (uint8_t)(0xB0 | c), (uint8_t)n, midi_7bit(value));
  }
}

void midi_queue_events(zvk_vst3_plugin *p, vst3_event_list *events) {
  if (!events) return;
  int32_t count = events->vtbl->get_event_count(events);
  for (int32_t i = 0; i < count; ++i) {
    vst3_event e;
    std::memset(&e, 0, sizeof e);
    if (events->vtbl->get_event(events, i, &e) != VST3_RESULT_OK) continue;
    switch (e.type) {
      case VST3_EVENT_NOTE_ON: {
        long v = event_7bit(e.note_on.velocity);
        if (v < 1) v = 1;
        midi_queue_insert(p, e.sample_offset, (uint8_t)(0x90 | (e.note_on.channel & 0x0F)),
                          (uint8_t)(e.note_on.pitch & 0x7F), (uint8_t)v);
        break;
      }
      case VST3_EVENT_NOTE_OFF:
        midi_queue_insert(p, e.sample_offset, (uint8_t)(0x80 | (e.note_off.channel & 0x0F)),
                          (uint8_t)(e.note_off.pitch & 0x7F), (uint8_t)event_7bit(e.note_off.velocity));
        break;
      case VST3_EVENT_POLY_PRESSURE:
        midi_queue_insert(p, e.sample_offset, (uint8_t)(0xA0 | (e.poly_pressure.channel & 0x0F)),
                          (uint8_t)(e.poly_pressure.pitch & 0x7F), (uint8_t)event_7bit(e.poly_pressure.pressure));
        break;
      default:
        break;
    }
  }
}
