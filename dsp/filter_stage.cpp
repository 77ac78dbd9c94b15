// Placeholder until the stage lands: passes the signal through unchanged.
#include "dsp/filter_stage.h"

#include <cstring>

void filter_init(filter_stage *s, int type, float sample_rate) {
  std::memset(s, 0, sizeof *s);
  s->type = type;
  s->sample_rate = sample_rate;
}
void filter_set(filter_stage *, int, float, float) {}
const int filter_curve_sections[FILTER_CURVES] = {1, 2, 3, 4, 8, 16};
void filter_reset(filter_stage *) {}
void filter_process(filter_stage *, float *, float *, int) {}
