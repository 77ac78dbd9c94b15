// Input stages: gain (type 0), phase (1), width (2), bass mono (3), balance (4).
// Stage contract as in dsp/primitives.h. Setters clamp their settings (NaN
// counts as the lower end, except balance, where it centres). *_process
// [audio-thread]; *_init, *_set, *_reset
// [any, locked].
#pragma once
#include "dsp/primitives.h"

struct gain_stage {
  param_smoother gain;  // linear factor, 5 ms
};
void gain_init(gain_stage *s, float sample_rate);
void gain_set(gain_stage *s, float db);  // <= -96 dB is silence
void gain_reset(gain_stage *s);
void gain_process(gain_stage *s, float *left, float *right, int n);

struct phase_stage {
  param_smoother polarity;  // +1 / -1 target, 0.7 ms
};
void phase_init(phase_stage *s, float sample_rate);
void phase_set(phase_stage *s, bool invert);
void phase_reset(phase_stage *s);
void phase_process(phase_stage *s, float *left, float *right, int n);

struct width_stage {
  param_smoother amount;  // 0 mono .. 1 unchanged, 5 ms
};
void width_init(width_stage *s, float sample_rate);
void width_set(width_stage *s, float width);
void width_reset(width_stage *s);
void width_process(width_stage *s, float *left, float *right, int n);

struct balance_stage {
  param_smoother left_gain, right_gain;  // 5 ms each
};
void balance_init(balance_stage *s, float sample_rate);
void balance_set(balance_stage *s, float position);  // -1 left .. +1 right
void balance_reset(balance_stage *s);
void balance_process(balance_stage *s, float *left, float *right, int n);

struct bass_mono_stage {
  float sample_rate;
  param_smoother freq;  // crossover Hz, 10 ms
  svf_state low_a[2], low_b[2];
  svf_state high_a[2], high_b[2];
  svf_coeffs coeffs;  // shared by the four sections, k = sqrt 2
  int coeffs_from_loop;
  int countdown;
};
void bass_mono_init(bass_mono_stage *s, float sample_rate);
void bass_mono_set(bass_mono_stage *s, float hz);  // clamped to 20..1000
void bass_mono_reset(bass_mono_stage *s);
// Stereo pair as two-lane vectors.
void bass_mono_process(bass_mono_stage *s, float *left, float *right, int n);
// Per-channel scalar reference: the same results bit for bit.
void bass_mono_process_scalar(bass_mono_stage *s, float *left, float *right, int n);
