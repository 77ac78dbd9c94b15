// Maximizer: drive, peak limiter, hard clip, output gain, own on/off ramp.
#include "dsp/maximizer_stage.h"

#include "dsp/simd4.h"
#include "dsp/wide_path.h"

#include <cstring>

void maximizer_init(maximizer_stage *s, float sample_rate) {
  std::memset(s, 0, sizeof *s);
  s->sample_rate = sample_rate;
  s->drive.coef = smoothing_coef(0.010, sample_rate);
  s->output.coef = smoothing_coef(0.010, sample_rate);
  s->on_mix.coef = smoothing_coef(0.006, sample_rate);
  s->on = 1;
  s->on_mix.target = 1.0;
  maximizer_set(s, 0.0f, 0.05f, 100.0f, 0.0f);
  smoother_snap(s->drive);
  s->on_mix.current = 1.0;
  smoother_snap(s->output);
  s->limiter_gain = 1.0;
  s->limiter_depth = 0.0;
  s->min_gain = 1.0;
}

float maximizer_output_gain(float output_db) {
  if (!(output_db > -96.0f)) return 0.0f;
  if (output_db > 0.0f) return 1.0f;
  return db_to_gain(output_db);
}

void maximizer_set(maximizer_stage *s, float threshold_db, float attack_ms, float release_ms,
                   float output_db) {
  // A NaN threshold drives nothing, a NaN output is silence, NaN times take
  // their lower limits.
  float e;
  if (threshold_db < -60.0f)
    e = 3.0f;
  else if (!(threshold_db <= 0.0f))
    e = 0.0f;
  else
    e = -0.05f * threshold_db;
  s->drive.target = (double)det_powf(10.0f, e);

  s->output.target = (double)maximizer_output_gain(output_db);

  s->attack_coef = limited_time_coef(attack_ms, 0.005, 100.0, s->sample_rate);

  s->release_coef = limited_time_coef(release_ms, 1.0, 10000.0, s->sample_rate);
}

void maximizer_set_on(maximizer_stage *s, bool on) {
  s->on = on ? 1 : 0;
  s->on_mix.target = on ? 1.0 : 0.0;
}

void maximizer_reset(maximizer_stage *s) {
  s->peak_left = s->peak_right = 0.0f;
  smoother_snap(s->drive);
  smoother_snap(s->output);
  smoother_snap(s->on_mix);
  s->limiter_gain = 1.0;
  s->limiter_depth = 0.0;
  s->min_gain = 1.0;
}

static void process_bypassed(maximizer_stage *s, float *left, float *right, int n) {
  if (smoother_settled(s->output)) {
    // x * 1 is x: a settled unity gain leaves the block as it is.
    const float g = (float)s->output.target;
    if (g != 1.0f) {
      for (int i = 0; i < n; ++i) {
        left[i] *= g;
        right[i] *= g;
      }
    }
  } else {
    for (int i = 0; i < n; ++i) {
      smoother_step(s->output);
      const float g = (float)s->output.current;
      left[i] *= g;
      right[i] *= g;
    }
  }
  s->peak_left = s->peak_right = 0.0f;
  s->limiter_gain = 1.0;
  s->limiter_depth = 0.0;
  s->min_gain = 1.0;
}

static inline float drive_sample(float x, float d) {
  float y = x * d;
  return y != y ? 0.0f : y;
}

static inline float hard_clip(float x) { return x > 1.0f ? 1.0f : (x < -1.0f ? -1.0f : x); }

bool maximizer_driven_peaks_scalar(const float *left, const float *right, int n, float d, float *peak_left,
                                   float *peak_right) {
  float pl = *peak_left, pr = *peak_right;
  bool over = false;
  for (int i = 0; i < n; ++i) {
    const float al = fabsf(drive_sample(left[i], d)), ar = fabsf(drive_sample(right[i], d));
    pl = al > pl ? al : pl;
    pr = ar > pr ? ar : pr;
    over |= (al > 1.0f) | (ar > 1.0f);
  }
  *peak_left = pl;
  *peak_right = pr;
  return over;
}

#if TANDOR_WIDE_PATH
TANDOR_WIDE_BEGIN
// Eight frames at a time; returns the frames done, their peaks folded into
// *peak_left / *peak_right and whether one exceeded 1 in *over.
static int driven_peaks_wide(const float *left, const float *right, int n, float d, float *peak_left,
                             float *peak_right, bool *over) {
  const f32x8 zero = {}, one = zero + 1.0f, dv = zero + d;
  const i32x8 abs_mask = (i32x8){} + 0x7fffffff;
  f32x8 ml = zero, mr = zero;
  i32x8 above = {};
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    f32x8 l, r;
    std::memcpy(&l, left + i, sizeof l);
    std::memcpy(&r, right + i, sizeof r);
    l = l * dv;
    r = r * dv;
    l = (f32x8)((i32x8)l & (l == l) & abs_mask);
    r = (f32x8)((i32x8)r & (r == r) & abs_mask);
    ml = l > ml ? l : ml;
    mr = r > mr ? r : mr;
    above |= (l > one) | (r > one);
  }
  f32x4 hl = __builtin_shufflevector(ml, ml, 0, 1, 2, 3), gl = __builtin_shufflevector(ml, ml, 4, 5, 6, 7);
  f32x4 hr = __builtin_shufflevector(mr, mr, 0, 1, 2, 3), gr = __builtin_shufflevector(mr, mr, 4, 5, 6, 7);
  *peak_left = f32x4_fold_max(*peak_left, f32x4_max(hl, gl));
  *peak_right = f32x4_fold_max(*peak_right, f32x4_max(hr, gr));
  for (int k = 0; k < 8; ++k) *over = *over || above[k] != 0;
  return i;
}
TANDOR_WIDE_END
#endif

#if TANDOR_SIMD4
// The driven magnitudes are never NaN, so the running maximum is the same in
// any order: eight or four lanes, then the scalar loop on the tail.
bool maximizer_driven_peaks(const float *left, const float *right, int n, float d, float *peak_left,
                            float *peak_right) {
  const f32x4 zero = f32x4_splat(0.0f), one = f32x4_splat(1.0f), dv = f32x4_splat(d);
  f32x4 ml = zero, mr = zero;
  i32x4 over = {0, 0, 0, 0};
  int i = 0;
  bool wide_over = false;
#if TANDOR_WIDE_PATH
  if (wide_path_in_use) i = driven_peaks_wide(left, right, n, d, peak_left, peak_right, &wide_over);
#endif
  for (; i + 4 <= n; i += 4) {
    f32x4 l = f32x4_load(left + i) * dv, r = f32x4_load(right + i) * dv;
    l = f32x4_abs(l != l ? zero : l);
    r = f32x4_abs(r != r ? zero : r);
    ml = f32x4_max(ml, l);
    mr = f32x4_max(mr, r);
    over |= (l > one) | (r > one);
  }
  *peak_left = f32x4_fold_max(*peak_left, ml);
  *peak_right = f32x4_fold_max(*peak_right, mr);
  const bool tail_over = maximizer_driven_peaks_scalar(left + i, right + i, n - i, d, peak_left, peak_right);
  return wide_over || tail_over || (over[0] | over[1] | over[2] | over[3]) != 0;
}
#else
bool maximizer_driven_peaks(const float *left, const float *right, int n, float d, float *peak_left,
                            float *peak_right) {
  return maximizer_driven_peaks_scalar(left, right, n, d, peak_left, peak_right);
}
#endif

// One step of the limiter toward the gain wanted; returns the gain, 1 exactly
// at rest. An attack moves the gain itself; a release decays the depth
// 1 - gain by keep = 1 - release coefficient, so a long release chains one
// multiply from sample to sample, and rests below a depth of 1e-7.
static inline double limiter_advance(double &gain, double &depth, double wanted, double attack, double keep) {
  if (gain > wanted) {
    gain += (wanted - gain) * attack;
    depth = 1.0 - gain;
  } else {
    depth *= keep;
    if (depth < 1e-7) depth = 0.0;
    gain = 1.0 - depth;
  }
  return gain;
}

static inline double limiter_step(maximizer_stage *s, float m) {
  const double wanted = m > 1.0f ? 1.0 / (double)m : 1.0;
  const double g =
      limiter_advance(s->limiter_gain, s->limiter_depth, wanted, s->attack_coef, 1.0 - s->release_coef);
  if (g < s->min_gain) s->min_gain = g;
  return g;
}

// Active path for a block where drive, on_mix and output are settled, the
// limiter is at rest and no driven sample exceeds 1: the limiter then stays
// at exactly 1 and the clip passes every sample, so only the drive, the peaks,
// the mix and the output gain remain. Returns false (nothing touched) when
// the block does not qualify.
static bool process_active_steady(maximizer_stage *s, float *left, float *right, int n) {
  if (s->limiter_gain != 1.0 || !smoother_settled(s->drive) || !smoother_settled(s->on_mix) ||
      !smoother_settled(s->output))
    return false;
  const float d = (float)s->drive.target;
  float pl = s->peak_left, pr = s->peak_right;
  if (maximizer_driven_peaks(left, right, n, d, &pl, &pr)) return false;
  s->peak_left = pl;
  s->peak_right = pr;
  // limiter_step at rest with wanted = 1 keeps the gain at 1.
  if (s->min_gain > 1.0) s->min_gain = 1.0;
  const float mix = (float)s->on_mix.target, out = (float)s->output.target;
  if (d == 1.0f && mix >= 1.0f && out == 1.0f) {
    // Unity drive and output: x * 1 is x, so only NaN (made 0) changes.
    for (int i = 0; i < n; ++i) {
      left[i] = left[i] != left[i] ? 0.0f : left[i];
      right[i] = right[i] != right[i] ? 0.0f : right[i];
    }
  } else {
    for (int i = 0; i < n; ++i) {
      const float dry_l = left[i], dry_r = right[i];
      float l = drive_sample(dry_l, d), r = drive_sample(dry_r, d);
      if (mix < 1.0f) {
        l = dry_l + (l - dry_l) * mix;
        r = dry_r + (r - dry_r) * mix;
      }
      left[i] = l * out;
      right[i] = r * out;
    }
  }
  smoother_snap(s->drive);
  smoother_snap(s->on_mix);
  smoother_snap(s->output);
  return true;
}

void maximizer_wanted_gains_scalar(const float *left, const float *right, int n, float d, float *wet_left,
                                   float *wet_right, double *wanted) {
  for (int i = 0; i < n; ++i) {
    wet_left[i] = drive_sample(left[i], d);
    wet_right[i] = drive_sample(right[i], d);
    const float al = fabsf(wet_left[i]), ar = fabsf(wet_right[i]), p = al > ar ? al : ar;
    // 1 / peak above 1; 1.0 / 1.0 is 1 at or below it.
    wanted[i] = 1.0 / (double)(p > 1.0f ? p : 1.0f);
  }
}

void maximizer_apply_gains_scalar(float *left, float *right, int n, const float *wet_left, const float *wet_right,
                                  const double *g, float mix, float out) {
  for (int i = 0; i < n; ++i) {
    float l = hard_clip((float)((double)wet_left[i] * g[i])), r = hard_clip((float)((double)wet_right[i] * g[i]));
    if (mix < 1.0f) {
      l = left[i] + (l - left[i]) * mix;
      r = right[i] + (r - right[i]) * mix;
    }
    left[i] = l * out;
    right[i] = r * out;
  }
}

#if TANDOR_SIMD4
typedef double f64x2v __attribute__((vector_size(16)));
typedef float f32x2v __attribute__((vector_size(8)));

static inline f32x4 drive4(f32x4 x, f32x4 d) {
  const f32x4 y = x * d;
  return (f32x4)((i32x4)y & (y == y));
}

static inline f32x4 clip4(f32x4 x) {
  const f32x4 one = f32x4_splat(1.0f), minus = f32x4_splat(-1.0f);
  return x > one ? one : (x < minus ? minus : x);
}

// Four lanes of the scalar twin's sums, then the scalar loop on the tail.
void maximizer_wanted_gains(const float *left, const float *right, int n, float d, float *wet_left, float *wet_right,
                            double *wanted) {
  const f32x4 dv = f32x4_splat(d), one = f32x4_splat(1.0f);
  const f64x2v unit = {1.0, 1.0};
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const f32x4 l = drive4(f32x4_load(left + i), dv), r = drive4(f32x4_load(right + i), dv);
    std::memcpy(wet_left + i, &l, sizeof l);
    std::memcpy(wet_right + i, &r, sizeof r);
    const f32x4 al = f32x4_abs(l), ar = f32x4_abs(r);
    f32x4 p = al > ar ? al : ar;
    p = p > one ? p : one;
    const f64x2v lo = unit / __builtin_convertvector(__builtin_shufflevector(p, p, 0, 1), f64x2v);
    const f64x2v hi = unit / __builtin_convertvector(__builtin_shufflevector(p, p, 2, 3), f64x2v);
    std::memcpy(wanted + i, &lo, sizeof lo);
    std::memcpy(wanted + i + 2, &hi, sizeof hi);
  }
  maximizer_wanted_gains_scalar(left + i, right + i, n - i, d, wet_left + i, wet_right + i, wanted + i);
}

static inline f32x4 gained4(const float *wet, const double *g) {
  f64x2v lo, hi;
  std::memcpy(&lo, g, sizeof lo);
  std::memcpy(&hi, g + 2, sizeof hi);
  const f32x4 w = f32x4_load(wet);
  const f32x2v a = __builtin_convertvector(__builtin_convertvector(__builtin_shufflevector(w, w, 0, 1), f64x2v) * lo,
                                           f32x2v);
  const f32x2v b = __builtin_convertvector(__builtin_convertvector(__builtin_shufflevector(w, w, 2, 3), f64x2v) * hi,
                                           f32x2v);
  return __builtin_shufflevector(a, b, 0, 1, 2, 3);
}

void maximizer_apply_gains(float *left, float *right, int n, const float *wet_left, const float *wet_right,
                           const double *g, float mix, float out) {
  const f32x4 mv = f32x4_splat(mix), ov = f32x4_splat(out);
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    f32x4 l = clip4(gained4(wet_left + i, g + i)), r = clip4(gained4(wet_right + i, g + i));
    if (mix < 1.0f) {
      const f32x4 dl = f32x4_load(left + i), dr = f32x4_load(right + i);
      l = dl + (l - dl) * mv;
      r = dr + (r - dr) * mv;
    }
    l = l * ov;
    r = r * ov;
    std::memcpy(left + i, &l, sizeof l);
    std::memcpy(right + i, &r, sizeof r);
  }
  maximizer_apply_gains_scalar(left + i, right + i, n - i, wet_left + i, wet_right + i, g + i, mix, out);
}
#else
void maximizer_wanted_gains(const float *left, const float *right, int n, float d, float *wet_left, float *wet_right,
                            double *wanted) {
  maximizer_wanted_gains_scalar(left, right, n, d, wet_left, wet_right, wanted);
}
void maximizer_apply_gains(float *left, float *right, int n, const float *wet_left, const float *wet_right,
                           const double *g, float mix, float out) {
  maximizer_apply_gains_scalar(left, right, n, wet_left, wet_right, g, mix, out);
}
#endif

// Drive, mix and output settled with the limiter working: the per-sample
// loop's own sums in three passes, so the first and last run in vector lanes
// and only the limiter's recursion goes sample by sample. x * 1.0 in double is
// x, so the gain is applied to every sample without the loop's g != 1 test.
static void process_active_settled(maximizer_stage *s, float *left, float *right, int n) {
  constexpr int CHUNK = 64;
  const float d = (float)s->drive.target, mix = (float)s->on_mix.target, out = (float)s->output.target;
  const double attack = s->attack_coef;
  const double keep = 1.0 - s->release_coef;
  double gain = s->limiter_gain, depth = s->limiter_depth, min_gain = s->min_gain;
  maximizer_driven_peaks(left, right, n, d, &s->peak_left, &s->peak_right);
  for (int at = 0; at < n; at += CHUNK) {
    const int m = n - at < CHUNK ? n - at : CHUNK;
    float wet_l[CHUNK], wet_r[CHUNK];
    double g[CHUNK];
    maximizer_wanted_gains(left + at, right + at, m, d, wet_l, wet_r, g);
    for (int i = 0; i < m; ++i) {
      g[i] = limiter_advance(gain, depth, g[i], attack, keep);
      min_gain = g[i] < min_gain ? g[i] : min_gain;
    }
    maximizer_apply_gains(left + at, right + at, m, wet_l, wet_r, g, mix, out);
  }
  s->limiter_gain = gain;
  s->limiter_depth = depth;
  s->min_gain = min_gain;
}

static void process_active(maximizer_stage *s, float *left, float *right, int n) {
  if (n > 0 && process_active_steady(s, left, right, n)) return;
  if (smoother_settled(s->drive) && smoother_settled(s->on_mix) && smoother_settled(s->output)) {
    process_active_settled(s, left, right, n);
    return;
  }
  for (int i = 0; i < n; ++i) {
    const float dry_l = left[i], dry_r = right[i];
    smoother_step(s->drive);
    const float d = (float)s->drive.current;
    float l = drive_sample(dry_l, d);
    float r = drive_sample(dry_r, d);
    const float al = fabsf(l), ar = fabsf(r);
    if (al > s->peak_left) s->peak_left = al;
    if (ar > s->peak_right) s->peak_right = ar;

    const double g = limiter_step(s, al > ar ? al : ar);
    if (g != 1.0) {
      l = (float)((double)l * g);
      r = (float)((double)r * g);
    }
    l = hard_clip(l);
    r = hard_clip(r);

    smoother_step(s->on_mix);
    const float mix = (float)s->on_mix.current;
    if (mix < 1.0f) {
      l = dry_l + (l - dry_l) * mix;
      r = dry_r + (r - dry_r) * mix;
    }

    smoother_step(s->output);
    const float out = (float)s->output.current;
    left[i] = l * out;
    right[i] = r * out;
  }
}

void maximizer_process(maximizer_stage *s, float *left, float *right, int n) {
  if (!s->on && s->on_mix.current == s->on_mix.target)
    process_bypassed(s, left, right, n);
  else
    process_active(s, left, right, n);
}
