// The twelve stages of the chain, written once: their types, their records in
// the engine, how they start, reset and process, the switch that fades each in
// and out, and where the meters read between them.
#pragma once
#include <cstddef>

struct engine;

// The stage table, one line per stage in processing order:
//   X(NAME, member, record, fn, init, switch_row, tap)
//   NAME        gives the stage type STAGE_NAME
//   member      the stage's record in struct engine
//   record      its record type
//   fn          fn_reset(record *) and fn_process(record *, left, right, n)
//   init        init(record *, sample_rate)
//   switch_row  the row whose switch fades the stage in and out, or NONE: always
//               in (the maximizer fades its own processing; "in_on" and "ph_on"
//               are kept for hosts but switch nothing)
//   tap         the meter that reads the signal after the stage, or NONE
// The enum of types, the engine's records, the dispatch table and the stage
// contract tests are all made from it.
// clang-format off
#define TANDOR_STAGE_ROWS(X) \
  X(GAIN,       gain,       gain_stage,       gain,       gain_init,       NONE,   IN) \
  X(PHASE,      phase,      phase_stage,      phase,      phase_init,      NONE,   NONE) \
  X(WIDTH,      width,      width_stage,      width,      width_init,      WD_ON,  NONE) \
  X(BASS_MONO,  bass_mono,  bass_mono_stage,  bass_mono,  bass_mono_init,  BM_ON,  NONE) \
  X(BALANCE,    balance,    balance_stage,    balance,    balance_init,    BAL_ON, NONE) \
  X(TRANSIENT,  transient,  transient_stage,  transient,  transient_init,  TS_ON,  NONE) \
  X(GATE,       gate,       gate_stage,       gate,       gate_init,       GT_ON,  FILTER_IN) \
  X(EQ,         eq,         eq_stage,         eq,         eq_init,         EQ_ON,  NONE) \
  X(LOWPASS,    lowpass,    filter_stage,     filter,     lowpass_init,    LP_ON,  NONE) \
  X(HIGHPASS,   highpass,   filter_stage,     filter,     highpass_init,   HP_ON,  MAX_IN) \
  X(COMPRESSOR, compressor, compressor_stage, compressor, compressor_init, CP_ON,  COMP) \
  X(MAXIMIZER,  maximizer,  maximizer_stage,  maximizer,  maximizer_init,  NONE,   OUT)
// clang-format on

// Stage types, in processing order.
enum stage_type {
#define TANDOR_STAGE_TYPE(name, ...) STAGE_##name,
  TANDOR_STAGE_ROWS(TANDOR_STAGE_TYPE)
#undef TANDOR_STAGE_TYPE
  STAGE_COUNT
};

// Meters that read between stages (the tap column).
enum stage_tap { TAP_NONE, TAP_IN, TAP_FILTER_IN, TAP_MAX_IN, TAP_COMP, TAP_OUT };

struct stage_row {
  const char *name;     // the member name: "gain" .. "maximizer"
  size_t offset, size;  // the record within struct engine
  int switch_row;       // row index, -1 for none
  int tap;              // stage_tap
  void (*init)(engine *e, float sample_rate);
  void (*reset)(engine *e);
  void (*process)(engine *e, float *left, float *right, int n);
};

// One row per stage type, in processing order.
extern const stage_row stage_rows[STAGE_COUNT];
