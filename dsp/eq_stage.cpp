#include "dsp/eq_stage.h"

#include <cstring>

#include "dsp/simd2.h"
#include "dsp/wide_f64x4.h"
#include "dsp/wide_path.h"

enum { MODE_EQ = 0, MODE_ISOLATOR = 1 };


static const double EQ_LOW_HZ = 250.0;
static const double EQ_MID_HZ = 1000.0;
static const double EQ_HIGH_HZ = 2500.0;
static const double XOVER_LOW_HZ = 250.0;
static const double XOVER_HIGH_HZ = 2500.0;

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

// Above the range the +6 dB gain is kept at full double precision.
static double band_gain_target(float a) { return a > 1.0f ? 1.9952623844146729 : (double)eq_band_gain(a); }

// Same normalised coefficients for both channels; z1, z2 untouched.
static void biquad_pair_set(biquad_section q[2], double b0, double b1, double b2, double a0, double a1, double a2) {
  for (int c = 0; c < 2; ++c) {
    q[c].b0 = b0 / a0;
    q[c].b1 = b1 / a0;
    q[c].b2 = b2 / a0;
    q[c].a1 = a1 / a0;
    q[c].a2 = a2 / a0;
  }
}

struct cookbook_terms {
  double A, cw, sw;
};

static cookbook_terms cookbook(double f0, double db, float sample_rate) {
  double w0 = 2.0 * PI * f0 / (double)sample_rate;
  return cookbook_terms{det_pow10(db / 40.0), det_cos(w0), det_sin(w0)};
}

static void low_shelf(biquad_section q[2], double db, float sample_rate) {
  cookbook_terms t = cookbook(EQ_LOW_HZ, db, sample_rate);
  double A = t.A, cw = t.cw;
  double s2 = 2.0 * std::sqrt(A) * (t.sw / SQRT2);
  biquad_pair_set(q, A * ((A + 1.0) - (A - 1.0) * cw + s2), 2.0 * A * ((A - 1.0) - (A + 1.0) * cw),
                  A * ((A + 1.0) - (A - 1.0) * cw - s2), (A + 1.0) + (A - 1.0) * cw + s2,
                  -2.0 * ((A - 1.0) + (A + 1.0) * cw), (A + 1.0) + (A - 1.0) * cw - s2);
}

static void high_shelf(biquad_section q[2], double db, float sample_rate) {
  cookbook_terms t = cookbook(EQ_HIGH_HZ, db, sample_rate);
  double A = t.A, cw = t.cw;
  double s2 = 2.0 * std::sqrt(A) * (t.sw / SQRT2);
  biquad_pair_set(q, A * ((A + 1.0) + (A - 1.0) * cw + s2), -2.0 * A * ((A - 1.0) + (A + 1.0) * cw),
                  A * ((A + 1.0) + (A - 1.0) * cw - s2), (A + 1.0) - (A - 1.0) * cw + s2,
                  2.0 * ((A - 1.0) - (A + 1.0) * cw), (A + 1.0) - (A - 1.0) * cw - s2);
}

// Q = 0.5, so alpha = sin(w0).
static void peak(biquad_section q[2], double db, float sample_rate) {
  cookbook_terms t = cookbook(EQ_MID_HZ, db, sample_rate);
  double A = t.A, alpha = t.sw;
  biquad_pair_set(q, 1.0 + alpha * A, -2.0 * t.cw, 1.0 - alpha * A, 1.0 + alpha / A, -2.0 * t.cw, 1.0 - alpha / A);
}

static void eq_update_coeffs(eq_stage *s) {
  low_shelf(s->shelf_low, s->band_db[0].current, s->sample_rate);
  peak(s->peak_mid, s->band_db[1].current, s->sample_rate);
  high_shelf(s->shelf_high, s->band_db[2].current, s->sample_rate);
}

static double eq_channel(eq_stage *s, int c, double x) {
  return biquad_step(s->shelf_high[c], biquad_step(s->peak_mid[c], biquad_step(s->shelf_low[c], x)));
}

void eq_init(eq_stage *s, float sample_rate) {
  std::memset(s, 0, sizeof *s);
  s->sample_rate = sample_rate;
  s->active_mode = s->target_mode = MODE_ISOLATOR;
  s->fade_step = 1.0f / (0.02f * sample_rate);
  double gain_coef = smoothing_coef(0.005, sample_rate);
  double db_coef = smoothing_coef(0.008, sample_rate);
  for (int b = 0; b < 3; ++b) {
    s->band_position[b] = 0.5f;
    smoother_init(s->band_gain[b], 1.0, gain_coef);
    smoother_init(s->band_db[b], 0.0, db_coef);
  }
  svf_design(s->crossover_low, XOVER_LOW_HZ, SQRT2, sample_rate);
  svf_design(s->crossover_high, XOVER_HIGH_HZ, SQRT2, sample_rate);
  eq_update_coeffs(s);
  s->unity_run = EQ_HISTORY;  // cleared memories and input agree with either form
}

void eq_set_mode(eq_stage *s, int mode) {
  mode = mode > 0 ? MODE_ISOLATOR : MODE_EQ;
  if (mode == s->target_mode) return;
  s->target_mode = mode;
  s->fade_position = 0.0f;
  s->fading = 1;
}

void eq_set_bands(eq_stage *s, float low, float mid, float high) {
  const float pos[3] = {low, mid, high};
  for (int b = 0; b < 3; ++b) {
    s->band_position[b] = pos[b];
    s->band_gain[b].target = band_gain_target(pos[b]);
    s->band_db[b].target = (double)eq_band_db(pos[b]);
  }
}

void eq_reset(eq_stage *s) {
  std::memset(s->iso_memory, 0, sizeof s->iso_memory);
  biquad_section *eqs[3] = {s->shelf_low, s->peak_mid, s->shelf_high};
  for (biquad_section *q : eqs) {
    for (int c = 0; c < 2; ++c) q[c].z1 = q[c].z2 = 0.0;
  }
  for (int b = 0; b < 3; ++b) {
    smoother_snap(s->band_gain[b]);
    smoother_snap(s->band_db[b]);
  }
  s->active_mode = s->target_mode;
  s->fading = 0;
  eq_update_coeffs(s);
  std::memset(s->allpass_memory, 0, sizeof s->allpass_memory);
  std::memset(s->history, 0, sizeof s->history);
  s->history_pos = 0;
  s->fast = 0;
  s->unity_run = EQ_HISTORY;
}

// Isolator sections (iso_memory rows): 0-1 low band, 2-3 rest above 250 Hz,
// 4-5 mid band, 6-7 high band, 8-11 the all-pass at 2.5 kHz for the low band.
enum { ISO_LOW = 0, ISO_REST = 2, ISO_MID = 4, ISO_HIGH = 6, ISO_ALIGN_LOW = 8, ISO_ALIGN_HIGH = 10 };

// The isolator sample by sample over a block.
template <class Iso>
static void iso_per_sample(Iso &iso, float *left, float *right, int n) {
  for (int i = 0; i < n; ++i) {
    double yl, yr;
    iso.run((double)left[i], (double)right[i], yl, yr);
    left[i] = (float)yl;
    right[i] = (float)yr;
  }
}

// One isolator sample over lanes V: m(j) is section j's memory.
template <class V, class Memory>
static V iso_tick(const svf_coeffs_of<V> &lo, const svf_coeffs_of<V> &hi, Memory m, V g0, V g1, V g2, V x) {
  V low = lr4_low(lo, m(ISO_LOW), m(ISO_LOW + 1), x);
  V rest = lr4_high(lo, m(ISO_REST), m(ISO_REST + 1), x);
  V mid = lr4_low(hi, m(ISO_MID), m(ISO_MID + 1), rest);
  V high = lr4_high(hi, m(ISO_HIGH), m(ISO_HIGH + 1), rest);
  V aligned = lr4_low(hi, m(ISO_ALIGN_LOW), m(ISO_ALIGN_LOW + 1), low) +
              lr4_high(hi, m(ISO_ALIGN_HIGH), m(ISO_ALIGN_HIGH + 1), low);
  return g0 * aligned + g1 * mid + g2 * high;
}

// All-pass output of an SVF section, x - 2k band; k2 is 2k.
template <class V>
static inline V allpass_tick(const svf_coeffs_of<V> &c, const V &k2, svf_state_of<V> &m, V x) {
  return x - k2 * svf_tick(c, m, x).band;
}

// Scalar isolator: each channel on its own, straight on the record.
struct iso_scalar {
  eq_stage *s;
  explicit iso_scalar(eq_stage *st) : s(st) {}
  double channel(int c, double x) {
    svf_state(*memory)[2] = s->iso_memory;
    auto m = [memory, c](int j) -> svf_state & { return memory[j][c]; };
    return iso_tick(s->crossover_low, s->crossover_high, m, s->band_gain[0].current, s->band_gain[1].current,
                    s->band_gain[2].current, x);
  }
  void run(double xl, double xr, double &yl, double &yr) {
    yl = channel(0, xl);
    yr = channel(1, xr);
  }
  void steady(float *left, float *right, int n) { iso_per_sample(*this, left, right, n); }
  // The unit-gain form: needs nothing the constructor loads.
  static void allpass(eq_stage *s, float *left, float *right, int n) {
    const double k_lo = 2.0 * s->crossover_low.k, k_hi = 2.0 * s->crossover_high.k;
    float *ch[2] = {left, right};
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < n; ++i) {
        double y = allpass_tick(s->crossover_low, k_lo, s->allpass_memory[0][c], (double)ch[c][i]);
        ch[c][i] = (float)allpass_tick(s->crossover_high, k_hi, s->allpass_memory[1][c], y);
      }
  }
  void finish() {}
};

// The first sections of the low/rest, mid/high and aligned pairs tick with the
// same coefficients on the same input from the same (cleared) memory, so
// their memories stay equal bit for bit: one tick serves both outputs.
static const int ISO_TWINS[3][2] = {{ISO_LOW, ISO_REST}, {ISO_MID, ISO_HIGH}, {ISO_ALIGN_LOW, ISO_ALIGN_HIGH}};

static bool iso_twins_equal(const eq_stage *s) {
  for (const auto &t : ISO_TWINS)
    if (std::memcmp(s->iso_memory[t[0]], s->iso_memory[t[1]], sizeof s->iso_memory[0]) != 0) return false;
  return true;
}

// One sample of a twin: x split by the shared first section `a`, its low side
// through the second low section, its high side through the second high one.
struct twin_out {
  f64x2 low, high;
};
static inline twin_out twin_tick(const svf_coeffs2 &c, svf_state2 &a, svf_state2 &low_b, svf_state2 &high_b, f64x2 x) {
  svf_out2 o = svf_tick(c, a, x);
  return twin_out{svf_low(c, low_b, o.low), svf_high(c, high_b, o.high)};
}

enum { ISO_CHUNK = 64 };

// A twin over a chunk of c samples, its memories held in registers meanwhile:
// input(i) gives sample i, output(i, low, high) takes the twin's outputs.
template <class Input, class Output>
static inline void twin_pass(const svf_coeffs2 &coeffs, svf_state2 *m, const int twin[2], int c, Input input,
                             Output output) {
  svf_state2 a = m[twin[0]], low_b = m[twin[0] + 1], high_b = m[twin[1] + 1];
  for (int i = 0; i < c; ++i) {
    twin_out o = twin_tick(coeffs, a, low_b, high_b, input(i));
    output(i, o.low, o.high);
  }
  m[twin[0]] = a;
  m[twin[0] + 1] = low_b;
  m[twin[1] + 1] = high_b;
}

#if TANDOR_WIDE_PATH
// Four-lane form for the wide path. Each twin's second sections (the same
// coefficients on the low and the high output of the first) tick together:
// lanes 0-1 the low-side section, lanes 2-3 the high-side one. Each lane does
// the scalar section's operations in the scalar order, so the bits equal the
// two-lane path's.
TANDOR_WIDE_BEGIN
namespace {

// Splits x with the twin's first section `a`, then runs the low side through
// the second low section and the high side through the second high section
// (both held in `pair`). Returns the low output; the high one in `high`.
inline f64x2 lr4_split4(const svf_coeffs2 &c2, const svf_coeffs4 &c, svf_state2 &a, svf_state4 &pair, f64x2 x,
                        f64x2 &high) {
  svf_out2 first = svf_tick(c2, a, x);
  svf_out4 o = svf_tick(c, pair, f64x4_join(first.low, first.high));
  high = f64x4_high(o.high);
  return f64x4_low(o.low);
}

// m: the isolator's twelve section memories (twins equal), updated in place.
// Pass 1 splits the input at the low crossover; pass 2 ticks the first
// sections of the aligned (low band) and mid/high twins together, then the
// second sections of each twin together.
template <bool Unit>
void iso_steady_wide(svf_state2 *m, const svf_coeffs &crossover_low, const svf_coeffs &crossover_high, double gain0,
                     double gain1, double gain2, float *left, float *right, int n) {
  const svf_coeffs2 lo2 = svf_coeffs_splat(crossover_low);
  const svf_coeffs4 lo4 = svf_coeffs_splat4(crossover_low), hi4 = svf_coeffs_splat4(crossover_high);
  const f64x2 g0 = f64x2_splat(gain0), g1 = f64x2_splat(gain1), g2 = f64x2_splat(gain2);
  auto pair = [&](int first, int second) { return svf_state_join(m[first], m[second]); };
  auto unpair = [&](const svf_state4 &p, int first, int second) { svf_state_split(p, m[first], m[second]); };
  for (int base = 0; base < n; base += ISO_CHUNK) {
    const int c = n - base < ISO_CHUNK ? n - base : ISO_CHUNK;
    float *l = left + base, *r = right + base;
    f64x4 split[ISO_CHUNK];  // low band | rest above the low crossover
    {
      svf_state2 a = m[ISO_LOW];
      svf_state4 p = pair(ISO_LOW + 1, ISO_REST + 1);
      for (int i = 0; i < c; ++i) {
        f64x2 rest;
        f64x2 low = lr4_split4(lo2, lo4, a, p, f64x2_make((double)l[i], (double)r[i]), rest);
        split[i] = f64x4_join(low, rest);
      }
      m[ISO_LOW] = a;
      unpair(p, ISO_LOW + 1, ISO_REST + 1);
    }
    {
      svf_state4 first = pair(ISO_ALIGN_LOW, ISO_MID);
      svf_state4 aligned_pair = pair(ISO_ALIGN_LOW + 1, ISO_ALIGN_HIGH + 1), band_pair = pair(ISO_MID + 1, ISO_HIGH + 1);
      for (int i = 0; i < c; ++i) {
        svf_out4 o = svf_tick(hi4, first, split[i]);
        svf_out4 al = svf_tick(hi4, aligned_pair, f64x4_lows(o.low, o.high));
        svf_out4 mh = svf_tick(hi4, band_pair, f64x4_highs(o.low, o.high));
        f64x2 aligned = f64x4_low(al.low) + f64x4_high(al.high);
        f64x2 mid = f64x4_low(mh.low), high = f64x4_high(mh.high);
        f64x2 y = Unit ? aligned + mid + high : g0 * aligned + g1 * mid + g2 * high;
        l[i] = (float)f64x2_left(y);
        r[i] = (float)f64x2_right(y);
      }
      unpair(first, ISO_ALIGN_LOW, ISO_MID);
      unpair(aligned_pair, ISO_ALIGN_LOW + 1, ISO_ALIGN_HIGH + 1);
      unpair(band_pair, ISO_MID + 1, ISO_HIGH + 1);
    }
  }
}

}  // namespace
TANDOR_WIDE_END

#endif

// Two-lane isolator: memory held in vectors for the block, stored back by finish.
struct iso_vector {
  eq_stage *s;
  svf_state2 m[12];
  svf_coeffs2 lo, hi;
  bool twins;
  explicit iso_vector(eq_stage *st) : s(st) {
    for (int j = 0; j < 12; ++j) m[j] = svf_state_load2(s->iso_memory[j][0], s->iso_memory[j][1]);
    lo = svf_coeffs_splat(s->crossover_low);
    hi = svf_coeffs_splat(s->crossover_high);
    twins = iso_twins_equal(s);
  }
  void run(double xl, double xr, double &yl, double &yr) {
    f64x2 x = f64x2_make(xl, xr);
    const f64x2 g0 = f64x2_splat(s->band_gain[0].current), g1 = f64x2_splat(s->band_gain[1].current),
                g2 = f64x2_splat(s->band_gain[2].current);
    f64x2 y;
    if (twins) {
      y = run_twins(x, g0, g1, g2);
    } else {
      auto mem = [this](int j) -> svf_state2 & { return m[j]; };
      y = iso_tick(lo, hi, mem, g0, g1, g2, x);
    }
    yl = f64x2_left(y);
    yr = f64x2_right(y);
  }
  // Nine ticks instead of twelve; the twins' second memories are not touched.
  f64x2 run_twins(f64x2 x, f64x2 g0, f64x2 g1, f64x2 g2) {
    twin_out low_rest = twin_tick(lo, m[ISO_LOW], m[ISO_LOW + 1], m[ISO_REST + 1], x);
    twin_out mid_high = twin_tick(hi, m[ISO_MID], m[ISO_MID + 1], m[ISO_HIGH + 1], low_rest.high);
    twin_out aligned = twin_tick(hi, m[ISO_ALIGN_LOW], m[ISO_ALIGN_LOW + 1], m[ISO_ALIGN_HIGH + 1], low_rest.low);
    return g0 * (aligned.low + aligned.high) + g1 * mid_high.low + g2 * mid_high.high;
  }
  // Constant band gains. With twin memories the block runs in chunks of three
  // passes (low split; aligned low band; mid and high bands and the sum), each
  // of three sections whose memories stay in registers. Every section sees the
  // same inputs in the same order as in run, so the results are the same bits.
  void steady(float *left, float *right, int n) {
    if (!twins) {
      iso_per_sample(*this, left, right, n);
      return;
    }
    const double g0 = s->band_gain[0].current, g1 = s->band_gain[1].current, g2 = s->band_gain[2].current;
    // x * 1.0 is x, so unit gains skip their products without changing a bit.
    const bool unit = g0 == 1.0 && g1 == 1.0 && g2 == 1.0;
#if TANDOR_WIDE_PATH
    if (wide_path_in_use) {
      (unit ? iso_steady_wide<true> : iso_steady_wide<false>)(m, s->crossover_low, s->crossover_high, g0, g1, g2,
                                                               left, right, n);
      return;
    }
#endif
    if (unit) steady_passes<true>(left, right, n);
    else steady_passes<false>(left, right, n);
  }
  template <bool Unit>
  void steady_passes(float *left, float *right, int n) {
    const f64x2 g0 = f64x2_splat(s->band_gain[0].current), g1 = f64x2_splat(s->band_gain[1].current),
                g2 = f64x2_splat(s->band_gain[2].current);
    for (int base = 0; base < n; base += ISO_CHUNK) {
      const int c = n - base < ISO_CHUNK ? n - base : ISO_CHUNK;
      float *l = left + base, *r = right + base;
      f64x2 low[ISO_CHUNK], rest[ISO_CHUNK];
      twin_pass(
          lo, m, ISO_TWINS[0], c, [&](int i) { return f64x2_make((double)l[i], (double)r[i]); },
          [&](int i, f64x2 band_low, f64x2 band_rest) {
            low[i] = band_low;
            rest[i] = band_rest;
          });
      twin_pass(
          hi, m, ISO_TWINS[2], c, [&](int i) { return low[i]; },
          [&](int i, f64x2 aligned_low, f64x2 aligned_high) {
            f64x2 aligned = aligned_low + aligned_high;
            low[i] = Unit ? aligned : g0 * aligned;
          });
      twin_pass(
          hi, m, ISO_TWINS[1], c, [&](int i) { return rest[i]; },
          [&](int i, f64x2 mid, f64x2 high) {
            f64x2 y = Unit ? low[i] + mid + high : low[i] + g1 * mid + g2 * high;
            l[i] = (float)f64x2_left(y);
            r[i] = (float)f64x2_right(y);
          });
    }
  }
  // The unit-gain form: needs nothing the constructor loads.
  static void allpass(eq_stage *s, float *left, float *right, int n) {
    const svf_coeffs2 lo2 = svf_coeffs_splat(s->crossover_low), hi2 = svf_coeffs_splat(s->crossover_high);
    const f64x2 k_lo = f64x2_splat(2.0 * s->crossover_low.k), k_hi = f64x2_splat(2.0 * s->crossover_high.k);
    svf_state2 a = svf_state_load2(s->allpass_memory[0][0], s->allpass_memory[0][1]);
    svf_state2 b = svf_state_load2(s->allpass_memory[1][0], s->allpass_memory[1][1]);
    for (int i = 0; i < n; ++i) {
      f64x2 y = allpass_tick(hi2, k_hi, b, allpass_tick(lo2, k_lo, a, f64x2_make((double)left[i], (double)right[i])));
      left[i] = (float)f64x2_left(y);
      right[i] = (float)f64x2_right(y);
    }
    svf_state_store2(a, s->allpass_memory[0][0], s->allpass_memory[0][1]);
    svf_state_store2(b, s->allpass_memory[1][0], s->allpass_memory[1][1]);
  }
  void finish() {
    if (twins) {
      for (const auto &t : ISO_TWINS) m[t[1]] = m[t[0]];
    }
    for (int j = 0; j < 12; ++j) svf_state_store2(m[j], s->iso_memory[j][0], s->iso_memory[j][1]);
  }
};

// Steady block: no crossfade, coefficients computed and every smoother at
// its target, so per sample only the countdown moves and the filters run.
static bool eq_steady(const eq_stage *s) {
  if (s->fading || !s->coeffs_valid) return false;
  for (int b = 0; b < 3; ++b)
    if (!smoother_settled(s->band_gain[b]) || !smoother_settled(s->band_db[b])) return false;
  return true;
}

// The isolator steady at unit gains: its output is the two crossovers'
// all-pass responses in series.
static bool eq_unity(const eq_stage *s) {
  if (s->active_mode != MODE_ISOLATOR || !eq_steady(s)) return false;
  for (int b = 0; b < 3; ++b)
    if (s->band_gain[b].current != 1.0 || s->band_gain[b].target != 1.0) return false;
  return true;
}

enum { REBUILD_CHUNK = 128 };

// Runs `run(left, right, n)` over the kept input, oldest first, on copies.
template <class Run>
static void replay_history(const eq_stage *s, Run run) {
  float l[REBUILD_CHUNK], r[REBUILD_CHUNK];
  for (int done = 0; done < EQ_HISTORY; done += REBUILD_CHUNK) {
    const int at = (s->history_pos + done) & (EQ_HISTORY - 1);
    const int first = EQ_HISTORY - at < REBUILD_CHUNK ? EQ_HISTORY - at : REBUILD_CHUNK;
    std::memcpy(l, s->history[0] + at, sizeof(float) * (size_t)first);
    std::memcpy(r, s->history[1] + at, sizeof(float) * (size_t)first);
    std::memcpy(l + first, s->history[0], sizeof(float) * (size_t)(REBUILD_CHUNK - first));
    std::memcpy(r + first, s->history[1], sizeof(float) * (size_t)(REBUILD_CHUNK - first));
    run(l, r, REBUILD_CHUNK);
  }
}

// The memories of the form about to take over, from zero over the kept input.
template <class Iso>
static void eq_enter_fast(eq_stage *s) {
  std::memset(s->allpass_memory, 0, sizeof s->allpass_memory);
  replay_history(s, [s](float *l, float *r, int n) { Iso::allpass(s, l, r, n); });
  s->fast = 1;
}
template <class Iso>
static void eq_leave_fast(eq_stage *s) {
  std::memset(s->iso_memory, 0, sizeof s->iso_memory);
  Iso iso(s);
  replay_history(s, [&](float *l, float *r, int n) { iso.steady(l, r, n); });
  iso.finish();
  s->fast = 0;
}

static void keep_history(eq_stage *s, const float *left, const float *right, int n) {
  while (n > 0) {
    const int room = EQ_HISTORY - s->history_pos;
    const int c = n < room ? n : room;
    std::memcpy(s->history[0] + s->history_pos, left, sizeof(float) * (size_t)c);
    std::memcpy(s->history[1] + s->history_pos, right, sizeof(float) * (size_t)c);
    s->history_pos = (s->history_pos + c) & (EQ_HISTORY - 1);
    left += c;
    right += c;
    n -= c;
  }
}

template <class Iso>
static void eq_run_forms(eq_stage *s, float *left, float *right, int n);

template <class Iso>
static void eq_run(eq_stage *s, float *left, float *right, int n) {
  if (n <= 0) return;
  const bool unity = eq_unity(s);
  if (!unity) {
    s->unity_run = 0;
    if (s->fast) eq_leave_fast<Iso>(s);
  } else if (!s->fast && s->unity_run >= EQ_HISTORY) {
    eq_enter_fast<Iso>(s);
  }
  keep_history(s, left, right, n);
  if (s->fast) {
    refresh_advance(s->countdown, n);
    Iso::allpass(s, left, right, n);
    return;
  }
  eq_run_forms<Iso>(s, left, right, n);
  if (unity) s->unity_run = s->unity_run + n < EQ_HISTORY ? s->unity_run + n : EQ_HISTORY;
}

// The full isolator or EQ (and the crossfade between them).
template <class Iso>
static void eq_run_forms(eq_stage *s, float *left, float *right, int n) {
  Iso iso(s);
  if (eq_steady(s)) {
    refresh_advance(s->countdown, n);
    for (int b = 0; b < 3; ++b) {
      smoother_snap(s->band_gain[b]);
      smoother_snap(s->band_db[b]);
    }
    if (s->active_mode == MODE_ISOLATOR) {
      iso.steady(left, right, n);
    } else {
      for (int i = 0; i < n; ++i) {
        left[i] = (float)eq_channel(s, 0, (double)left[i]);
        right[i] = (float)eq_channel(s, 1, (double)right[i]);
      }
    }
    iso.finish();
    return;
  }
  for (int i = 0; i < n; ++i) {
    bool moving = false;
    for (int b = 0; b < 3; ++b) {
      smoother_step(s->band_gain[b]);
      smoother_step(s->band_db[b]);
      if (s->band_db[b].current != s->band_db[b].target) moving = true;
    }
    if (refresh_due(s->countdown) && (moving || !s->coeffs_valid || s->fading)) {
      eq_update_coeffs(s);
      s->coeffs_valid = 1;
    }
    double xl = (double)left[i], xr = (double)right[i];
    double yl, yr;
    if (s->fading) {
      double iso_l, iso_r;
      iso.run(xl, xr, iso_l, iso_r);
      double eq_l = eq_channel(s, 0, xl), eq_r = eq_channel(s, 1, xr);
      double from_l = s->active_mode == MODE_ISOLATOR ? iso_l : eq_l;
      double from_r = s->active_mode == MODE_ISOLATOR ? iso_r : eq_r;
      double to_l = s->target_mode == MODE_ISOLATOR ? iso_l : eq_l;
      double to_r = s->target_mode == MODE_ISOLATOR ? iso_r : eq_r;
      double p = (double)s->fade_position;
      yl = from_l + (to_l - from_l) * p;
      yr = from_r + (to_r - from_r) * p;
      s->fade_position += s->fade_step;
      if (s->fade_position >= 1.0f) {
        s->fading = 0;
        s->active_mode = s->target_mode;
      }
    } else if (s->active_mode == MODE_ISOLATOR) {
      iso.run(xl, xr, yl, yr);
    } else {
      yl = eq_channel(s, 0, xl);
      yr = eq_channel(s, 1, xr);
    }
    left[i] = (float)yl;
    right[i] = (float)yr;
  }
  iso.finish();
}

// Once per block, after either path: both leave the same memories, so the
// flush keeps them equal (and the isolator's twin sections too).
static void eq_flush(eq_stage *s) {
  for (auto &section : s->iso_memory) svf_flush(section, 2);
  for (auto &section : s->allpass_memory) svf_flush(section, 2);
  biquad_flush(s->shelf_low, 2);
  biquad_flush(s->peak_mid, 2);
  biquad_flush(s->shelf_high, 2);
}

void eq_process(eq_stage *s, float *left, float *right, int n) {
  if (n <= 0) return;
  eq_run<iso_vector>(s, left, right, n);
  eq_flush(s);
}
void eq_process_scalar(eq_stage *s, float *left, float *right, int n) {
  if (n <= 0) return;
  eq_run<iso_scalar>(s, left, right, n);
  eq_flush(s);
}
