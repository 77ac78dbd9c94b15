// Equaliser / isolator (type 7): EQ mode (low shelf 250 Hz, peak 1 kHz, high
// shelf 2.5 kHz, -26..+6 dB) or ISOLATOR mode (LR4 split at 250 Hz and 2.5 kHz,
// each band scaled 0..+6 dB, then summed), with a 20 ms linear crossfade
// between the two modes' outputs. Stage contract as in dsp/primitives.h.
// eq_process [audio-thread]; the others [any, locked].
#pragma once
#include "dsp/primitives.h"

// Input kept for rebuilding the isolator's memories (a power of two): the
// crossovers' slowest memory decays below 1e-19 of the signal within it.
enum { EQ_HISTORY = 2048 };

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
  // The isolator at unit gains sums to its two crossovers' all-pass responses
  // in series; once it has rested there for EQ_HISTORY samples it runs as
  // those two sections (`fast`). Entering and leaving, the memories of the
  // form that takes over are rebuilt from zero over the kept input.
  int fast;
  int unity_run;  // samples of steady unit gains, up to EQ_HISTORY
  svf_state allpass_memory[2][2];  // [low, high crossover][channel]
  float history[2][EQ_HISTORY];    // the last EQ_HISTORY input samples per channel
  int history_pos;                 // the oldest of them
};
void eq_init(eq_stage *s, float sample_rate);
void eq_set_mode(eq_stage *s, int mode);
void eq_set_bands(eq_stage *s, float low, float mid, float high);
void eq_reset(eq_stage *s);
// Isolator stereo pair as two-lane vectors (four lanes on the wide path).
void eq_process(eq_stage *s, float *left, float *right, int n);
// Per-channel scalar reference: the same results bit for bit.
void eq_process_scalar(eq_stage *s, float *left, float *right, int n);

// Band law: isolator linear gain and EQ level in dB for a position (0.5 neutral).
// [any thread]
float eq_band_gain(float position);
float eq_band_db(float position);
