// The stage dispatch table (engine/stages.h), made from TANDOR_STAGE_ROWS.
#include "engine/stages.h"

#include <cstddef>

#include "engine/engine_internal.h"

namespace {

// The second argument is 0 for the low-pass and 1 for the high-pass, giving each filter row an
// init of the (record, sample_rate) shape the init column needs.
void lowpass_init(filter_stage *s, float sample_rate) { filter_init(s, 0, sample_rate); }
void highpass_init(filter_stage *s, float sample_rate) { filter_init(s, 1, sample_rate); }

// A NONE switch column expands to P_NONE, the -1 that stage_row uses for no switch.
constexpr int P_NONE = -1;

// Each stage's functions on its record inside the engine.
#define TANDOR_STAGE_CALLS(name, member, record, fn, init, ...)                                                  \
  void name##_init(engine *e, float sample_rate) { init(&e->member, sample_rate); }                              \
  void name##_reset(engine *e) { fn##_reset(&e->member); }                                                       \
  void name##_process(engine *e, float *left, float *right, int n) { fn##_process(&e->member, left, right, n); }
// Three wrappers per stage, each reaching the stage's record through the member column.
TANDOR_STAGE_ROWS(TANDOR_STAGE_CALLS)
#undef TANDOR_STAGE_CALLS

}  // namespace

// Made from the same row list as stage_type, so entry i belongs to stage i.
const stage_row stage_rows[STAGE_COUNT] = {
#define TANDOR_STAGE_ROW(name, member, record, fn, init, switch_row, tap)                                  \
  {#member, offsetof(engine, member), sizeof(record), P_##switch_row, TAP_##tap, name##_init, name##_reset, \
   name##_process},
    TANDOR_STAGE_ROWS(TANDOR_STAGE_ROW)
#undef TANDOR_STAGE_ROW
};
