// Feed-forward compressor with soft knee, peak/RMS detector and input clip.
#include "dsp/compressor_stage.h"

#include <cstring>

#include "dsp/gain_lanes.h"
#include "dsp/simd4.h"

static const float CLIP_KNEE = 0.9885531f;
static const float CLIP_SPAN = 0.011446893f;
static const float CLIP_POST = 0.8912509f;
static const double FLOOR_DB = -120.0;
static const float OVER_IDLE_DB = -100.0f;
static const double KNEE_DB = 6.0;

void compressor_init(compressor_stage *s, float sample_rate) {
  std::memset(s, 0, sizeof *s);
  s->sample_rate = sample_rate;
  s->level_coef = smoothing_coef(0.010, sample_rate);
  s->mean_square_coef = smoothing_coef(0.010, sample_rate);
  s->clip_amount.coef = smoothing_coef(0.010, sample_rate);
  s->attack_coef = smoothing_coef(0.004, sample_rate);
  s->release_coef = smoothing_coef(0.100, sample_rate);
  s->over_peak_db = OVER_IDLE_DB;
}

// Comparisons are written so that a NaN setting takes the lower limit.
void compressor_set(compressor_stage *s, bool rms, bool clip, float threshold_db, float ratio,
                    float attack_ms, float release_ms) {
  s->threshold_db = clamp_setting(threshold_db, -60.0f, 0.0f);

  if (!(ratio >= 1.0f))
    s->slope = 0.0f;
  else if (ratio > 20.0f)
    s->slope = 0.95f;
  else
    s->slope = 1.0f - 1.0f / ratio;

  s->attack_coef = limited_time_coef(attack_ms, 0.05, 1000.0, s->sample_rate);

  s->release_coef = limited_time_coef(release_ms, 1.0, 10000.0, s->sample_rate);

  s->rms = rms ? 1 : 0;
  s->clip_amount.target = clip ? 1.0 : 0.0;
}

void compressor_reset(compressor_stage *s) {
  s->mean_square = 0.0;
  s->gain_reduction_db = 0.0;
  s->gr_peak_db = 0.0f;
  s->over_peak_db = OVER_IDLE_DB;
  s->threshold_a = s->threshold_b = s->threshold_db;
  s->slope_a = s->slope_b = s->slope;
  smoother_snap(s->clip_amount);
}

static inline float input_clip(float x, float u) {
  float y = tanh_knee_clip(x, CLIP_KNEE, CLIP_SPAN);
  return x + (CLIP_POST * y - x) * u;
}

// Sanitized and (where u > 0) clipped channels of a chunk, four frames at a
// time: the clip's tanh in four lanes where one of them is above the knee,
// instead of one call per sample; lanes give the scalar functions' bits.
static void clip_chunk(const float *left, const float *right, const float *u, float *ls, float *rs, int n) {
  int i = 0;
#if TANDOR_SIMD4
  const f32x4 zero = f32x4_splat(0.0f), knee = f32x4_splat(CLIP_KNEE), span = f32x4_splat(CLIP_SPAN),
              post = f32x4_splat(CLIP_POST), limit = f32x4_splat(1000000.0f);
  for (; i + 4 <= n; i += 4) {
    const f32x4 uv = f32x4_load(u + i);
    f32x4 out[2];
    const float *in[2] = {left + i, right + i};
    for (int c = 0; c < 2; ++c) {
      f32x4 x = f32x4_load(in[c]);
      x = (f32x4)((i32x4)x & ((x == x) & (f32x4_abs(x) <= limit)));
      const f32x4 a = f32x4_abs(x);
      f32x4 knee_clip = x;
      const i32x4 above = a > knee;
      if ((above[0] | above[1] | above[2] | above[3]) != 0) {
        // Two-lane halves: the four-lane form needs wider registers than SSE2's.
        const f32x4 z = (a - knee) / span;
        const det::fvec<2>::f lo = det::tanhf_n<2>(__builtin_shufflevector(z, z, 0, 1)),
                              hi = det::tanhf_n<2>(__builtin_shufflevector(z, z, 2, 3));
        const f32x4 y = knee + span * __builtin_shufflevector(lo, hi, 0, 1, 2, 3);
        knee_clip = a > knee ? (x < zero ? -y : y) : x;
      }
      const f32x4 clipped = x + (post * knee_clip - x) * uv;
      out[c] = uv > zero ? clipped : x;
    }
    std::memcpy(ls + i, &out[0], sizeof out[0]);
    std::memcpy(rs + i, &out[1], sizeof out[1]);
  }
#endif
  for (; i < n; ++i) {
    float l = sanitize_sample(left[i]), r = sanitize_sample(right[i]);
    if (u[i] > 0.0f) {
      l = input_clip(l, u[i]);
      r = input_clip(r, u[i]);
    }
    ls[i] = l;
    rs[i] = r;
  }
}

static inline void glide(compressor_stage *s) {
  const double c = s->level_coef;
  s->slope_a += ((double)s->slope - s->slope_a) * c;
  s->threshold_a += ((double)s->threshold_db - s->threshold_a) * c;
  s->threshold_b += (s->threshold_a - s->threshold_b) * c;
  s->slope_b += (s->slope_a - s->slope_b) * c;
}

static inline double detector_db(const compressor_stage *s, float l, float r) {
  if (s->rms) return s->mean_square > 1e-12 ? 10.0 * det_log10(s->mean_square) : FLOOR_DB;
  float m = max_of(fabsf(l), fabsf(r));
  return m > 1e-6f ? 20.0 * det_log10((double)m) : FLOOR_DB;
}

// Static curve with a 6 dB knee centred on the threshold.
static inline double wanted_reduction(double over, double slope) {
  if (2.0 * over < -KNEE_DB) return 0.0;
  if (2.0 * over > KNEE_DB) return over * slope;
  const double k = over + KNEE_DB * 0.5;
  return slope * k * k / (2.0 * KNEE_DB);
}

// The block in passes: clip, glides and mean square sample by sample, the
// detector's logarithms in vector lanes, the ballistics sample by sample, the
// gains from dB in vector lanes. Every value goes through the same operations
// as in compressor_process_scalar.
enum { CP_CHUNK = 64 };

// One chunk of a block that is not idle; gr_peak and over_peak run on.
static void compressor_chunk(compressor_stage *s, float *left, float *right, int n, float &gr_peak,
                             float &over_peak) {
  float ls[CP_CHUNK], rs[CP_CHUNK], gain[CP_CHUNK];
  double level[CP_CHUNK], threshold[CP_CHUNK], slope[CP_CHUNK];
  double scale[CP_CHUNK] = {};  // every lane is written below; the optimiser cannot tell
  bool apply[CP_CHUNK];
  const int padded = (n + 7) & ~7;
  float clip[CP_CHUNK];
  for (int i = 0; i < n; ++i) {
    smoother_step(s->clip_amount);
    clip[i] = (float)s->clip_amount.current;
  }
  clip_chunk(left, right, clip, ls, rs, n);
  for (int i = 0; i < n; ++i) {
    const float l = ls[i], r = rs[i];
    glide(s);
    const double power = ((double)l * l + (double)r * r) * 0.5;
    s->mean_square += (power - s->mean_square) * s->mean_square_coef;
    s->mean_square = flush_tiny(s->mean_square);
    threshold[i] = s->threshold_b;
    slope[i] = s->slope_b;
    if (s->rms) {
      level[i] = s->mean_square;
      scale[i] = s->mean_square > 1e-12 ? 10.0 : 0.0;
    } else {
      const float m = max_of(fabsf(l), fabsf(r));
      level[i] = (double)m;
      scale[i] = m > 1e-6f ? 20.0 : 0.0;
    }
  }
  for (int i = n; i < padded; ++i) level[i] = 1.0, scale[i] = 0.0;
  scaled_log10(level, scale, FLOOR_DB, padded);

  for (int i = 0; i < n; ++i) {
    const double over = level[i] - threshold[i];
    if (over > over_peak) over_peak = (float)over;
    const double wanted = wanted_reduction(over, slope[i]);
    double &gr = s->gain_reduction_db;
    gr += (wanted - gr) * (wanted > gr ? s->attack_coef : s->release_coef);
    apply[i] = false;
    gain[i] = 0.0f;
    if (wanted <= 0.0 && gr < 1e-4) {
      gr = 0.0;
      if (gr_peak < 0.0f) gr_peak = 0.0f;
    } else {
      if (gr > gr_peak) gr_peak = (float)gr;
      if (gr > 0.0) {
        apply[i] = true;
        gain[i] = -(float)gr;
      }
    }
  }
  for (int i = n; i < padded; ++i) gain[i] = 0.0f;
  gains_of_db(gain, padded);
  for (int i = 0; i < n; ++i) {
    left[i] = apply[i] ? ls[i] * gain[i] : ls[i];
    right[i] = apply[i] ? rs[i] * gain[i] : rs[i];
  }
}

void compressor_process(compressor_stage *s, float *left, float *right, int n) {
  const bool idle = s->slope <= 0.0f && s->slope_b <= 1e-6 && s->gain_reduction_db < 1e-5;
  if (idle) {
    compressor_process_scalar(s, left, right, n);
    return;
  }
  float gr_peak = s->gr_peak_db;
  float over_peak = s->over_peak_db;
  for (int i = 0; i < n; i += CP_CHUNK)
    compressor_chunk(s, left + i, right + i, n - i < CP_CHUNK ? n - i : CP_CHUNK, gr_peak, over_peak);
  if (s->slope_b <= 1e-4) over_peak = OVER_IDLE_DB;
  s->gr_peak_db = gr_peak;
  s->over_peak_db = over_peak;
}

void compressor_process_scalar(compressor_stage *s, float *left, float *right, int n) {
  const bool idle = s->slope <= 0.0f && s->slope_b <= 1e-6 && s->gain_reduction_db < 1e-5;
  float gr_peak = s->gr_peak_db;
  float over_peak = s->over_peak_db;

  for (int i = 0; i < n; ++i) {
    float l = sanitize_sample(left[i]);
    float r = sanitize_sample(right[i]);

    smoother_step(s->clip_amount);
    const float u = (float)s->clip_amount.current;
    if (u > 0.0f) {
      l = input_clip(l, u);
      r = input_clip(r, u);
    }

    glide(s);
    const double power = ((double)l * l + (double)r * r) * 0.5;
    s->mean_square += (power - s->mean_square) * s->mean_square_coef;
    s->mean_square = flush_tiny(s->mean_square);

    if (!idle) {
      const double over = detector_db(s, l, r) - s->threshold_b;
      if (over > over_peak) over_peak = (float)over;
      const double wanted = wanted_reduction(over, s->slope_b);
      double &gr = s->gain_reduction_db;
      gr += (wanted - gr) * (wanted > gr ? s->attack_coef : s->release_coef);
      if (wanted <= 0.0 && gr < 1e-4) {
        gr = 0.0;
        if (gr_peak < 0.0f) gr_peak = 0.0f;
      } else {
        if (gr > gr_peak) gr_peak = (float)gr;
        if (gr > 0.0) {
          const float g = db_to_gain_fast(-(float)gr);
          l *= g;
          r *= g;
        }
      }
    }
    left[i] = l;
    right[i] = r;
  }

  if (idle) {
    s->gain_reduction_db = 0.0;
    s->slope_a = s->slope_b = 0.0;
    over_peak = OVER_IDLE_DB;
  } else if (s->slope_b <= 1e-4) {
    over_peak = OVER_IDLE_DB;
  }
  s->gr_peak_db = gr_peak;
  s->over_peak_db = over_peak;
}
