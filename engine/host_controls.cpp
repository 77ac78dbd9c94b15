#include "engine/host_controls.h"

#include <cmath>

#include "engine/formatters.h"
#include "engine/params.h"

// Rows of controllers 20..31; 32..35 drive nothing.
static const int cc_rows[16] = {P_IN_GAIN, P_WIDTH, P_BM_FREQ, P_BALANCE, P_TS_ATT, P_TS_PUMP, P_TS_SUS, P_TS_SPEED,
                                P_GT_THR,  P_GT_ATT, P_GT_HOLD, P_GT_REL,  -1,        -1,        -1,       -1};

int cc_param_map(int cc) { return cc >= 20 && cc <= 35 ? cc_rows[cc - 20] : -1; }

namespace {
struct program_table {
  program_pair pairs[INIT_PROGRAM_PAIRS];
};
// Every settable row with its default, in row order.
constexpr program_table make_init_program() {
  program_table t{};
  int n = 0;
  for (int row = 0; row < PARAM_COUNT; ++row)
    if (param_kind_settable(param_rows[row].engine.kind)) t.pairs[n++] = {row, param_default_text[row]};
  return t;
}
constexpr program_table init_program_table = make_init_program();
}  // namespace

const program_pair (&init_program)[INIT_PROGRAM_PAIRS] = init_program_table.pairs;

int param_value_to_text(int row, double x, char *buf, int size) {
  if (row < 0 || row >= PARAM_COUNT) return 0;
  if (!(x >= 0.0)) x = 0.0;
  if (x > 1.0) x = 1.0;
  const host_param &p = host_params[row];
  if (p.steps > 0) return format_text(buf, size, "%ld", std::lround((p.steps - 1) * x));
  return format_text(buf, size, "%g", (double)p.min + ((double)p.max - (double)p.min) * x);
}
