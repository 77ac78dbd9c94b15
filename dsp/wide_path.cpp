#include "dsp/wide_path.h"

bool wide_path_available() {
#if TANDOR_WIDE_PATH
  __builtin_cpu_init();  // may run before libgcc's own constructor
  return __builtin_cpu_supports(TANDOR_WIDE_TARGET);
#else
  return false;
#endif
}

bool wide_path_in_use = wide_path_available();

bool wide_path_select(bool on) {
  wide_path_in_use = on && wide_path_available();
  return wide_path_in_use;
}
