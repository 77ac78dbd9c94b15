// Engine operation table, create/destroy and the processing frame.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/engine_internal.h"
#include "engine/float_mode.h"

static const float ENGINE_RATE_F = (float)ENGINE_RATE;

void stage_reset(engine *e, int type) {
  switch (type) {
    case STAGE_GAIN: gain_reset(&e->gain); break;
    case STAGE_PHASE: phase_reset(&e->phase); break;
    case STAGE_WIDTH: width_reset(&e->width); break;
    case STAGE_BASS_MONO: bass_mono_reset(&e->bass_mono); break;
    case STAGE_BALANCE: balance_reset(&e->balance); break;
    case STAGE_TRANSIENT: transient_reset(&e->transient); break;
    case STAGE_GATE: gate_reset(&e->gate); break;
    case STAGE_EQ: eq_reset(&e->eq); break;
    case STAGE_LOWPASS: filter_reset(&e->lowpass); break;
    case STAGE_HIGHPASS: filter_reset(&e->highpass); break;
    case STAGE_COMPRESSOR: compressor_reset(&e->compressor); break;
    case STAGE_MAXIMIZER: maximizer_reset(&e->maximizer); break;
    default: break;
  }
}

void stage_process(engine *e, int type, float *l, float *r, int n) {
  switch (type) {
    case STAGE_GAIN: gain_process(&e->gain, l, r, n); break;
    case STAGE_PHASE: phase_process(&e->phase, l, r, n); break;
    case STAGE_WIDTH: width_process(&e->width, l, r, n); break;
    case STAGE_BASS_MONO: bass_mono_process(&e->bass_mono, l, r, n); break;
    case STAGE_BALANCE: balance_process(&e->balance, l, r, n); break;
    case STAGE_TRANSIENT: transient_process(&e->transient, l, r, n); break;
    case STAGE_GATE: gate_process(&e->gate, l, r, n); break;
    case STAGE_EQ: eq_process(&e->eq, l, r, n); break;
    case STAGE_LOWPASS: filter_process(&e->lowpass, l, r, n); break;
    case STAGE_HIGHPASS: filter_process(&e->highpass, l, r, n); break;
    case STAGE_COMPRESSOR: compressor_process(&e->compressor, l, r, n); break;
    case STAGE_MAXIMIZER: maximizer_process(&e->maximizer, l, r, n); break;
    default: break;
  }
}

// One stage behind its 6 ms on/off cross-fade. n <= ENGINE_BLOCK.
void run_stage(engine *e, int type, float *left, float *right, int n) {
  stage_fade &f = e->fade[type];
  if (f.mix <= 0.0f && f.mix_target <= 0.0f) {
    if (!e->stage_idle[type]) {
      stage_reset(e, type);
      e->stage_idle[type] = 1;
    }
    return;
  }
  e->stage_idle[type] = 0;
  if (f.mix >= 1.0f && f.mix_target >= 1.0f) {
    stage_process(e, type, left, right, n);
    return;
  }
  float dry_l[ENGINE_BLOCK], dry_r[ENGINE_BLOCK];
  std::memcpy(dry_l, left, sizeof(float) * (size_t)n);
  std::memcpy(dry_r, right, sizeof(float) * (size_t)n);
  stage_process(e, type, left, right, n);
  float mix = f.mix;
  const float target = f.mix_target, step = f.mix_step;
  for (int i = 0; i < n; ++i) {
    if (mix < target) {
      mix = mix + step < target ? mix + step : target;
    } else if (mix > target) {
      mix = mix - step > target ? mix - step : target;
    }
    left[i] = dry_l[i] + (left[i] - dry_l[i]) * mix;
    right[i] = dry_r[i] + (right[i] - dry_r[i]) * mix;
  }
  f.mix = mix;
}

static double now_us() {
  using namespace std::chrono;
  return (double)duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

static float block_peak(const float *left, const float *right, int n) {
  float a = block_abs_max(left, n), b = block_abs_max(right, n);
  return a > b ? a : b;
}

static engine *op_create(int) {
  engine *e = (engine *)std::calloc(1, sizeof(engine));
  if (!e) return nullptr;
  for (int i = 0; i < PARAM_COUNT; ++i) e->values[i] = engine_params[i].default_value;

  gain_init(&e->gain, ENGINE_RATE_F);
  phase_init(&e->phase, ENGINE_RATE_F);
  width_init(&e->width, ENGINE_RATE_F);
  bass_mono_init(&e->bass_mono, ENGINE_RATE_F);
  balance_init(&e->balance, ENGINE_RATE_F);
  eq_init(&e->eq, ENGINE_RATE_F);
  filter_init(&e->lowpass, 0, ENGINE_RATE_F);
  filter_init(&e->highpass, 1, ENGINE_RATE_F);
  transient_init(&e->transient, ENGINE_RATE_F);
  gate_init(&e->gate, ENGINE_RATE_F);
  compressor_init(&e->compressor, ENGINE_RATE_F);
  maximizer_init(&e->maximizer, ENGINE_RATE_F);

  metering_init(e);
  e->in_peak = e->out_peak = -9999;
  for (int t = 0; t < STAGE_COUNT; ++t) {
    e->fade[t].mix = 1.0f;
    e->fade[t].mix_target = 1.0f;
    e->fade[t].mix_step = 1.0f / (0.006f * ENGINE_RATE_F);
  }
  for (int i = 0; i < PARAM_COUNT; ++i)
    if (param_settable(i)) apply_param(e, i);
  for (int t = 0; t < STAGE_COUNT; ++t) {
    e->fade[t].mix = e->fade[t].mix_target;
    e->stage_idle[t] = e->fade[t].mix_target <= 0.0f ? 1 : 0;
  }
  for (int t = 0; t < STAGE_COUNT; ++t) stage_reset(e, t);
  for (int c = 0; c < DISPLAY_CODES; ++c) e->shown_codes[c] = -1;
  e->lp_view = compute_view(e, 0);
  e->hp_view = compute_view(e, 1);
  return e;
}

static void op_destroy(engine *e) { std::free(e); }

static void op_midi(engine *, const uint8_t *, int) {}

static void op_silence(engine *, int16_t *buf, int frames) {
  if (buf && frames > 0) std::memset(buf, 0, (size_t)frames * 4);
}


static void process_block(engine *e, const int16_t *in, int16_t *out, int n) {
  float left[ENGINE_BLOCK], right[ENGINE_BLOCK];
  engine_block_from_int16(in, left, right, n, false);
  float peak = block_peak(left, right, n);
  if (peak > e->max_in) e->max_in = peak;

  run_stage(e, STAGE_GAIN, left, right, n);
  metering_level_tap(&e->meter_in, &e->hold_in, left, right, n);
  for (int t = STAGE_PHASE; t <= STAGE_GATE; ++t) run_stage(e, t, left, right, n);
  metering_level_tap(&e->meter_filter_in, &e->hold_filter_in, left, right, n);
  for (int t = STAGE_EQ; t <= STAGE_HIGHPASS; ++t) run_stage(e, t, left, right, n);
  metering_level_tap(&e->meter_max_in, &e->hold_max_in, left, right, n);
  run_stage(e, STAGE_COMPRESSOR, left, right, n);
  metering_comp_readout(e, n);
  run_stage(e, STAGE_MAXIMIZER, left, right, n);
  peak = metering_level_tap(&e->meter_out, &e->hold_out, left, right, n);
  metering_max_readout(e, n);

  if (peak > e->max_out) e->max_out = peak;

  uint32_t clips = 0;
  for (int i = 0; i < n; ++i) clips += (uint32_t)((fabsf(left[i]) > 1.0f) | (fabsf(right[i]) > 1.0f));
  e->clips += clips;
  engine_block_to_int16(left, right, out, n);
  metering_publish_codes(e);
}

static void op_process(engine *e, const int16_t *in, int16_t *out, int frames) {
  double start = now_us();
  if (frames <= 0 || !in || !out) return;
  float_mode caller_mode = float_mode_flush_begin();
  int remaining = frames;
  while (remaining > 0) {
    int n = remaining < ENGINE_BLOCK ? remaining : ENGINE_BLOCK;
    process_block(e, in, out, n);
    in += 2 * n;
    out += 2 * n;
    remaining -= n;
  }
  float_mode_flush_end(caller_mode);
  metering_account_load(e, now_us() - start, frames);
}

static void op_set(engine *e, const char *key, const char *value) { engine_set(e, key, value); }
static int op_get(engine *e, const char *key, char *buf, int size) { return engine_get(e, key, buf, size); }

static const engine_ops the_engine_ops = {
    op_create, op_destroy, op_midi, op_set, op_get, op_silence, op_process,
};

extern "C" const engine_ops *engine_get_ops(void) { return &the_engine_ops; }
