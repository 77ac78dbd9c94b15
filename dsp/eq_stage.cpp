#include "dsp/eq_stage.h"

#include <cstring>

#include "dsp/simd2.h"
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

// Scalar isolator: each channel on its own, straight on the record.
struct iso_scalar {
  eq_stage *s;
  explicit iso_scalar(eq_stage *st) : s(st) {}
  double channel(int c, double x) {
    svf_state(*m)[2] = s->iso_memory;
    const svf_coeffs &lo = s->crossover_low, &hi = s->crossover_high;
    double low = lr4_low(lo, m[ISO_LOW][c], m[ISO_LOW + 1][c], x);
    double rest = lr4_high(lo, m[ISO_REST][c], m[ISO_REST + 1][c], x);
    double mid = lr4_low(hi, m[ISO_MID][c], m[ISO_MID + 1][c], rest);
    double high = lr4_high(hi, m[ISO_HIGH][c], m[ISO_HIGH + 1][c], rest);
    double aligned = lr4_low(hi, m[ISO_ALIGN_LOW][c], m[ISO_ALIGN_LOW + 1][c], low) +
                     lr4_high(hi, m[ISO_ALIGN_HIGH][c], m[ISO_ALIGN_HIGH + 1][c], low);
    return s->band_gain[0].current * aligned + s->band_gain[1].current * mid + s->band_gain[2].current * high;
  }
  void run(double xl, double xr, double &yl, double &yr) {
    yl = channel(0, xl);
    yr = channel(1, xr);
  }
  void steady(float *left, float *right, int n) { iso_per_sample(*this, left, right, n); }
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

// One tick of a twin section: its low output, and its high output in `high`.
static inline f64x2 svf_split2(const svf_coeffs2 &c, svf_state2 &s, f64x2 x, f64x2 &high) {
  svf_out2 o = svf_tick2(c, s, x);
  high = x - c.k * o.band - o.low;
  return o.low;
}

enum { ISO_CHUNK = 64 };

#if TANDOR_WIDE_PATH
// Four-lane form for the wide path. Each twin's second sections
// (the same coefficients on the low and the high output of the first) tick
// together: lanes 0-1 the low-side section, lanes 2-3 the high-side one. Each
// lane does the scalar section's operations in the scalar order, so the bits
// equal the two-lane path's.
TANDOR_WIDE_BEGIN
namespace {

typedef double f64x4 __attribute__((vector_size(32)));

struct svf_coeffs4 {
  f64x4 k, a1, a2, a3;
};
struct svf_state4 {
  f64x4 ic1eq, ic2eq;
};

inline f64x4 f64x4_splat(double x) { return f64x4{x, x, x, x}; }
inline f64x4 f64x4_join(f64x2 low_lanes, f64x2 high_lanes) {
  return __builtin_shufflevector(low_lanes, high_lanes, 0, 1, 2, 3);
}
inline f64x2 f64x4_low(f64x4 v) { return __builtin_shufflevector(v, v, 0, 1); }
inline f64x2 f64x4_high(f64x4 v) { return __builtin_shufflevector(v, v, 2, 3); }

inline svf_coeffs4 svf_coeffs_splat4(const svf_coeffs &c) {
  return svf_coeffs4{f64x4_splat(c.k), f64x4_splat(c.a1), f64x4_splat(c.a2), f64x4_splat(c.a3)};
}

struct svf_out4 {
  f64x4 low, high;
};

// svf_tick on four lanes, same operations in the same order.
inline svf_out4 svf_tick4(const svf_coeffs4 &c, svf_state4 &s, f64x4 x) {
  f64x4 d = x - s.ic2eq;
  f64x4 band = c.a1 * s.ic1eq + c.a2 * d;
  f64x4 low = s.ic2eq + c.a2 * s.ic1eq + c.a3 * d;
  s.ic1eq = f64x4_splat(2.0) * band - s.ic1eq;
  s.ic2eq = f64x4_splat(2.0) * low - s.ic2eq;
  return svf_out4{low, x - c.k * band - low};
}

// Splits x with the twin's first section `a`, then runs the low side through
// the second low section and the high side through the second high section
// (both held in `pair`). Returns the low output; the high one in `high`.
inline f64x2 lr4_split4(const svf_coeffs2 &c2, const svf_coeffs4 &c, svf_state2 &a, svf_state4 &pair, f64x2 x,
                        f64x2 &high) {
  f64x2 x_high;
  f64x2 x_low = svf_split2(c2, a, x, x_high);
  svf_out4 o = svf_tick4(c, pair, f64x4_join(x_low, x_high));
  high = f64x4_high(o.high);
  return f64x4_low(o.low);
}

// Second lanes of a and b side by side.
inline f64x4 f64x4_highs(f64x4 a, f64x4 b) { return __builtin_shufflevector(a, b, 2, 3, 6, 7); }
inline f64x4 f64x4_lows(f64x4 a, f64x4 b) { return __builtin_shufflevector(a, b, 0, 1, 4, 5); }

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
  auto pair = [&](int first, int second) {
    return svf_state4{f64x4_join(m[first].ic1eq, m[second].ic1eq), f64x4_join(m[first].ic2eq, m[second].ic2eq)};
  };
  auto unpair = [&](const svf_state4 &p, int first, int second) {
    m[first] = svf_state2{f64x4_low(p.ic1eq), f64x4_low(p.ic2eq)};
    m[second] = svf_state2{f64x4_high(p.ic1eq), f64x4_high(p.ic2eq)};
  };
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
        svf_out4 o = svf_tick4(hi4, first, split[i]);
        svf_out4 al = svf_tick4(hi4, aligned_pair, f64x4_lows(o.low, o.high));
        svf_out4 mh = svf_tick4(hi4, band_pair, f64x4_highs(o.low, o.high));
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
    if (twins) {
      f64x2 y = run_twins(x);
      yl = f64x2_left(y);
      yr = f64x2_right(y);
      return;
    }
    f64x2 low = lr4_low2(lo, m[ISO_LOW], m[ISO_LOW + 1], x);
    f64x2 rest = lr4_high2(lo, m[ISO_REST], m[ISO_REST + 1], x);
    f64x2 mid = lr4_low2(hi, m[ISO_MID], m[ISO_MID + 1], rest);
    f64x2 high = lr4_high2(hi, m[ISO_HIGH], m[ISO_HIGH + 1], rest);
    f64x2 aligned = lr4_low2(hi, m[ISO_ALIGN_LOW], m[ISO_ALIGN_LOW + 1], low) +
                    lr4_high2(hi, m[ISO_ALIGN_HIGH], m[ISO_ALIGN_HIGH + 1], low);
    f64x2 y = f64x2_splat(s->band_gain[0].current) * aligned + f64x2_splat(s->band_gain[1].current) * mid +
              f64x2_splat(s->band_gain[2].current) * high;
    yl = f64x2_left(y);
    yr = f64x2_right(y);
  }
  // Nine ticks instead of twelve; the twins' second memories are not touched.
  f64x2 run_twins(f64x2 x) {
    f64x2 x_high, rest_high, low_high;
    f64x2 low = svf_low2(lo, m[ISO_LOW + 1], svf_split2(lo, m[ISO_LOW], x, x_high));
    f64x2 rest = svf_high2(lo, m[ISO_REST + 1], x_high);
    f64x2 mid = svf_low2(hi, m[ISO_MID + 1], svf_split2(hi, m[ISO_MID], rest, rest_high));
    f64x2 high = svf_high2(hi, m[ISO_HIGH + 1], rest_high);
    f64x2 aligned = svf_low2(hi, m[ISO_ALIGN_LOW + 1], svf_split2(hi, m[ISO_ALIGN_LOW], low, low_high)) +
                    svf_high2(hi, m[ISO_ALIGN_HIGH + 1], low_high);
    return f64x2_splat(s->band_gain[0].current) * aligned + f64x2_splat(s->band_gain[1].current) * mid +
           f64x2_splat(s->band_gain[2].current) * high;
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
      {
        svf_state2 a = m[ISO_LOW], lb = m[ISO_LOW + 1], rb = m[ISO_REST + 1];
        for (int i = 0; i < c; ++i) {
          f64x2 x = f64x2_make((double)l[i], (double)r[i]), x_high;
          low[i] = svf_low2(lo, lb, svf_split2(lo, a, x, x_high));
          rest[i] = svf_high2(lo, rb, x_high);
        }
        m[ISO_LOW] = a;
        m[ISO_LOW + 1] = lb;
        m[ISO_REST + 1] = rb;
      }
      {
        svf_state2 a = m[ISO_ALIGN_LOW], lb = m[ISO_ALIGN_LOW + 1], hb = m[ISO_ALIGN_HIGH + 1];
        for (int i = 0; i < c; ++i) {
          f64x2 low_high;
          f64x2 aligned = svf_low2(hi, lb, svf_split2(hi, a, low[i], low_high)) + svf_high2(hi, hb, low_high);
          low[i] = Unit ? aligned : g0 * aligned;
        }
        m[ISO_ALIGN_LOW] = a;
        m[ISO_ALIGN_LOW + 1] = lb;
        m[ISO_ALIGN_HIGH + 1] = hb;
      }
      {
        svf_state2 a = m[ISO_MID], mb = m[ISO_MID + 1], hb = m[ISO_HIGH + 1];
        for (int i = 0; i < c; ++i) {
          f64x2 rest_high;
          f64x2 mid = svf_low2(hi, mb, svf_split2(hi, a, rest[i], rest_high));
          f64x2 high = svf_high2(hi, hb, rest_high);
          f64x2 y = Unit ? low[i] + mid + high : low[i] + g1 * mid + g2 * high;
          l[i] = (float)f64x2_left(y);
          r[i] = (float)f64x2_right(y);
        }
        m[ISO_MID] = a;
        m[ISO_MID + 1] = mb;
        m[ISO_HIGH + 1] = hb;
      }
    }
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

template <class Iso>
static void eq_run(eq_stage *s, float *left, float *right, int n) {
  if (n <= 0) return;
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
