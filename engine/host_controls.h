// Pieces both plug-in shells share: MIDI controller map, the "Init" program and
// the normalised-value-to-engine-text conversion. [any thread]
#pragma once

// Row of host_params driven by MIDI controller cc (20..35), or -1.
int cc_param_map(int cc);

struct program_pair {
  int row;
  const char *text;
};
enum { INIT_PROGRAM_PAIRS = 52 };
// The one program, "Init": applied pair by pair through the engine's set.
extern const program_pair init_program[INIT_PROGRAM_PAIRS];

// Engine text for row at normalised x (clamped to 0..1): "%ld" of the step for
// list rows, "%g" of min + (max - min) * x otherwise. Returns the length.
int param_value_to_text(int row, double x, char *buf, int size);
