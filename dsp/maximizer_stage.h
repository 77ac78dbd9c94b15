// Maximizer (stage type 11): input drive into a sample-by-sample peak limiter
// (attack/release ballistics, no look-ahead), a hard clip at full scale and an
// output gain. The stage handles its own on/off switch with a 6 ms dry/wet
// ramp; once switched fully off only the output gain is applied. A NaN after
// the drive becomes 0.
//
// Read-out: peak_left/peak_right are the largest driven magnitudes and
// min_gain the lowest limiter gain since the engine last took them; the engine
// zeroes the peaks and sets min_gain to limiter_gain after reading.
#pragma once
#include "dsp/primitives.h"

struct maximizer_stage {
  float sample_rate;
  int on;
  param_smoother on_mix;  // 1 on, 0 off; 6 ms
  param_smoother drive;   // linear input drive; 10 ms
  param_smoother output;  // linear output gain; 10 ms
  double attack_coef;
  double release_coef;
  double limiter_gain;   // 1 when not limiting
  double limiter_depth;  // 1 - limiter_gain as the release works it out
  float peak_left, peak_right;
  double min_gain;
};

// [any, locked] Clears the record; on, 0 dB, 0.05 ms, 100 ms, 0 dB.
void maximizer_init(maximizer_stage *s, float sample_rate);
// [any, locked] Threshold dB (-60..0, drives the input by -threshold), attack
// ms (0.005..100), release ms (1..10000), output dB (-96 or lower: silence; at
// most 0); clamped.
void maximizer_set(maximizer_stage *s, float threshold_db, float attack_ms, float release_ms,
                   float output_db);
// [any thread] Linear output gain of an output setting in dB: 0 at -96 dB or
// lower (and NaN), at most 1.
float maximizer_output_gain(float output_db);
// [any, locked] Starts the 6 ms ramp toward the active (on) or bypassed path.
void maximizer_set_on(maximizer_stage *s, bool on);
// [any, locked] Clears peaks and limiter, snaps the three smoothers.
void maximizer_reset(maximizer_stage *s);
// [audio-thread] In place; the bypassed path's bookkeeping runs also for n <= 0.
void maximizer_process(maximizer_stage *s, float *left, float *right, int n);

// [audio-thread] Largest driven magnitudes |x * d| (NaN counted as 0) of a
// block folded into *peak_left / *peak_right; true when one exceeds 1. Four
// lanes where the compiler has vectors; the scalar form is its reference.
bool maximizer_driven_peaks(const float *left, const float *right, int n, float d, float *peak_left,
                            float *peak_right);
bool maximizer_driven_peaks_scalar(const float *left, const float *right, int n, float d, float *peak_left,
                                   float *peak_right);

// The settled limiting block's vector passes and their scalar twins: the
// driven samples and the gain each frame wants (1 / its peak above 1, else 1),
// then that gain (after the limiter's recursion) applied, clipped, mixed
// against the dry input in left/right and scaled by the output gain.
void maximizer_wanted_gains(const float *left, const float *right, int n, float d, float *wet_left, float *wet_right,
                            double *wanted);
void maximizer_wanted_gains_scalar(const float *left, const float *right, int n, float d, float *wet_left,
                                   float *wet_right, double *wanted);
void maximizer_apply_gains(float *left, float *right, int n, const float *wet_left, const float *wet_right,
                           const double *g, float mix, float out);
void maximizer_apply_gains_scalar(float *left, float *right, int n, const float *wet_left, const float *wet_right,
                                  const double *g, float mix, float out);
