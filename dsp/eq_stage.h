// Equaliser / isolator (type 7): EQ mode (cookbook shelves and peak) or
// ISOLATOR mode (LR4 three-band split), 20 ms linear mode crossfade. [audio-thread]
#pragma once
#include "dsp/primitives.h"

struct eq_stage {
  float sample_rate;
  int active_mode;  // 0 EQ, 1 ISOLATOR
  int target_mode;
  float fade_position;
  float fade_step;
  int fading;
  float band_position[3];      // low, mid, high
  param_smoother band_gain[3];  // isolator linear gains, 5 ms
  param_smoother band_db[3];    // EQ levels in dB, 8 ms
  svf_coeffs crossover_low, crossover_high;
  svf_state iso_memory[12][2];  // [section][channel]
  biquad_section shelf_low[2], peak_mid[2], shelf_high[2];
  int countdown;
  int coeffs_valid;
};
void eq_init(eq_stage *s, float sample_rate);
void eq_set_mode(eq_stage *s, int mode);
void eq_set_bands(eq_stage *s, float low, float mid, float high);
void eq_reset(eq_stage *s);
void eq_process(eq_stage *s, float *left, float *right, int n);

// Band law: isolator linear gain and EQ level in dB for a position (0.5 neutral).
float eq_band_gain(float position);
float eq_band_db(float position);
