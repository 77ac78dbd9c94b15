// Transient shaper (type 5): attack / sustain / pump from four followers,
// safety limiter or -3 dB soft clip, output trims. [audio-thread]
#pragma once
#include "dsp/primitives.h"

struct transient_stage {
  float sample_rate;
  float attack, sustain;
  float pump, speed;
  float clip, minus3, minus6;
  double fast_attack_coef;
  double slow_attack_coef;
  double transient_release_coef;
  double sustain_attack_coef;
  double short_release_coef;
  double long_release_coef;
  double punch_release_coef;
  double env_fast, env_slow;
  double env_short, env_long;
  double punch_hold;
  param_smoother attack_amount, sustain_amount, pump_amount;
  param_smoother clip_amount;
  param_smoother trim;
  double safety_gain;
  double safety_attack_coef, safety_release_coef;
};
void transient_init(transient_stage *s, float sample_rate);
void transient_set(transient_stage *s, bool clip, bool minus3, bool minus6, float attack, float pump,
                   float sustain, float speed);
void transient_update_speed(transient_stage *s);
void transient_reset(transient_stage *s);
void transient_process(transient_stage *s, float *left, float *right, int n);
