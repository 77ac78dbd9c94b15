/*
 * Provides per-sample gain, polarity, width, balance and bass-to-mono stages. Each keeps its
 * settings in param_smoother ramps that the set functions retarget and the process functions step.
 * When all of a stage's ramps are settled, process applies the constant target to the whole block
 * instead of stepping per sample. Reset calls smoother_snap on each ramp. Bass mono also owns
 * filter memories and coefficients that are redesigned while its crossover glides. It has a
 * two-lane vector path and a per-channel scalar path, which share the settings tick and the
 * end-of-block flush.
 */
#include "dsp/input_stages.h"

#include <cstring>

#include "dsp/simd2.h"

// Both channels times one ramp; shared by gain and phase.
static void ramp_process(param_smoother &r, float *left, float *right, int n) {
  // When n <= 0 this branch is skipped, and the loop below runs zero times. An empty block
  // therefore never snaps the ramp.
  if (n > 0 && smoother_settled(r)) {
    const float g = (float)r.target;
    if (g != 1.0f) {  // x * 1 is x
      for (int i = 0; i < n; ++i) {
        left[i] *= g;
        right[i] *= g;
      }
    }
    smoother_snap(r);
    return;
  }
  // While ramping, each sample steps the smoother before reading it, so the first sample of the
  // block already moves.
  for (int i = 0; i < n; ++i) {
    smoother_step(r);
    float g = (float)r.current;
    left[i] *= g;
    right[i] *= g;
  }
}

void gain_init(gain_stage *s, float sample_rate) {
  std::memset(s, 0, sizeof *s);
  smoother_init(s->gain, 1.0, smoothing_coef(0.005, sample_rate));
}

// Written as !(db > -96) so that -96 itself, anything lower, and NaN all give exactly 0. A value
// such as -95.9 dB goes through db_to_gain instead.
void gain_set(gain_stage *s, float db) { s->gain.target = !(db > -96.0f) ? 0.0 : (double)db_to_gain(db); }
void gain_reset(gain_stage *s) { smoother_snap(s->gain); }
void gain_process(gain_stage *s, float *left, float *right, int n) { ramp_process(s->gain, left, right, n); }

void phase_init(phase_stage *s, float sample_rate) {
  std::memset(s, 0, sizeof *s);
  // The ramp runs between +1 and -1, so inverting passes the gain through zero instead of jumping
  // sign.
  smoother_init(s->polarity, 1.0, smoothing_coef(0.0007, sample_rate));
}

void phase_set(phase_stage *s, bool invert) { s->polarity.target = invert ? -1.0 : 1.0; }
void phase_reset(phase_stage *s) { smoother_snap(s->polarity); }
void phase_process(phase_stage *s, float *left, float *right, int n) {
  ramp_process(s->polarity, left, right, n);
}

void width_init(width_stage *s, float sample_rate) {
  std::memset(s, 0, sizeof *s);
  smoother_init(s->amount, 1.0, smoothing_coef(0.005, sample_rate));
}

void width_set(width_stage *s, float width) {
  s->amount.target = clamp_setting(width, 0.0f, 1.0f);
}

void width_reset(width_stage *s) { smoother_snap(s->amount); }

// Uses mid/side with the side scaled by w. At w = 1 the output is the input up to rounding; at w =
// 0 both channels get the mid. For example, left 1, right 0, w = 0 gives 0.5 on both.
static inline void width_frame(float *left, float *right, int i, float w) {
  float mid = (left[i] + right[i]) * 0.5f;
  float side = ((left[i] - right[i]) * 0.5f) * w;
  left[i] = mid + side;
  right[i] = mid - side;
}

void width_process(width_stage *s, float *left, float *right, int n) {
  if (n > 0 && smoother_settled(s->amount)) {
    const float w = (float)s->amount.target;
    for (int i = 0; i < n; ++i) width_frame(left, right, i, w);
    smoother_snap(s->amount);
    return;
  }
  for (int i = 0; i < n; ++i) {
    smoother_step(s->amount);
    width_frame(left, right, i, (float)s->amount.current);
  }
}

void balance_init(balance_stage *s, float sample_rate) {
  std::memset(s, 0, sizeof *s);
  double c = smoothing_coef(0.005, sample_rate);
  smoother_init(s->left_gain, 1.0, c);
  smoother_init(s->right_gain, 1.0, c);
}

void balance_set(balance_stage *s, float b) {
  double l = 1.0, r = 1.0;
  if (b < -1.0f) {
    r = 0.0;
  } else if (b < 0.0f) {
    r = 1.0 + (double)b;
  } else if (b > 1.0f) {
    l = 0.0;
  } else if (b > 0.0f) {
    l = 1.0 - (double)b;
  }
  s->left_gain.target = l;
  s->right_gain.target = r;
}

void balance_reset(balance_stage *s) {
  smoother_snap(s->left_gain);
  smoother_snap(s->right_gain);
}

void balance_process(balance_stage *s, float *left, float *right, int n) {
  if (n > 0 && smoother_settled(s->left_gain) && smoother_settled(s->right_gain)) {
    const float gl = (float)s->left_gain.target, gr = (float)s->right_gain.target;
    if (gl != 1.0f || gr != 1.0f) {  // x * 1 is x
      for (int i = 0; i < n; ++i) {
        left[i] *= gl;
        right[i] *= gr;
      }
    }
    smoother_snap(s->left_gain);
    smoother_snap(s->right_gain);
    return;
  }
  for (int i = 0; i < n; ++i) {
    smoother_step(s->left_gain);
    smoother_step(s->right_gain);
    left[i] *= (float)s->left_gain.current;
    right[i] *= (float)s->right_gain.current;
  }
}

void bass_mono_init(bass_mono_stage *s, float sample_rate) {
  std::memset(s, 0, sizeof *s);
  s->sample_rate = sample_rate;
  smoother_init(s->freq, 120.0, smoothing_coef(0.010, sample_rate));
  // Designs coefficients for the starting 120 Hz, so the first block has valid ones before any
  // refresh.
  svf_design(s->coeffs, 120.0, SQRT2, sample_rate);
}

void bass_mono_set(bass_mono_stage *s, float hz) {
  s->freq.target = clamp_setting(hz, 20.0f, 1000.0f);
}

void bass_mono_reset(bass_mono_stage *s) {
  std::memset(s->low_a, 0, sizeof s->low_a);
  std::memset(s->low_b, 0, sizeof s->low_b);
  std::memset(s->high_a, 0, sizeof s->high_a);
  std::memset(s->high_b, 0, sizeof s->high_b);
  smoother_snap(s->freq);
  svf_design(s->coeffs, s->freq.current, SQRT2, s->sample_rate);
}

// Refresh countdown and crossover glide; runs before each sample is filtered.
static inline void bass_mono_tick_settings(bass_mono_stage *s) {
  // Redesigns only on a refresh sample, and then only while the frequency is still gliding or
  // before the loop has designed once. The design uses the frequency from before this sample's
  // step.
  if (refresh_due(s->countdown) && (s->freq.current != s->freq.target || !s->coeffs_from_loop)) {
    svf_design(s->coeffs, s->freq.current, SQRT2, s->sample_rate);
    s->coeffs_from_loop = 1;
  }
  smoother_step(s->freq);
}

// Once per block, after either path (they leave the same memories, and the
// twin sections low_a / high_a stay equal).
static void bass_mono_flush(bass_mono_stage *s) {
  svf_flush(s->low_a, 2);
  svf_flush(s->low_b, 2);
  svf_flush(s->high_a, 2);
  svf_flush(s->high_b, 2);
}

void bass_mono_process_scalar(bass_mono_stage *s, float *left, float *right, int n) {
  if (n <= 0) return;
  for (int i = 0; i < n; ++i) {
    bass_mono_tick_settings(s);
    double x[2] = {(double)left[i], (double)right[i]};
    double low[2], high[2];
    for (int c = 0; c < 2; ++c) {
      low[c] = lr4_low(s->coeffs, s->low_a[c], s->low_b[c], x[c]);
      high[c] = lr4_high(s->coeffs, s->high_a[c], s->high_b[c], x[c]);
    }
    // Lows of both channels are averaged and added to each channel's highs. For example, lows of
    // 0.4 and 0.2 add 0.3 to both sides.
    double mono = (low[0] + low[1]) * 0.5;
    left[i] = (float)(high[0] + mono);
    right[i] = (float)(high[1] + mono);
  }
  bass_mono_flush(s);
}

void bass_mono_process(bass_mono_stage *s, float *left, float *right, int n) {
  if (n <= 0) return;
  // Left and right share one two-lane vector per section, so each tick filters both channels.
  svf_state2 la = svf_state_load2(s->low_a[0], s->low_a[1]);
  svf_state2 lb = svf_state_load2(s->low_b[0], s->low_b[1]);
  svf_state2 ha = svf_state_load2(s->high_a[0], s->high_a[1]);
  svf_state2 hb = svf_state_load2(s->high_b[0], s->high_b[1]);
  svf_coeffs2 c = svf_coeffs_splat(s->coeffs);
  // low_a and high_a tick with the same coefficients on the same input from
  // the same cleared memory, so they stay equal: one tick serves both.
  const bool twins = std::memcmp(s->low_a, s->high_a, sizeof s->low_a) == 0;
  for (int i = 0; i < n; ++i) {
    bass_mono_tick_settings(s);
    // Re-splats on refresh samples so the vector loop uses whatever bass_mono_tick_settings just
    // designed.
    if (s->countdown == 15) c = svf_coeffs_splat(s->coeffs);  // refreshed this sample
    f64x2 x = f64x2_make((double)left[i], (double)right[i]);
    f64x2 low, high;
    if (twins) {
      svf_out2 o = svf_tick(c, la, x);
      low = svf_low(c, lb, o.low);
      high = svf_high(c, hb, o.high);
    } else {
      low = lr4_low(c, la, lb, x);
      high = lr4_high(c, ha, hb, x);
    }
    double mono = (f64x2_left(low) + f64x2_right(low)) * 0.5;
    f64x2 out = high + f64x2_splat(mono);
    left[i] = (float)f64x2_left(out);
    right[i] = (float)f64x2_right(out);
  }
  svf_state_store2(la, s->low_a[0], s->low_a[1]);
  svf_state_store2(lb, s->low_b[0], s->low_b[1]);
  // In the twin case la holds both first sections, so it is stored into high_a as well. That keeps
  // them byte-equal for the next block's check.
  svf_state_store2(twins ? la : ha, s->high_a[0], s->high_a[1]);
  svf_state_store2(hb, s->high_b[0], s->high_b[1]);
  bass_mono_flush(s);
}
