// Parameter callbacks: normalised host values to Engine texts and back, the
// deferred "in_gain", list snapping, momentary debounce and display texts.
#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/formatters.h"
#include "host/host_controls.h"
#include "vst2/vst2_plugin.h"

// Each wrapper takes engine_lock per call, so a single get or set cannot interleave with an Engine
// block; a read followed by a set is one step only when the caller already holds the recursive
// lock.
void vst2_engine_set(zvk_vst2_plugin *p, const char *key, const char *value) {
  locked_engine_set(vst2_engine_ops, p->engine, &p->engine_lock, key, value);
}

int vst2_engine_get(zvk_vst2_plugin *p, const char *key, char *buf, int size) {
  return locked_engine_get(vst2_engine_ops, p->engine, &p->engine_lock, key, buf, size);
}

static bool pending_gain_set(const zvk_vst2_plugin *p) {
  // Acquire pairs with the setter's release, so a caller that sees the flag also sees the value
  // stored before it.
  return __atomic_load_n(&p->pending_gain.flag, __ATOMIC_ACQUIRE) != 0;
}

// Normalised value of the Engine's text for a valid row, ignoring a pending gain.
static float engine_value(zvk_vst2_plugin *p, int32_t row) {
  const host_param &hp = host_params[row];
  char text[64];
  // A failed or empty read falls back to the row's default value.
  if (vst2_engine_get(p, hp.key, text, sizeof text) <= 0) return hp.default_value;
  // Terminates even when the Engine filled all 64 bytes.
  text[sizeof text - 1] = '\0';
  return (float)param_text_to_value(row, text, false);
}

float vst2_read_param(zvk_vst2_plugin *p, int32_t row) {
  if (!vst2_valid_row(row)) return 0.0f;
  // Until flushed, the pending value is the host's last set, so reads agree with setParameter.
  if (row == P_IN_GAIN && pending_gain_set(p)) return relaxed_load(&p->pending_gain.value);
  return engine_value(p, row);
}

// A pending value equal to what the Engine holds is dropped. The flag is taken
// and the value applied under engine_lock, so a flush on another thread cannot
// apply an older value after this one.
void vst2_flush_pending_gain(zvk_vst2_plugin *p) {
  // Lock-free exit for the usual case, so the audio callback takes engine_lock here only when a
  // gain waits.
  if (!pending_gain_set(p)) return;
  host_lock_enter(&p->engine_lock);
  if (__atomic_exchange_n(&p->pending_gain.flag, 0, __ATOMIC_ACQ_REL) != 0) {
    float v = relaxed_load(&p->pending_gain.value);
    // engine_value and vst2_apply_param take engine_lock again inside; the lock is recursive.
    if (std::fabs(v - engine_value(p, P_IN_GAIN)) > 1e-6f) vst2_apply_param(p, P_IN_GAIN, v);
  }
  host_lock_leave(&p->engine_lock);
}

static int64_t monotonic_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// A momentary press within debounce_ms of the last accepted press is dropped. With debounce 200,
// presses at 1000 and 1150 keep only the first; one at 1250 is accepted. A stored 0 means never
// pressed.
void vst2_apply_param(zvk_vst2_plugin *p, int32_t row, float x) {
  if (!vst2_valid_row(row)) return;
  const host_param &hp = host_params[row];
  bool press = hp.momentary && x > 0.5f;
  if (press && hp.debounce_ms > 0) {
    int64_t now = monotonic_ms();
    int64_t last = relaxed_load(&p->last_press_ms[row]);
    if (last != 0 && now - last < hp.debounce_ms) return;
    relaxed_store(&p->last_press_ms[row], now);
  }
  // List rows scale x to 0..steps-1, snap against the current and previous raw positions, and map
  // back. With 5 steps, x 0.6 gives t 2.4, which last_raw keeps.
  if (hp.steps > 1) {
    float n = (float)(hp.steps - 1);
    float t = n * clamp01(x);
    float current = n * vst2_read_param(p, row);
    float k = snap_list_index(t, current, relaxed_load(&p->last_raw[row]));
    relaxed_store(&p->last_raw[row], t);
    x = clamp01(k / n);
  }
  char text[64];
  // A value with no text sets nothing and starts no pulse.
  if (param_value_to_text(row, x, text, sizeof text) <= 0) return;
  vst2_engine_set(p, hp.key, text);
  if (press) {
    relaxed_store(&p->pulse[row], momentary_pulse_frames(row));
    __atomic_store_n(&p->pulses_pending, 1, __ATOMIC_RELEASE);
  }
}

void vst2_set_parameter(vst2_effect *effect, int32_t index, float value) {
  zvk_vst2_plugin *p = vst2_plugin_of(effect);
  // Other rows flush first, so an earlier pending gain reaches the Engine before this later edit.
  if (index != P_IN_GAIN) {
    vst2_flush_pending_gain(p);
    vst2_apply_param(p, index, value);
    return;
  }
  relaxed_store(&p->pending_gain.value, value);
  __atomic_store_n(&p->pending_gain.flag, 1, __ATOMIC_RELEASE);
}

float vst2_get_parameter(vst2_effect *effect, int32_t index) {
  zvk_vst2_plugin *p = vst2_plugin_of(effect);
  if (index == P_IN_GAIN) vst2_flush_pending_gain(p);
  return vst2_read_param(p, index);
}

void vst2_midi_set_param(zvk_vst2_plugin *p, int32_t row, float x) {
  if (!vst2_valid_row(row) || host_params[row].hidden >= 0) return;
  const host_param &hp = host_params[row];
  // With 5 steps, x 0.6 gives 2.4, which rounds to 2, so x becomes 0.5.
  if (hp.steps > 1) x = std::round(clamp01(x) * (float)(hp.steps - 1)) / (float)(hp.steps - 1);
  vst2_set_parameter(&p->effect, row, x);
  // serve_refresh then automates the value back to the host.
  relaxed_store(&p->midi_refresh[row], (uint8_t)1);
}

void vst2_param_display(zvk_vst2_plugin *p, int32_t row, char *buf, int size) {
  // buf is left empty on every later failure.
  if (size <= 0) return;
  buf[0] = 0;
  if (!vst2_valid_row(row)) return;
  if (row == P_IN_GAIN) vst2_flush_pending_gain(p);
  const host_param &hp = host_params[row];
  char text[64];
  if (hp.has_display) {
    char key[96];
    format_text(key, sizeof key, "%s_display", hp.key);
    if (vst2_engine_get(p, key, text, sizeof text) > 0) {
      format_text(buf, size, "%s", text);
      return;
    }
  }
  if (hp.steps > 0) {
    // With 3 steps and value 0.6, 1.2 rounds to label 1; the index is clamped to 0..steps-1.
    long i = std::lround((float)(hp.steps - 1) * vst2_read_param(p, row));
    if (i < 0) i = 0;
    if (i > hp.steps - 1) i = hp.steps - 1;
    format_text(buf, size, "%s", hp.step_labels[i]);
    return;
  }
  if (vst2_engine_get(p, hp.key, text, sizeof text) <= 0) return;
  format_text(buf, size, "%.*f", param_display_decimals(row, DISPLAY_RULE_VST2), parse_decimal(text, nullptr));
}
