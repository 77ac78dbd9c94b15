// Placeholder until the stage lands: passes the signal through unchanged.
#include "dsp/gate_stage.h"

#include <cstring>

void gate_init(gate_stage *s, float sample_rate) {
  std::memset(s, 0, sizeof *s);
  s->sample_rate = sample_rate;
}
void gate_set(gate_stage *, float, float, float, float) {}
void gate_set_flip(gate_stage *, bool) {}
void gate_reset(gate_stage *) {}
void gate_process(gate_stage *, float *, float *, int) {}
