// Noise gate with hysteresis, hold and flip mode; all arithmetic in float.
#include "dsp/gate_stage.h"

#include <cmath>
#include <cstring>

#include "dsp/primitives.h"

// Threshold at or below this is treated as silence (level 0).
static const float SILENCE_DB = -96.0f;
static const float GAIN_TOP = 0.99999f;
static const float GAIN_BOTTOM = 1e-5f;

static float level_of_db(float db) { return db > SILENCE_DB ? db_to_gain(db) : 0.0f; }

static float coef_for_samples(float samples) { return 1.0f - det_expf(-1.0f / samples); }

void gate_init(gate_stage *s, float sample_rate) {
  std::memset(s, 0, sizeof *s);
  s->sample_rate = sample_rate;
  s->fall_coef = coef_for_samples(0.02f * sample_rate);
  s->flip_coef = coef_for_samples(0.0015f * sample_rate);
  gate_set(s, -60.0f, 1.0f, 50.0f, 100.0f);
  s->gain = 1.0f;
  s->open = 1;
}

// The comparisons are written so that a NaN setting takes the lower limit.
void gate_set(gate_stage *s, float threshold_db, float attack_ms, float hold_ms, float release_ms) {
  const float sr = s->sample_rate;
  s->open_level = level_of_db(threshold_db);
  s->close_level = level_of_db(threshold_db - 3.0f);

  float attack_samples;
  if (!(attack_ms >= 0.01f))
    attack_samples = sr * 0.00001f;
  else if (attack_ms > 1000.0f)
    attack_samples = sr;
  else
    attack_samples = attack_ms * 0.001f * sr;
  s->attack_coef = coef_for_samples(attack_samples);

  float release_s;
  if (!(release_ms >= 0.1f))
    release_s = 0.0001f;
  else if (release_ms > 10000.0f)
    release_s = 10.0f;
  else
    release_s = release_ms * 0.001f;
  s->release_coef = coef_for_samples(release_s * sr);

  float hold = clamp_setting(hold_ms, 0.0f, 5000.0f);
  s->hold_samples = (int)(hold * 0.001f * sr);
}

void gate_set_flip(gate_stage *s, bool flip) { s->flip = flip ? 1 : 0; }

void gate_reset(gate_stage *s) {
  s->hold_counter = 0;
  s->envelope = 0.0f;
  s->gain = 1.0f;
  s->open = s->flip ? 0 : 1;
  s->smooth_a = 1.0f;
  s->smooth_b = 1.0f;
}

// Decays toward 0 would otherwise stall on a subnormal value and keep every
// later sample on the slow subnormal path. The levels compared against are 0
// or above 1e-5, so flushing such values changes no decision or output.

// Instant rise, 20 ms fall. max_of ignores a NaN on one side.
static inline void detect(gate_stage *s, float l, float r) {
  float peak = max_of(fabsf(l), fabsf(r));
  if (peak > s->envelope)
    s->envelope = peak;
  else
    s->envelope = flush_tiny(s->envelope + (peak - s->envelope) * s->fall_coef);
}

// Returns 1 when the gain heads for the open destination this sample.
static inline int advance_state(gate_stage *s) {
  if (s->envelope >= s->open_level) {
    s->hold_counter = s->hold_samples;
    s->open = 1;
    return 1;
  }
  if (!s->open) return 0;
  if (s->envelope < s->close_level) {
    if (s->hold_counter > 0) {
      --s->hold_counter;
      return 1;
    }
    s->open = 0;
    return 0;
  }
  return 1;  // hysteresis band: stays open, hold untouched
}

static inline void step_gain(gate_stage *s, float destination, float coef) {
  if (destination > 0.5f) {
    if (s->gain == 1.0f) return;
    float next = s->gain + (1.0f - s->gain) * coef;
    // Near 1 a slow coefficient gives steps below half an ulp, which would
    // stall the gain short of GAIN_TOP; keep moving by at least one ulp.
    if (next == s->gain) next = nextafterf(s->gain, 1.0f);
    s->gain = next > GAIN_TOP ? 1.0f : next;
  } else {
    s->gain += (0.0f - s->gain) * coef;
    if (s->gain < GAIN_BOTTOM) s->gain = 0.0f;
  }
}

static inline float flip_smooth(gate_stage *s) {
  s->smooth_a = flush_tiny(s->smooth_a + (s->gain - s->smooth_a) * s->flip_coef);
  float t = flush_tiny(s->smooth_b + (s->smooth_a - s->smooth_b) * s->flip_coef);
  s->smooth_b = t;
  if (t > GAIN_TOP && s->gain == 1.0f) return 1.0f;
  if (t <= GAIN_TOP && s->gain == 0.0f && t < GAIN_BOTTOM) return 0.0f;
  return t;
}

void gate_process(gate_stage *s, float *left, float *right, int n) {
  const int flip = s->flip;
  const float open_dest = flip ? 0.0f : 1.0f;
  const float closed_dest = flip ? 1.0f : 0.0f;
  for (int i = 0; i < n; ++i) {
    detect(s, left[i], right[i]);
    if (advance_state(s))
      step_gain(s, open_dest, s->attack_coef);
    else
      step_gain(s, closed_dest, s->release_coef);
    float applied;
    if (flip) {
      applied = flip_smooth(s);
    } else {
      s->smooth_a = s->smooth_b = s->gain;
      applied = s->gain;
    }
    left[i] *= applied;
    right[i] *= applied;
  }
}
