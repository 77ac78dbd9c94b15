// Maximizer (type 11): drive, peak limiter, hard clip, output gain, own 6 ms
// on/off ramp. peak_left/right and min_gain feed the engine's read-out. [audio-thread]
#pragma once
#include "dsp/primitives.h"

struct maximizer_stage {
  float sample_rate;
  int on;
  param_smoother on_mix;  // 6 ms
  param_smoother drive;   // 10 ms
  param_smoother output;  // 10 ms
  double attack_coef;
  double release_coef;
  double limiter_gain;
  float peak_left, peak_right;
  double min_gain;
};
void maximizer_init(maximizer_stage *s, float sample_rate);
void maximizer_set(maximizer_stage *s, float threshold_db, float attack_ms, float release_ms,
                   float output_db);
void maximizer_set_on(maximizer_stage *s, bool on);
void maximizer_reset(maximizer_stage *s);
void maximizer_process(maximizer_stage *s, float *left, float *right, int n);
