// Gate (type 6): stereo-linked, 3 dB hysteresis, hold, flip mode. Single precision. [audio-thread]
#pragma once

struct gate_stage {
  float sample_rate;
  float open_level;
  float close_level;
  float attack_coef;
  float release_coef;
  float fall_coef;
  int hold_samples;
  int hold_counter;
  float envelope;
  float gain;
  int open;
  int flip;
  float smooth_a, smooth_b;
  float flip_coef;
};
void gate_init(gate_stage *s, float sample_rate);
void gate_set(gate_stage *s, float threshold_db, float attack_ms, float hold_ms, float release_ms);
void gate_set_flip(gate_stage *s, bool flip);
void gate_reset(gate_stage *s);
void gate_process(gate_stage *s, float *left, float *right, int n);
