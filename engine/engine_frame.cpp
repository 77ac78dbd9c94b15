// Engine operation table, create/destroy and the processing frame.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "dsp/block_max.h"
#include "engine/engine_internal.h"
#include "engine/float_mode.h"
#include "engine/metering.h"

static const float ENGINE_RATE_F = (float)ENGINE_RATE;

void run_stage(engine *e, int type, float *left, float *right, int n) {
  stage_fade &f = e->fade[type];
  if (f.mix <= 0.0f && f.mix_target <= 0.0f) {
    if (!e->stage_idle[type]) {
      stage_rows[type].reset(e);
      e->stage_idle[type] = 1;
    }
    return;
  }
  e->stage_idle[type] = 0;
  if (f.mix >= 1.0f && f.mix_target >= 1.0f) {
    stage_rows[type].process(e, left, right, n);
    return;
  }
  float dry_l[ENGINE_BLOCK], dry_r[ENGINE_BLOCK];
  std::memcpy(dry_l, left, sizeof(float) * (size_t)n);
  std::memcpy(dry_r, right, sizeof(float) * (size_t)n);
  stage_rows[type].process(e, left, right, n);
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

  for (int t = 0; t < STAGE_COUNT; ++t) stage_rows[t].init(e, ENGINE_RATE_F);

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
  for (int t = 0; t < STAGE_COUNT; ++t) stage_rows[t].reset(e);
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
  const float peak = block_peak(left, right, n);
  if (peak > e->max_in) e->max_in = peak;

  for (int t = 0; t < STAGE_COUNT; ++t) {
    run_stage(e, t, left, right, n);
    if (stage_rows[t].tap != TAP_NONE) metering_after_stage(e, stage_rows[t].tap, left, right, n);
  }

  uint32_t clips = 0;
  for (int i = 0; i < n; ++i) clips += (uint32_t)((fabsf(left[i]) > 1.0f) | (fabsf(right[i]) > 1.0f));
  e->clips += clips;
  if (clips) ++e->display_rev;  // the clip count's read-out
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
