// Placeholder until the stage lands: passes the signal through unchanged.
#include "dsp/transient_stage.h"

#include <cstring>

void transient_init(transient_stage *s, float sample_rate) {
  std::memset(s, 0, sizeof *s);
  s->sample_rate = sample_rate;
}
void transient_set(transient_stage *, bool, bool, bool, float, float, float, float) {}
void transient_update_speed(transient_stage *) {}
void transient_reset(transient_stage *) {}
void transient_process(transient_stage *, float *, float *, int) {}
