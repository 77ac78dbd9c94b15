// Pieces both plug-in shells share: MIDI controller map, the "Init" program and
// the normalised-value-to-engine-text conversion. [any thread]
#pragma once
#include <cmath>
#include <cstdint>

#include "dsp/primitives.h"
#include "engine/params.h"

// Row of host_params driven by MIDI controller cc (20..35), or -1.
int cc_param_map(int cc);

struct program_pair {
  int row;
  const char *text;
};
constexpr int settable_row_count() {
  int n = 0;
  for (int row = 0; row < PARAM_COUNT; ++row) n += param_kind_settable(param_rows[row].engine.kind);
  return n;
}
enum { INIT_PROGRAM_PAIRS = settable_row_count() };
// The one program, "Init": every settable row with its default text, applied
// pair by pair through the engine's set.
extern const program_pair (&init_program)[INIT_PROGRAM_PAIRS];

// Host float sample (full scale +-1.0) to an engine sample: scaled by 32768,
// rounded to nearest, limited to the 16-bit range; NaN becomes 0.
inline int16_t host_sample_to_int16(float x) {
  float s = 32768.0f * x;
  if (s >= 32767.0f) return 32767;
  if (s <= -32768.0f) return -32768;
  if (s != s) return 0;
  return (int16_t)lrintf(s);
}

// Engine text for row at normalised x (clamped to 0..1): "%ld" of the step for
// list rows, "%g" of min + (max - min) * x otherwise. Returns the length.
int param_value_to_text(int row, double x, char *buf, int size);
