// Placeholder until the stage lands: passes the signal through unchanged.
#include "dsp/compressor_stage.h"

#include <cstring>

void compressor_init(compressor_stage *s, float sample_rate) {
  std::memset(s, 0, sizeof *s);
  s->sample_rate = sample_rate;
}
void compressor_set(compressor_stage *, bool, bool, float, float, float, float) {}
void compressor_reset(compressor_stage *) {}
void compressor_process(compressor_stage *, float *, float *, int) {}
