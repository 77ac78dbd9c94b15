// Resonant low-pass (type 8) and high-pass (type 9): Butterworth cascades of
// SVF sections, six curves ("12" .. "BRICK", 1 to 16 sections), resonance
// raising the Q of section 0 by up to +18 dB, 15 ms cutoff/resonance ramps, and
// curve changes that let the new cascade settle for 10 ms, then crossfade in
// over 25 ms (raised cosine). Stage contract as in dsp/primitives.h.
// filter_process [audio-thread]; the others [any, locked].
#pragma once
#include "dsp/primitives.h"

enum { FILTER_MAX_SECTIONS = 16, FILTER_CURVES = 6 };
// Second-order sections of each curve index.
extern const int filter_curve_sections[FILTER_CURVES];

struct filter_stage {
  float sample_rate;
  int type;  // 0 low-pass, 1 high-pass
  int active_curve;
  int requested_curve;
  int active_sections;
  param_smoother cut;  // position 0..1, 15 ms
  param_smoother res;  // position 0..1, 15 ms
  double q_table[FILTER_CURVES][FILTER_MAX_SECTIONS];
  svf_state active_left[FILTER_MAX_SECTIONS], active_right[FILTER_MAX_SECTIONS];
  svf_coeffs active_coeffs[FILTER_MAX_SECTIONS];
  int pending_curve;  // -1 when none
  int pending_sections;
  int fade_counter;
  int settle_samples;
  int fade_samples;
  svf_state pending_left[FILTER_MAX_SECTIONS], pending_right[FILTER_MAX_SECTIONS];
  svf_coeffs pending_coeffs[FILTER_MAX_SECTIONS];
  int countdown;
  int force_update;
};
void filter_init(filter_stage *s, int type, float sample_rate);
void filter_set(filter_stage *s, int curve, float cut, float res);
void filter_reset(filter_stage *s);
// Stereo pair as two-lane vectors.
void filter_process(filter_stage *s, float *left, float *right, int n);
// Per-channel scalar reference: the same results bit for bit.
void filter_process_scalar(filter_stage *s, float *left, float *right, int n);
