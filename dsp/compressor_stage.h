// Compressor (type 10): feed-forward, 6 dB soft knee, peak or RMS detection,
// input soft clip. gr_peak_db / over_peak_db feed the engine's read-out. [audio-thread]
#pragma once
#include "dsp/primitives.h"

struct compressor_stage {
  float sample_rate;
  float threshold_db;
  float slope;
  double threshold_a, threshold_b;
  double slope_a, slope_b;
  double level_coef;
  double attack_coef;
  double release_coef;
  int rms;
  double mean_square;
  double mean_square_coef;
  double gain_reduction_db;
  param_smoother clip_amount;
  float gr_peak_db;
  float over_peak_db;
};
void compressor_init(compressor_stage *s, float sample_rate);
void compressor_set(compressor_stage *s, bool rms, bool clip, float threshold_db, float ratio,
                    float attack_ms, float release_ms);
void compressor_reset(compressor_stage *s);
void compressor_process(compressor_stage *s, float *left, float *right, int n);
