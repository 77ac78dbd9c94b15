#include "dsp/filter_stage.h"

#include <cstring>

#include "dsp/simd2.h"
#include "dsp/wide_f64x4.h"
#include "dsp/wide_path.h"

const int filter_curve_sections[FILTER_CURVES] = {1, 2, 3, 4, 8, 16};

static const double MAX_BOOST_DB = 18.0;

static int clamp_curve(int c) { return c < 0 ? 0 : (c >= FILTER_CURVES ? FILTER_CURVES - 1 : c); }

void filter_init(filter_stage *s, int type, float sample_rate) {
  std::memset(s, 0, sizeof *s);
  s->sample_rate = sample_rate;
  s->type = type ? 1 : 0;
  for (int c = 0; c < FILTER_CURVES; ++c) {
    int n = filter_curve_sections[c];
    for (int j = 0; j < n; ++j) s->q_table[c][j] = 1.0 / (2.0 * det_sin((2 * j + 1) * PI / (4.0 * n)));
  }
  s->active_curve = s->requested_curve = 0;
  s->active_sections = filter_curve_sections[0];
  s->pending_curve = -1;
  s->settle_samples = (int)(sample_rate * 0.010000001f + 0.5f);
  s->fade_samples = (int)(sample_rate * 0.025f + 0.5f);
  double coef = smoothing_coef(0.015, sample_rate);
  smoother_init(s->cut, s->type == 0 ? 1.0 : 0.0, coef);
  smoother_init(s->res, 0.0, coef);
  s->force_update = 1;
}

void filter_set(filter_stage *s, int curve, float cut, float res) {
  s->cut.target = clamp_setting(cut, 0.0f, 1.0f);
  s->res.target = clamp_setting(res, 0.0f, 1.0f);
  s->requested_curve = clamp_curve(curve);
}

void filter_reset(filter_stage *s) {
  std::memset(s->active_left, 0, sizeof s->active_left);
  std::memset(s->active_right, 0, sizeof s->active_right);
  std::memset(s->pending_left, 0, sizeof s->pending_left);
  std::memset(s->pending_right, 0, sizeof s->pending_right);
  smoother_snap(s->cut);
  smoother_snap(s->res);
  s->pending_curve = -1;
  s->active_curve = s->requested_curve;
  s->active_sections = filter_curve_sections[s->active_curve];
  s->force_update = 1;
}

// Butterworth Q per section, section 0 raised by the resonance boost.
static void cascade_design(svf_coeffs *out, const double *q, int sections, double g, double boost) {
  for (int j = 0; j < sections; ++j) {
    double qj = j == 0 ? q[j] * boost : q[j];
    svf_set(out[j], g, 1.0 / qj);
  }
}

static void filter_update_coeffs(filter_stage *s) {
  float p = (float)s->cut.current;
  double g = svf_gain((double)filter_cutoff_hz(p), s->sample_rate);
  double boost = det_pow10(MAX_BOOST_DB * s->res.current / 20.0);
  cascade_design(s->active_coeffs, s->q_table[s->active_curve], s->active_sections, g, boost);
  if (s->pending_curve >= 0) cascade_design(s->pending_coeffs, s->q_table[s->pending_curve], s->pending_sections, g, boost);
}

// One channel through a cascade: low output onward for a low-pass, high for a high-pass.
static double cascade_scalar(const svf_coeffs *c, svf_state *st, int sections, int type, double x) {
  for (int j = 0; j < sections; ++j) {
    svf_out o = svf_tick(c[j], st[j], x);
    x = type == 0 ? o.low : o.high;
  }
  return x;
}

static f64x2 cascade_vector(const svf_coeffs2 *c, svf_state2 *st, int sections, int type, f64x2 x) {
  if (type == 0) {
    for (int j = 0; j < sections; ++j) x = svf_low(c[j], st[j], x);
  } else {
    for (int j = 0; j < sections; ++j) x = svf_high(c[j], st[j], x);
  }
  return x;
}

#if TANDOR_WIDE_PATH
// Four-lane form of the pipelined steady cascade for an even number of
// sections: pair p holds section 2p in lanes 0-1 and section 2p + 1 in lanes
// 2-3, so one four-lane tick runs two sections of a step. Only the steps in
// which every section has a sample (last .. n - 1) run here; the caller runs
// the steps before and after with two lanes. Each lane does the two-lane
// section's operations in its order, so the bits are the same.
TANDOR_WIDE_BEGIN
namespace {

// pipe[j]: the sample waiting for section j, updated; state and coefficients
// of `sections` sections; steps first .. end - 1; output of step t is sample
// t - (sections - 1).
template <int TYPE, int PAIRS>
void cascade_pairs_wide(const svf_coeffs2 *c2, svf_state2 *st, f64x2 *pipe, float *left, float *right, int first,
                        int end) {
  const int last = 2 * PAIRS - 1;
  svf_coeffs4 c[PAIRS];
  svf_state4 m[PAIRS];
  f64x4 in[PAIRS];
  for (int p = 0; p < PAIRS; ++p) {
    const svf_coeffs2 &a = c2[2 * p], &b = c2[2 * p + 1];
    c[p] = svf_coeffs4{f64x4_join(a.k, b.k), f64x4_join(a.a1, b.a1), f64x4_join(a.a2, b.a2), f64x4_join(a.a3, b.a3)};
    m[p] = svf_state_join(st[2 * p], st[2 * p + 1]);
    in[p] = f64x4_join(pipe[2 * p], pipe[2 * p + 1]);
  }
  for (int t = first; t < end; ++t) {
    in[0] = f64x4_join(f64x2_make((double)left[t], (double)right[t]), f64x4_high(in[0]));
    f64x4 y[PAIRS];
    for (int p = 0; p < PAIRS; ++p) {
      svf_out4 o = svf_tick(c[p], m[p], in[p]);
      y[p] = TYPE == 0 ? o.low : o.high;
    }
    const f64x2 out = f64x4_high(y[PAIRS - 1]);
    left[t - last] = (float)f64x2_left(out);
    right[t - last] = (float)f64x2_right(out);
    // Section 2p + 1 takes what 2p gave; section 2p what 2p - 1 gave.
    for (int p = PAIRS - 1; p > 0; --p) in[p] = __builtin_shufflevector(y[p - 1], y[p], 2, 3, 4, 5);
    in[0] = __builtin_shufflevector(in[0], y[0], 0, 1, 4, 5);
  }
  for (int p = 0; p < PAIRS; ++p) {
    svf_state_split(m[p], st[2 * p], st[2 * p + 1]);
    pipe[2 * p] = f64x4_low(in[p]);
    pipe[2 * p + 1] = f64x4_high(in[p]);
  }
}

// Whether the wide form serves `sections`; runs steps first .. end - 1.
template <int TYPE>
bool cascade_steps_wide(const svf_coeffs2 *c, svf_state2 *st, f64x2 *pipe, int sections, float *left, float *right,
                        int first, int end) {
  switch (sections) {
    case 2: cascade_pairs_wide<TYPE, 1>(c, st, pipe, left, right, first, end); return true;
    case 4: cascade_pairs_wide<TYPE, 2>(c, st, pipe, left, right, first, end); return true;
    case 8: cascade_pairs_wide<TYPE, 4>(c, st, pipe, left, right, first, end); return true;
    case 16: cascade_pairs_wide<TYPE, 8>(c, st, pipe, left, right, first, end); return true;
    default: return false;
  }
}

}  // namespace
TANDOR_WIDE_END
#endif

// Cascade memory straight on the record, one channel at a time.
struct filter_mem_scalar {
  filter_stage *s;
  explicit filter_mem_scalar(filter_stage *st) : s(st) {}
  void active(double xl, double xr, double &yl, double &yr) {
    yl = cascade_scalar(s->active_coeffs, s->active_left, s->active_sections, s->type, xl);
    yr = cascade_scalar(s->active_coeffs, s->active_right, s->active_sections, s->type, xr);
  }
  void pending(double xl, double xr, double &yl, double &yr) {
    yl = cascade_scalar(s->pending_coeffs, s->pending_left, s->pending_sections, s->type, xl);
    yr = cascade_scalar(s->pending_coeffs, s->pending_right, s->pending_sections, s->type, xr);
  }
  void clear_pending() {
    std::memset(s->pending_left, 0, sizeof s->pending_left);
    std::memset(s->pending_right, 0, sizeof s->pending_right);
  }
  void commit() {
    std::memcpy(s->active_left, s->pending_left, sizeof s->active_left);
    std::memcpy(s->active_right, s->pending_right, sizeof s->active_right);
  }
  void coeffs_changed() {}
  void steady(float *left, float *right, int n) {
    for (int i = 0; i < n; ++i) {
      double yl, yr;
      active((double)left[i], (double)right[i], yl, yr);
      left[i] = (float)yl;
      right[i] = (float)yr;
    }
  }
  void finish() {}
};

// Two-lane cascade memory, held in vectors for the block with the coefficients
// broadcast to both lanes. Only the sections in use are loaded and stored back.
struct filter_mem_vector {
  filter_stage *s;
  svf_state2 act[FILTER_MAX_SECTIONS], pend[FILTER_MAX_SECTIONS];
  svf_coeffs2 act_c[FILTER_MAX_SECTIONS], pend_c[FILTER_MAX_SECTIONS];
  explicit filter_mem_vector(filter_stage *st) : s(st) {
    coeffs_changed();
    for (int j = 0; j < s->active_sections; ++j) act[j] = svf_state_load2(s->active_left[j], s->active_right[j]);
    if (s->pending_curve >= 0) {
      for (int j = 0; j < s->pending_sections; ++j)
        pend[j] = svf_state_load2(s->pending_left[j], s->pending_right[j]);
    }
  }
  void active(double xl, double xr, double &yl, double &yr) {
    f64x2 y = cascade_vector(act_c, act, s->active_sections, s->type, f64x2_make(xl, xr));
    yl = f64x2_left(y);
    yr = f64x2_right(y);
  }
  void pending(double xl, double xr, double &yl, double &yr) {
    f64x2 y = cascade_vector(pend_c, pend, s->pending_sections, s->type, f64x2_make(xl, xr));
    yl = f64x2_left(y);
    yr = f64x2_right(y);
  }
  void clear_pending() {
    for (svf_state2 &p : pend) p = svf_state2{f64x2_splat(0.0), f64x2_splat(0.0)};
  }
  void commit() {
    for (int j = 0; j < s->pending_sections; ++j) act[j] = pend[j];
  }
  void coeffs_changed() {
    for (int j = 0; j < s->active_sections; ++j) act_c[j] = svf_coeffs_splat(s->active_coeffs[j]);
    if (s->pending_curve >= 0) {
      for (int j = 0; j < s->pending_sections; ++j) pend_c[j] = svf_coeffs_splat(s->pending_coeffs[j]);
    }
  }
  // The active cascade with fixed coefficients, pipelined across samples: in
  // step t section j filters sample t - j, so the sections of one step do not
  // wait for each other. Each section still sees its inputs in sample order,
  // so the results are those of the per-sample cascade.
  void steady(float *left, float *right, int n) {
    const int sections = s->active_sections;
    if (s->type == 0)
      steady_cascade<0>(left, right, n, sections);
    else
      steady_cascade<1>(left, right, n, sections);
  }
  template <int TYPE>
  void steady_cascade(float *left, float *right, int n, int sections) {
    f64x2 pipe[FILTER_MAX_SECTIONS];  // pipe[j]: the sample waiting for section j
    const int last = sections - 1;
    for (int t = 0; t < n + last; ++t) {
#if TANDOR_WIDE_PATH
      // Every section busy from step last to n - 1: those steps four lanes wide.
      if (t == last && last > 0 && n > last && wide_path_in_use &&
          cascade_steps_wide<TYPE>(act_c, act, pipe, sections, left, right, last, n)) {
        t = n - 1;
        continue;
      }
#endif
      const int first = t - (n - 1) > 0 ? t - (n - 1) : 0;
      const int top = t < last ? t : last;
      if (t < n) pipe[0] = f64x2_make((double)left[t], (double)right[t]);
      for (int j = top; j >= first; --j) {
        f64x2 y = TYPE == 0 ? svf_low(act_c[j], act[j], pipe[j]) : svf_high(act_c[j], act[j], pipe[j]);
        if (j < last) {
          pipe[j + 1] = y;
        } else {
          left[t - last] = (float)f64x2_left(y);
          right[t - last] = (float)f64x2_right(y);
        }
      }
    }
  }
  void finish() {
    for (int j = 0; j < s->active_sections; ++j) svf_state_store2(act[j], s->active_left[j], s->active_right[j]);
    if (s->pending_curve >= 0) {
      for (int j = 0; j < s->pending_sections; ++j)
        svf_state_store2(pend[j], s->pending_left[j], s->pending_right[j]);
    }
  }
};

template <class Mem>
static void start_change(filter_stage *s, Mem &m) {
  s->pending_curve = s->requested_curve;
  s->pending_sections = filter_curve_sections[s->pending_curve];
  m.clear_pending();
  s->fade_counter = 0;
  filter_update_coeffs(s);
  m.coeffs_changed();
}

// Crossfade weight: 0 while settling, then a raised cosine over fade_samples.
static double change_weight(const filter_stage *s) {
  int e = s->fade_counter - s->settle_samples;
  if (e <= 0) return 0.0;
  if (e >= s->fade_samples) return 1.0;
  return 0.5 - 0.5 * det_cos(PI * (double)e / (double)s->fade_samples);
}

// Nothing but the active cascade runs in this block: no curve change running
// or due, no recomputation due, cutoff and resonance at their targets.
static bool filter_steady(const filter_stage *s) {
  return s->pending_curve < 0 && s->requested_curve == s->active_curve && !s->force_update &&
         smoother_settled(s->cut) && smoother_settled(s->res);
}

template <class Mem>
static void filter_run(filter_stage *s, float *left, float *right, int n) {
  if (n <= 0) return;
  Mem m(s);
  if (filter_steady(s)) {
    smoother_snap(s->cut);
    smoother_snap(s->res);
    refresh_advance(s->countdown, n);
    m.steady(left, right, n);
    m.finish();
    return;
  }
  for (int i = 0; i < n; ++i) {
    smoother_step(s->cut);
    smoother_step(s->res);

    if (s->pending_curve < 0) {
      if (s->requested_curve != s->active_curve) start_change(s, m);
    } else if (s->requested_curve != s->pending_curve && s->fade_counter < s->settle_samples) {
      if (s->requested_curve == s->active_curve)
        s->pending_curve = -1;
      else
        start_change(s, m);
    }

    if (refresh_due(s->countdown) &&
        (s->force_update || s->cut.current != s->cut.target || s->res.current != s->res.target)) {
      filter_update_coeffs(s);
      s->force_update = 0;
      m.coeffs_changed();
    }

    double xl = (double)left[i], xr = (double)right[i];
    double yl, yr;
    if (s->pending_curve < 0) {
      m.active(xl, xr, yl, yr);
    } else {
      double al, ar, pl, pr;
      m.active(xl, xr, al, ar);
      m.pending(xl, xr, pl, pr);
      double w = change_weight(s);
      yl = al + (pl - al) * w;
      yr = ar + (pr - ar) * w;
      s->fade_counter += 1;
      if (s->fade_counter >= s->settle_samples + s->fade_samples) {
        m.commit();
        std::memcpy(s->active_coeffs, s->pending_coeffs, sizeof s->active_coeffs);
        s->active_sections = s->pending_sections;
        s->active_curve = s->pending_curve;
        s->pending_curve = -1;
        m.coeffs_changed();
      }
    }
    left[i] = (float)yl;
    right[i] = (float)yr;
  }
  m.finish();
}

// Once per block, after either path (they leave the same memories).
static void filter_flush(filter_stage *s) {
  svf_flush(s->active_left, FILTER_MAX_SECTIONS);
  svf_flush(s->active_right, FILTER_MAX_SECTIONS);
  svf_flush(s->pending_left, FILTER_MAX_SECTIONS);
  svf_flush(s->pending_right, FILTER_MAX_SECTIONS);
}

void filter_process(filter_stage *s, float *left, float *right, int n) {
  if (n <= 0) return;
  filter_run<filter_mem_vector>(s, left, right, n);
  filter_flush(s);
}
void filter_process_scalar(filter_stage *s, float *left, float *right, int n) {
  if (n <= 0) return;
  filter_run<filter_mem_scalar>(s, left, right, n);
  filter_flush(s);
}
