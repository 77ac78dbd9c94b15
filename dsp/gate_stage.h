// Gate (stage type 6): stereo-linked noise gate with 3 dB hysteresis and hold,
// and a flip mode that removes the loud parts and passes the quiet ones.
//
// Single precision throughout. The detector rises instantly and falls with
// 20 ms; while the detector is at or above open_level the gate is open and the
// hold is re-armed; below close_level (3 dB lower) an open gate counts the hold
// down, then closes. The gain moves with the attack coefficient toward the open
// destination and with the release coefficient toward the closed one (1 and 0,
// swapped in flip mode); in flip mode the applied gain is further smoothed by
// two cascaded 1.5 ms poles and still lands exactly on 0 and 1.
// After reset the gate passes the signal at unity in both modes.
#pragma once

struct gate_stage {
  float sample_rate;
  float open_level;    // linear level at or above which the gate opens
  float close_level;   // 3 dB lower: below it an open gate may close
  float attack_coef;   // gain step factor while open
  float release_coef;  // gain step factor while closed
  float fall_coef;     // detector fall, 20 ms
  int hold_samples;
  int hold_counter;
  float envelope;      // detector value
  float gain;          // 0..1 before the flip smoothing
  int open;
  int flip;
  float smooth_a, smooth_b;  // two-pole smoothing of the gain in flip mode
  float flip_coef;           // 1.5 ms
};

// [any, locked] Clears the record; -60 dB, 1 ms, 50 ms, 100 ms; open.
void gate_init(gate_stage *s, float sample_rate);
// [any, locked] Threshold dB (-96 or lower: always open), attack ms
// (0.01..1000), hold ms (0..5000), release ms (0.1..10000); clamped.
void gate_set(gate_stage *s, float threshold_db, float attack_ms, float hold_ms, float release_ms);
// [any, locked] Flip flag; read at the start of each block.
void gate_set_flip(gate_stage *s, bool flip);
// [any, locked] Clears detector and hold; unity gain; open unless flipped.
void gate_reset(gate_stage *s);
// [audio-thread] In place; n <= 0 does nothing.
void gate_process(gate_stage *s, float *left, float *right, int n);
