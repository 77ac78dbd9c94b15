// Transient shaper: follower-ratio gain, safety limiter, soft clip, trims.
#include "dsp/transient_stage.h"

#include <cstring>

#include "dsp/gain_lanes.h"

static const double AMOUNT_SMOOTH_S = 0.010;
static const float RATIO_FLOOR = 1e-5f;
static const float RATIO_TOP_DB = 24.0f;
static const float CLIP_KNEE = 0.5011872f;
static const float CLIP_SPAN = 0.4988128f;
static const float CLIP_POST = 0.70794576f;

static double time_coef(double ms, float sample_rate) {
  if (!(ms > 0.0)) return 1.0;
  return 1.0 - det_exp(-1.0 / (ms * 0.001 * (double)sample_rate));
}

void transient_update_speed(transient_stage *s) {
  float speed = clamp_setting(s->speed, 0.0f, 1.0f);
  double m = (double)det_powf(4.0f, 1.0f - 2.0f * speed);
  const float sr = s->sample_rate;
  s->fast_attack_coef = time_coef(0.5 * m, sr);
  s->slow_attack_coef = time_coef(15.0 * m, sr);
  s->transient_release_coef = time_coef(100.0 * m, sr);
  s->sustain_attack_coef = time_coef(0.5 * m, sr);
  s->short_release_coef = time_coef(30.0 * m, sr);
  s->long_release_coef = time_coef(300.0 * m, sr);
  s->punch_release_coef = time_coef(40.0 * m, sr);
}

void transient_init(transient_stage *s, float sample_rate) {
  std::memset(s, 0, sizeof *s);
  s->sample_rate = sample_rate;
  const double c = smoothing_coef(AMOUNT_SMOOTH_S, sample_rate);
  s->attack_amount.coef = c;
  s->sustain_amount.coef = c;
  s->pump_amount.coef = c;
  s->clip_amount.coef = c;
  s->trim.coef = c;
  s->trim.target = 1.0;
  s->safety_attack_coef = smoothing_coef(0.001, sample_rate);
  s->safety_release_coef = smoothing_coef(0.5, sample_rate);
  s->speed = 0.5f;
  transient_update_speed(s);
  s->trim.current = 1.0;
  s->safety_gain = 1.0;
}

void transient_set(transient_stage *s, bool clip, bool minus3, bool minus6, float attack, float pump,
                   float sustain, float speed) {
  s->attack = clamp_setting(attack, -1.0f, 1.0f);
  s->sustain = clamp_setting(sustain, -1.0f, 1.0f);
  s->pump = clamp_setting(pump, 0.0f, 1.0f);
  s->speed = clamp_setting(speed, 0.0f, 1.0f);
  s->attack_amount.target = s->attack;
  s->sustain_amount.target = s->sustain;
  s->pump_amount.target = s->pump;
  s->clip = clip ? 1.0f : 0.0f;
  s->minus3 = minus3 ? 1.0f : 0.0f;
  s->minus6 = minus6 ? 1.0f : 0.0f;
  s->clip_amount.target = clip ? 1.0 : 0.0;
  float trim_db = (minus3 ? -3.0f : 0.0f) + (minus6 ? -6.0f : 0.0f);
  s->trim.target = (double)db_to_gain(trim_db);
  transient_update_speed(s);
}

void transient_reset(transient_stage *s) {
  s->env_fast = s->env_slow = 0.0;
  s->env_short = s->env_long = 0.0;
  s->punch_hold = 0.0;
  s->safety_gain = 1.0;
  smoother_snap(s->attack_amount);
  smoother_snap(s->sustain_amount);
  smoother_snap(s->pump_amount);
  smoother_snap(s->clip_amount);
  smoother_snap(s->trim);
}

static inline void follow(double &env, double level, double rise, double fall) {
  env = flush_tiny(env + (level - env) * (env < level ? rise : fall));
}

// 20 log10 of the ratio of two followers, limited to 0..24 dB.
static inline float ratio_db(double num, double den) {
  double ratio = (num > RATIO_FLOOR ? num : RATIO_FLOOR) / (den > RATIO_FLOOR ? den : RATIO_FLOOR);
  if (!(ratio > 1.0)) return 0.0f;
  float d = 20.0f * gain_math::log10f((float)ratio);
  return d > RATIO_TOP_DB ? RATIO_TOP_DB : d;
}

static inline void safety_limit(transient_stage *s, float &l, float &r) {
  double wanted = 1.0;
  if (s->clip < 0.5f) {
    float m = max_of(fabsf(l), fabsf(r));
    if (m > 1.0f) wanted = 1.0 / (double)m;
  }
  const double g = limiter_gain_step(s->safety_gain, wanted, s->safety_attack_coef, s->safety_release_coef);
  if (g == 1.0) return;
  l = (float)((double)l * g);
  r = (float)((double)r * g);
}

static inline float soft_clip(float x, float u) {
  float y = x != x ? 0.0f : CLIP_POST * tanh_knee_clip(x, CLIP_KNEE, CLIP_SPAN);
  return x + (y - x) * u;
}

// The block in passes: the followers and smoothers sample by sample, the
// follower ratios to dB and the gains from dB in vector lanes, then the
// limiter, clipper and trim sample by sample. Every value goes through the
// same operations as in transient_process_scalar.
enum { TS_CHUNK = 64 };

// Follower ratio as ratio_db takes it: 1 (0 dB) when the ratio is 1 or less.
static inline float ratio_arg(double num, double den) {
  double ratio = (num > RATIO_FLOOR ? num : RATIO_FLOOR) / (den > RATIO_FLOOR ? den : RATIO_FLOOR);
  return ratio > 1.0 ? (float)ratio : 1.0f;
}

static void transient_chunk(transient_stage *s, float *left, float *right, int n) {
  float ls[TS_CHUNK], rs[TS_CHUNK], punch[TS_CHUNK], sustain[TS_CHUNK], gain[TS_CHUNK];
  float sustain_scale[TS_CHUNK], attack_term[TS_CHUNK], pump_term[TS_CHUNK];
  bool active[TS_CHUNK];
  bool any = false;
  const int padded = (n + 7) & ~7;
  for (int i = 0; i < n; ++i) {
    const float l = sanitize_sample(left[i]);
    const float r = sanitize_sample(right[i]);
    ls[i] = l;
    rs[i] = r;
    const double level = (double)max_of(fabsf(l), fabsf(r));
    follow(s->env_fast, level, s->fast_attack_coef, s->transient_release_coef);
    follow(s->env_slow, level, s->slow_attack_coef, s->transient_release_coef);
    follow(s->env_short, level, s->sustain_attack_coef, s->short_release_coef);
    follow(s->env_long, level, s->sustain_attack_coef, s->long_release_coef);
    punch[i] = ratio_arg(s->env_fast, s->env_slow);
    sustain[i] = ratio_arg(s->env_long, s->env_short);
  }
  for (int i = n; i < padded; ++i) punch[i] = sustain[i] = 1.0f;
  db_of_ratios(punch, padded, RATIO_TOP_DB);

  for (int i = 0; i < n; ++i) {
    smoother_step(s->attack_amount);
    smoother_step(s->sustain_amount);
    smoother_step(s->pump_amount);
    const float p = punch[i];
    if (p > s->punch_hold)
      s->punch_hold = p;
    else
      s->punch_hold = flush_tiny(s->punch_hold + (p - s->punch_hold) * s->punch_release_coef);
    const float a = (float)s->attack_amount.current;
    const float su = (float)s->sustain_amount.current;
    const float pu = (float)s->pump_amount.current;
    active[i] = a != 0.0f || su != 0.0f || pu != 0.0f;
    any = any || active[i];
    // The gain's terms, summed once the sustain level is in dB.
    sustain_scale[i] = 0.75f * su;
    attack_term[i] = 0.5f * a * p;
    pump_term[i] = pu * (float)(s->punch_hold - p);
  }
  if (any) {
    db_of_ratios(sustain, padded, RATIO_TOP_DB);
    for (int i = 0; i < n; ++i)
      gain[i] = active[i] ? sustain_scale[i] * sustain[i] + attack_term[i] - pump_term[i] : 0.0f;
    for (int i = n; i < padded; ++i) gain[i] = 0.0f;
    gains_of_db(gain, padded);
  }

  for (int i = 0; i < n; ++i) {
    float l = ls[i], r = rs[i];
    if (active[i]) {
      l *= gain[i];
      r *= gain[i];
    }
    smoother_step(s->clip_amount);
    const float u = (float)s->clip_amount.current;
    safety_limit(s, l, r);
    if (u > 0.0f) {
      l = soft_clip(l, u);
      r = soft_clip(r, u);
    }
    smoother_step(s->trim);
    const float t = (float)s->trim.current;
    left[i] = l * t;
    right[i] = r * t;
  }
}

void transient_process(transient_stage *s, float *left, float *right, int n) {
  for (int i = 0; i < n; i += TS_CHUNK) transient_chunk(s, left + i, right + i, n - i < TS_CHUNK ? n - i : TS_CHUNK);
}

void transient_process_scalar(transient_stage *s, float *left, float *right, int n) {
  for (int i = 0; i < n; ++i) {
    float l = sanitize_sample(left[i]);
    float r = sanitize_sample(right[i]);
    const double level = (double)max_of(fabsf(l), fabsf(r));

    follow(s->env_fast, level, s->fast_attack_coef, s->transient_release_coef);
    follow(s->env_slow, level, s->slow_attack_coef, s->transient_release_coef);
    follow(s->env_short, level, s->sustain_attack_coef, s->short_release_coef);
    follow(s->env_long, level, s->sustain_attack_coef, s->long_release_coef);

    smoother_step(s->attack_amount);
    smoother_step(s->sustain_amount);
    smoother_step(s->pump_amount);
    const float a = (float)s->attack_amount.current;
    const float su = (float)s->sustain_amount.current;
    const float p = (float)s->pump_amount.current;

    const float punch = ratio_db(s->env_fast, s->env_slow);
    if (punch > s->punch_hold)
      s->punch_hold = punch;
    else
      s->punch_hold = flush_tiny(s->punch_hold + (punch - s->punch_hold) * s->punch_release_coef);

    if (a != 0.0f || su != 0.0f || p != 0.0f) {
      const float sustain_db = ratio_db(s->env_long, s->env_short);
      const float gain_db = 0.75f * su * sustain_db + 0.5f * a * punch - p * (float)(s->punch_hold - punch);
      const float gain = db_to_gain_fast(gain_db);
      l *= gain;
      r *= gain;
    }

    smoother_step(s->clip_amount);
    const float u = (float)s->clip_amount.current;
    safety_limit(s, l, r);
    if (u > 0.0f) {
      l = soft_clip(l, u);
      r = soft_clip(r, u);
    }

    smoother_step(s->trim);
    const float t = (float)s->trim.current;
    left[i] = l * t;
    right[i] = r * t;
  }
}
