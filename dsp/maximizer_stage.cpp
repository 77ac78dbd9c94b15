// Placeholder until the stage lands: passes the signal through unchanged.
#include "dsp/maximizer_stage.h"

#include <cstring>

void maximizer_init(maximizer_stage *s, float sample_rate) {
  std::memset(s, 0, sizeof *s);
  s->sample_rate = sample_rate;
  s->limiter_gain = 1.0;
  s->min_gain = 1.0;
}
void maximizer_set(maximizer_stage *, float, float, float, float) {}
void maximizer_set_on(maximizer_stage *, bool) {}
void maximizer_reset(maximizer_stage *) {}
void maximizer_process(maximizer_stage *, float *, float *, int) {}
