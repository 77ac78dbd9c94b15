#include "engine/meters.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "dsp/block_max.h"
#include "dsp/det_math.h"
#include "engine/engine.h"

int round_half_away(double x) {
  // Moderate values: truncating the positive x + 0.5 (or -x + 0.5) is its floor.
  if (x > -1073741824.0 && x < 1073741824.0) return x < 0.0 ? -(int)(-x + 0.5) : (int)(x + 0.5);
  double r = x < 0.0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5);
  if (!(r > -2147483647.0)) return -2147483647;
  if (r > 2147483647.0) return 2147483647;
  return (int)r;
}

void level_meter_init(level_meter *m, float rate) {
  m->rate = rate;
  m->peak_left = m->peak_right = 0.0f;
}

// Gain of a 24 dB/s fall over n frames.
static float meter_fall(int n, float rate) { return det_powf(10.0f, ((float)n / rate) * -24.0f / 20.0f); }
// The same for a whole Engine block, computed once.
static const float BLOCK_FALL = meter_fall(ENGINE_BLOCK, (float)ENGINE_RATE);

void level_meter_take(level_meter *m, float bl, float br, int n) {
  float d = n == ENGINE_BLOCK && m->rate == (float)ENGINE_RATE ? BLOCK_FALL : meter_fall(n, m->rate);
  float l = d * m->peak_left, r = d * m->peak_right;
  m->peak_left = bl > l ? bl : l;
  m->peak_right = br > r ? br : r;
  if (m->peak_left < 0.000001f) m->peak_left = 0.0f;
  if (m->peak_right < 0.000001f) m->peak_right = 0.0f;
}

void level_meter_update(level_meter *m, const float *left, const float *right, int n) {
  level_meter_take(m, block_abs_max(left, n), block_abs_max(right, n), n);
}

float level_meter_reading(const level_meter *m, int channel) {
  float p = channel ? m->peak_right : m->peak_left;
  if (!(p > 0.0f)) return 0.0f;
  float r = (20.0f * det_log10f(p) - LEVEL_BAR_FLOOR_DB) / -LEVEL_BAR_FLOOR_DB;
  return r < 0.0f ? 0.0f : (r > 1.0f ? 1.0f : r);
}

int level_bar_code(float reading) { return round_half_away(20.0 * (double)reading); }

static int peak_bar_code(float peak) {
  level_meter m = {0.0f, peak, peak};
  return level_bar_code(level_meter_reading(&m, 0));
}

// Bar codes rise with the peak (float order is the order of the positive
// floats' bits), so code k starts at the least peak whose code is k or more:
// found once by bisection over the bits.
struct bar_thresholds {
  float start[LEVEL_BAR_CODES];  // start[0] unused
};

static bar_thresholds find_bar_thresholds() {
  bar_thresholds t{};
  for (int k = 1; k < LEVEL_BAR_CODES; ++k) {
    uint32_t lo = 0, hi = 0x3f800000u;  // code(0) = 0 < k <= code(1.0) = 20
    while (hi - lo > 1) {
      const uint32_t mid = lo + (hi - lo) / 2;
      float p;
      std::memcpy(&p, &mid, sizeof p);
      if (peak_bar_code(p) >= k)
        hi = mid;
      else
        lo = mid;
    }
    std::memcpy(&t.start[k], &hi, sizeof hi);
  }
  return t;
}

static const bar_thresholds BAR_THRESHOLDS = find_bar_thresholds();

int level_meter_code(const level_meter *m, int channel) {
  const float p = channel ? m->peak_right : m->peak_left;
  if (!(p < 1.0f)) return p >= 1.0f ? LEVEL_BAR_CODES - 1 : 0;  // NaN reads 0
  int code = 0;
  for (int k = 1; k < LEVEL_BAR_CODES; ++k) code += p >= BAR_THRESHOLDS.start[k];
  return code;
}

// 10^(LEVEL_BAR_FLOOR_DB / 20): peaks below it read 0.
static const float LEVEL_BAR_FLOOR_PEAK = det_powf(10.0f, LEVEL_BAR_FLOOR_DB / 20.0f);

float level_meter_follows(const level_meter *m, int channel) {
  const float p = channel ? m->peak_right : m->peak_left;
  return p < LEVEL_BAR_FLOOR_PEAK ? 0.0f : (p > 1.0f ? 1.0f : p);
}

void gr_meter_init(gr_meter *m, float rate) {
  m->rate = rate;
  m->level_db = -100.0f;
  m->hold_s = 0.0f;
}

void gr_meter_update(gr_meter *m, float x, int n) {
  if (!(x > -100.0f)) x = -100.0f;
  if (x >= m->level_db) {
    m->level_db = x;
    m->hold_s = 0.3f;
  } else if (m->hold_s > 0.0f) {
    m->hold_s -= (float)n / m->rate;
  } else {
    float fall = m->level_db - 24.0f * (float)n / m->rate;
    m->level_db = x > fall ? x : fall;
  }
}

float gr_meter_reading(const gr_meter *m) {
  float r = (m->level_db - GR_BAR_LOW_DB) / GR_BAR_SPAN_DB;
  return r < 0.0f ? 0.0f : (r > 1.0f ? 1.0f : r);
}

void peak_hold_init(peak_hold *h, float rate, float shown) {
  h->rate = rate;
  h->shown = shown;
  h->pending = -1000.0f;
  h->hold_s = 1.0f;
}

void peak_hold_update(peak_hold *h, float x, int n) {
  h->hold_s -= (float)n / h->rate;
  if (x > h->shown) {
    h->shown = x;
    h->pending = -1000.0f;
    h->hold_s = 1.0f;
  } else {
    if (x > h->pending) h->pending = x;
    if (h->hold_s <= 0.0f) {
      h->shown = h->pending;
      h->pending = -1000.0f;
      h->hold_s = 1.0f;
    }
  }
}

digit_code digit_code_of(float x) {
  if (!(x >= -60.05f)) return {0, DIGIT_BLANK};  // below range (and NaN)
  if (x > 24.9f) return {DIGIT_WHOLE_MAX, 9};
  int t = round_half_away(10.0 * (double)x);
  if (t < -600) return {1, 0};
  if (t < 0) return {DIGIT_NEG_ZERO - (-t) / 10, (-t) % 10};
  return {DIGIT_NEG_ZERO + 1 + t / 10, t % 10};
}
