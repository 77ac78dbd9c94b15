// Placeholder until the stage lands: passes the signal through unchanged.
#include "dsp/eq_stage.h"

#include <cstring>

void eq_init(eq_stage *s, float sample_rate) {
  std::memset(s, 0, sizeof *s);
  s->sample_rate = sample_rate;
}
void eq_set_mode(eq_stage *, int) {}
void eq_set_bands(eq_stage *, float, float, float) {}
void eq_reset(eq_stage *) {}
void eq_process(eq_stage *, float *, float *, int) {}
float eq_band_db(float a) {
  if (a < 0.0f) return -26.0f;
  if (a < 0.5f) return -26.0f * (1.0f - 2.0f * a);
  if (a <= 1.0f) return 6.0f * (2.0f * a - 1.0f);
  return 6.0f;
}
float eq_band_gain(float a) {
  if (a < 0.0f) return 0.0f;
  if (a < 0.5f) return (2.0f * a) * (2.0f * a);
  if (a <= 1.0f) return db_to_gain(eq_band_db(a));
  return 1.9952623844146729f;
}
