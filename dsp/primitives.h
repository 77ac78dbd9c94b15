// Building blocks shared by the stages.
//
// Stage contract (every stage record): init(record, sample_rate) clears the
// record and installs start-up settings; set(record, ...) takes physical units
// and never touches signal memory; reset(record) clears signal memory and snaps
// smoothers; process(record, left, right, n) works in place, n <= 0 processes
// nothing. Records hold no pointers and no heap memory. No operation can fail.
// All operations of one record are serialised by the caller: process runs on
// the audio thread [audio-thread], init, set and reset wherever the Engine is
// called [any, locked].
#pragma once
#include <cmath>

#include "dsp/det_math.h"
#include "dsp/gain_math.h"

constexpr double SQRT2 = 1.4142135623730951;
constexpr double PI = 3.14159265358979323846;

// One-pole smoother (64-bit).
struct param_smoother {
  double current;
  double target;
  double coef;
};

// 1 - exp(-1 / (seconds * sample_rate)), in double precision.
inline double smoothing_coef(double seconds, float sample_rate) {
  return 1.0 - det_exp(-1.0 / (seconds * (double)sample_rate));
}

// Limits a setting to lo..hi; NaN counts as lo, so a bad setting cannot
// poison a ramp or a coefficient.
inline float clamp_setting(float x, float lo, float hi) { return !(x >= lo) ? lo : (x > hi ? hi : x); }
// Limits to 0..1; NaN counts as 0.
inline double clamp01(double x) { return !(x >= 0.0) ? 0.0 : (x > 1.0 ? 1.0 : x); }
inline float clamp01(float x) { return clamp_setting(x, 0.0f, 1.0f); }

// fmaxf without a library call (which would spill a loop's registers around
// it): the larger of a and b, the other one when either is NaN.
inline float max_of(float a, float b) {
  const float m = a > b ? a : b;
  return b != b ? a : m;
}

// Decays toward 0 would otherwise stall on a subnormal value and keep every
// later sample on the slow subnormal path; values this small never reach the
// output, so flushing them changes nothing audible.
inline double flush_tiny(double x) { return std::fabs(x) < 1e-30 ? 0.0 : x; }
inline float flush_tiny(float x) { return fabsf(x) < 1e-30f ? 0.0f : x; }
// Recursive sections flush their memories once per block (a decay cannot fall
// from 1e-30 into the subnormal range within one block), so their silence
// stays on the fast path whatever the caller's floating-point mode.
// Coefficient of a time given in ms, limited to min_ms..max_ms (NaN gives min_ms).
inline double limited_time_coef(float ms, double min_ms, double max_ms, float sample_rate) {
  double seconds;
  if (!(ms >= min_ms)) {
    seconds = min_ms * 0.001;
  } else if (ms > max_ms) {
    seconds = max_ms * 0.001;
  } else {
    seconds = (double)ms * 0.001;
  }
  return smoothing_coef(seconds, sample_rate);
}

inline void smoother_step(param_smoother &s) {
  s.current += (s.target - s.current) * s.coef;
  if (std::fabs(s.target - s.current) < 1e-6) s.current = s.target;
}

inline void smoother_init(param_smoother &s, double value, double coef) {
  s.current = value;
  s.target = value;
  s.coef = coef;
}

inline void smoother_snap(param_smoother &s) { s.current = s.target; }

// True when current equals a finite target: every smoother_step then leaves
// current == target (bit for bit the target), so a block may use the target
// as a constant and snap once at the end.
inline bool smoother_settled(const param_smoother &s) {
  return s.current == s.target && s.target - s.target == 0.0;
}

// dB to linear gain in single precision.
inline float db_to_gain(float db) { return det_powf(10.0f, db * 0.05f); }
// ln(10) / 20: dB times this is the natural log of the gain.
constexpr float LN10_OVER_20 = 0.11512925f;
// Same, for use inside sample loops (dsp/gain_math.h).
inline float db_to_gain_fast(float db) { return gain_math::expf(db * LN10_OVER_20); }

// Peak limiter gain g toward `wanted` (1 / peak when over full scale, else 1):
// attack when pulling down, release back up, exactly 1 once at rest.
inline double limiter_gain_step(double &g, double wanted, double attack_coef, double release_coef) {
  if (g > wanted) {
    g += (wanted - g) * attack_coef;
  } else {
    g += (1.0 - g) * release_coef;
    if (g > 0.9999999) g = 1.0;
  }
  return g;
}

// Trapezoidal state-variable filter section over a lane type V: double for one
// channel, or a vector of channels or sections side by side (a scalar operand
// applies to every lane). Every lane does the scalar section's operations in
// the same order, so each gives the bits of the double instance.
template <class V>
struct svf_coeffs_of {
  V k, a1, a2, a3;
};
template <class V>
struct svf_state_of {
  V ic1eq, ic2eq;
};
template <class V>
struct svf_out_of {
  V low, band, high;
};
typedef svf_coeffs_of<double> svf_coeffs;
typedef svf_state_of<double> svf_state;
typedef svf_out_of<double> svf_out;

// Prewarped gain of a section at f Hz (limited to 0.45 of the rate, 1 Hz floor).
inline double svf_gain(double f, float sample_rate) {
  double sr = (double)sample_rate;
  double fc = f < 0.45 * sr ? f : 0.45 * sr;
  double angle = fc < 1.0 ? PI / sr : PI * fc / sr;
  return det_tan(angle);
}
// Section of prewarped gain g and damping k (1 / Q).
inline void svf_set(svf_coeffs &c, double g, double k) {
  c.k = k;
  c.a1 = 1.0 / (1.0 + g * (g + k));
  c.a2 = g * c.a1;
  c.a3 = g * c.a2;
}
inline void svf_design(svf_coeffs &c, double f, double k, float sample_rate) { svf_set(c, svf_gain(f, sample_rate), k); }

// Flushes the memories of count sections (see flush_tiny).
inline void svf_flush(svf_state *s, int count) {
  for (int i = 0; i < count; ++i) {
    s[i].ic1eq = flush_tiny(s[i].ic1eq);
    s[i].ic2eq = flush_tiny(s[i].ic2eq);
  }
}

// The step always inlines: its vector instances then run with the vector
// instructions of the caller (a wide-path function's, for the wide lanes).
#if defined(__GNUC__) || defined(__clang__)
#define SVF_INLINE __attribute__((always_inline)) inline
#else
#define SVF_INLINE inline
#endif

// One step of a section. Outputs nobody reads cost nothing once inlined.
template <class V>
SVF_INLINE svf_out_of<V> svf_tick(const svf_coeffs_of<V> &c, svf_state_of<V> &s, const V &x) {
  V d = x - s.ic2eq;
  V band = c.a1 * s.ic1eq + c.a2 * d;
  V low = s.ic2eq + c.a2 * s.ic1eq + c.a3 * d;
  s.ic1eq = 2.0 * band - s.ic1eq;
  s.ic2eq = 2.0 * low - s.ic2eq;
  return svf_out_of<V>{low, band, x - c.k * band - low};
}
template <class V>
SVF_INLINE V svf_low(const svf_coeffs_of<V> &c, svf_state_of<V> &s, V x) {
  return svf_tick(c, s, x).low;
}
template <class V>
SVF_INLINE V svf_high(const svf_coeffs_of<V> &c, svf_state_of<V> &s, V x) {
  return svf_tick(c, s, x).high;
}

// Fourth-order Linkwitz-Riley halves: two sections in series (k = sqrt 2).
template <class V>
SVF_INLINE V lr4_low(const svf_coeffs_of<V> &c, svf_state_of<V> &a, svf_state_of<V> &b, V x) {
  return svf_low(c, b, svf_low(c, a, x));
}
template <class V>
SVF_INLINE V lr4_high(const svf_coeffs_of<V> &c, svf_state_of<V> &a, svf_state_of<V> &b, V x) {
  return svf_high(c, b, svf_high(c, a, x));
}

// Transposed direct form II biquad; coefficients divided by a0.
struct biquad_section {
  double b0, b1, b2, a1, a2, z1, z2;
};

// Flushes the memories of count sections (see flush_tiny).
inline void biquad_flush(biquad_section *q, int count) {
  for (int i = 0; i < count; ++i) {
    q[i].z1 = flush_tiny(q[i].z1);
    q[i].z2 = flush_tiny(q[i].z2);
  }
}

inline double biquad_step(biquad_section &q, double x) {
  double y = q.b0 * x + q.z1;
  q.z1 = q.b1 * x - q.a1 * y + q.z2;
  q.z2 = q.b2 * x - q.a2 * y;
  return y;
}

// Soft clip above knee, approaching knee + span.
inline float tanh_knee_clip(float x, float knee, float span) {
  float a = fabsf(x);
  if (!(a > knee)) return x;
  float y = knee + span * det_tanhf((a - knee) / span);
  return x < 0.0f ? -y : y;
}

// NaN or |x| > 1e6 becomes 0.
inline float sanitize_sample(float x) {
  if (x != x || fabsf(x) > 1000000.0f) return 0.0f;
  return x;
}

// Coefficient refresh countdown: true once every 16 calls (and on the first),
// re-arming the countdown to 15.
inline bool refresh_due(int &countdown) {
  if (countdown > 0) {
    --countdown;
    return false;
  }
  countdown = 15;
  return true;
}

// The countdown after n calls of refresh_due (countdown in 0..15).
inline void refresh_advance(int &countdown, int n) { countdown = ((countdown - n) % 16 + 16) % 16; }

// 20 Hz .. 20 kHz over position 0..1 (clamped), single precision.
inline float filter_cutoff_hz(float p) { return 20.0f * det_powf(1000.0f, clamp01(p)); }
