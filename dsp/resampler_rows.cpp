// The wide path's stored kernel rows: one row of interpolated kernel values
// per read fraction where the fractions repeat, made at init, and eight
// output frames summed from them at once, tap by tap in the plain order.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "dsp/resampler_taps.h"
#include "dsp/wide_path.h"

#if TANDOR_WIDE_PATH
#include <immintrin.h>
#endif

namespace resampler_detail {

// Rows of kernel values (see zvk_resampler) where the wide path takes them:
// the read fraction repeats after `period` output frames (step * period an
// integer, period <= ROW_PERIOD_MAX), eight frames read fewer than WIDE_SPAN
// input frames apart and the rows take at most ROW_BYTES_MAX. Two slots per
// fraction keep two fractions out of each other's row even when one lands
// on the border of its slot. false only when an allocation fails.
bool alloc_rows(zvk_resampler *r) {
  if (!wide_path_available() || !(r->step * (WIDE_GROUP - 1) + 1.0 < (double)WIDE_SPAN)) return true;
  int period = 0;
  for (int p = 1; p <= ROW_PERIOD_MAX && !period; ++p)
    if (std::fabs(r->step * p - std::round(r->step * p)) < 1e-9) period = p;
  if (!period) return true;
  const int len = (2 * r->half_taps + 3 + 7) & ~7;  // sum_wide_rows reads up to three taps past the last
  const size_t floats = (size_t)(2 * period) * (size_t)len;
  if (len > ROW_LEN_MAX || floats * sizeof(float) > ROW_BYTES_MAX) return true;
  r->row_values = (float *)std::malloc(floats * sizeof(float));
  r->row_fracs = (double *)std::malloc((size_t)(4 * period) * sizeof(double));
  if (!r->row_values || !r->row_fracs) return false;
  std::memset(r->row_values, 0, floats * sizeof(float));
  for (int i = 0; i < 2 * period; ++i) {  // none served yet
    r->row_fracs[2 * i] = 1.0;
    r->row_fracs[2 * i + 1] = 0.0;
  }
  r->row_slots = 2 * period;
  r->row_len = len;
  return true;
}

#if TANDOR_WIDE_PATH
TANDOR_WIDE_BEGIN
namespace {

typedef double f64x4 __attribute__((vector_size(32)));

// Whether fraction `frac` gives the table positions pos[0..len-1] of
// kernel_row's taps, bit for bit.
bool same_positions(const kernel_view &k, double first, int len, double frac, const float *pos) {
  const f64x4 fr = f64x4{} + frac;
  const f32x8 scale = f32x8{} + k.scale;
  const f32x8 centre = f32x8{} + (float)RESAMPLER_KERNEL_CENTRE;
  f64x4 j0 = f64x4{0.0, 1.0, 2.0, 3.0} + first, j1 = j0 + 4.0;
  i32x8 differ = {};
  for (int t = 0; t < len; t += 8) {
    const __m256 d = _mm256_set_m128(_mm256_cvtpd_ps((__m256d)(j1 - fr)), _mm256_cvtpd_ps((__m256d)(j0 - fr)));
    const f32x8 p = scale * (f32x8)d + centre;
    i32x8 old;
    std::memcpy(&old, pos + t, sizeof old);
    differ |= (i32x8)p ^ old;
    j0 += 8.0;
    j1 += 8.0;
  }
  return _mm256_testz_si256((__m256i)differ, (__m256i)differ);
}

// The fraction farthest from `frac` in direction `dir` (+1 or -1), among a
// few tried, that gives the same table positions; `frac` itself when none does.
double served_end(const kernel_view &k, double first, int len, double frac, const float *pos, double dir) {
  for (double w = 0x1p-14; w >= 0x1p-44; w *= 0.25) {
    const double f = frac + dir * w;
    if (f >= 0.0 && f < 1.0 && same_positions(k, first, len, f, pos)) return f;
  }
  return frac;
}

// The row of interpolated kernel values for read fraction `frac`: taps
// j = 1 - half_taps + t for t < row_len, each frame_taps::value where the tap
// lies inside the table (0 elsewhere), all functions of the taps' table
// positions. A position never grows with the fraction, so when both ends of
// an interval of fractions give the positions of its row, every fraction
// between them does, and takes the row as it is.
__attribute__((noinline)) const float *make_row(const kernel_view &k, const zvk_resampler *r, double frac, int slot) {
  const int len = r->row_len;
  float *row = r->row_values + (size_t)slot * (size_t)len;
  double *served = r->row_fracs + 2 * slot;
  const double first = 1.0 - r->half_taps;
  float pos[ROW_LEN_MAX];
  for (int t = 0; t < len; ++t) {
    const float p = frame_taps::position(k, 1 - r->half_taps + t, frac);
    pos[t] = p;
    row[t] = p >= 0.0f && p < TABLE_END ? frame_taps::at(k, p) : 0.0f;
  }
  served[0] = served_end(k, first, len, frac, pos, -1.0);
  served[1] = served_end(k, first, len, frac, pos, 1.0);
  return row;
}

__attribute__((always_inline)) inline int row_slot(const zvk_resampler *r, double frac) {
  return std::min((int)(frac * r->row_slots), r->row_slots - 1);
}
__attribute__((always_inline)) inline bool row_serves(const zvk_resampler *r, int slot, double frac) {
  return frac >= r->row_fracs[2 * slot] && frac <= r->row_fracs[2 * slot + 1];
}
// Row (int)(frac * row_slots) when `frac` lies in its interval, else the row
// made afresh for `frac` (and *made set).
__attribute__((always_inline)) inline const float *kernel_row(const kernel_view &k, const zvk_resampler *r,
                                                              double frac, bool *made) {
  const int slot = row_slot(r, frac);
  if (row_serves(r, slot, frac)) return r->row_values + (size_t)slot * (size_t)r->row_len;
  *made = true;
  return make_row(k, r, frac, slot);
}

// Lane i of out[u] = rows[i][t + u], u < 4.
__attribute__((always_inline)) inline void transpose4(const float *const *rows, int t, __m256 *out) {
  __m256 a[4];
  for (int i = 0; i < 4; ++i)
    a[i] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(rows[i] + t)), _mm_loadu_ps(rows[i + 4] + t), 1);
  const __m256 b0 = _mm256_unpacklo_ps(a[0], a[1]), b1 = _mm256_unpackhi_ps(a[0], a[1]);
  const __m256 b2 = _mm256_unpacklo_ps(a[2], a[3]), b3 = _mm256_unpackhi_ps(a[2], a[3]);
  out[0] = _mm256_shuffle_ps(b0, b2, 0x44);
  out[1] = _mm256_shuffle_ps(b0, b2, 0xee);
  out[2] = _mm256_shuffle_ps(b1, b3, 0x44);
  out[3] = _mm256_shuffle_ps(b1, b3, 0xee);
}

// Smallest and largest of eight lanes.
__attribute__((always_inline)) inline int lane_min(__m256i v) {
  __m128i m = _mm_min_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  m = _mm_min_epi32(m, _mm_shuffle_epi32(m, 0x4e));
  m = _mm_min_epi32(m, _mm_shuffle_epi32(m, 0xb1));
  return _mm_cvtsi128_si32(m);
}
__attribute__((always_inline)) inline int lane_max(__m256i v) {
  __m128i m = _mm_max_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  m = _mm_max_epi32(m, _mm_shuffle_epi32(m, 0x4e));
  m = _mm_max_epi32(m, _mm_shuffle_epi32(m, 0xb1));
  return _mm_cvtsi128_si32(m);
}

// The taps of eight frames for sum_wide_rows, j from `first` to `last`.
struct wide_taps {
  const float *xl, *xr;  // input at the first frame's read position
  const float *const *rows;
  i32x8 offset;          // read position of each lane's frame past the first's
  i32x8 lo, hi;          // taps of each lane's frame
  int first, last, all_from, all_to;  // all_from..all_to: taps of every lane
  int t_of_j;            // row entry of tap j: j + t_of_j

  // Input of tap j on each lane, from C loads of eight frames.
  template <int C>
  __attribute__((always_inline)) f32x8 input(const float *x, int j) const {
    f32x8 v = (f32x8)_mm256_permutevar8x32_ps(_mm256_loadu_ps(x + j), (__m256i)offset);
    for (int c = 1; c < C; ++c) {
      const f32x8 b = (f32x8)_mm256_permutevar8x32_ps(_mm256_loadu_ps(x + j + 8 * c), (__m256i)offset);
      v = offset >= 8 * c ? b : v;
    }
    return v;
  }

  template <int C>
  __attribute__((always_inline)) void add(int j, const __m256 &kv, f32x8 &sl, f32x8 &sr) const {
    sl += input<C>(xl, j) * (f32x8)kv;
    sr += input<C>(xr, j) * (f32x8)kv;
  }

  // Kernel values of tap j, one lane per frame.
  __attribute__((always_inline)) __m256 values(int j) const {
    const int t = j + t_of_j;
    return _mm256_setr_ps(rows[0][t], rows[1][t], rows[2][t], rows[3][t], rows[4][t], rows[5][t], rows[6][t],
                          rows[7][t]);
  }

  // Tap j where some lanes have none.
  template <int C>
  __attribute__((always_inline)) void add_edge(int j, const __m256 &kv, f32x8 &sl, f32x8 &sr) const {
    const f32x8 al = sl + input<C>(xl, j) * (f32x8)kv;
    const f32x8 ar = sr + input<C>(xr, j) * (f32x8)kv;
    const i32x8 jv = i32x8{} + j;
    const i32x8 in = (jv >= lo) & (jv <= hi);
    sl = in ? al : sl;
    sr = in ? ar : sr;
  }

  template <int C>
  void sum(f32x8 *out_l, f32x8 *out_r) const {
    f32x8 sl = {}, sr = {};
    int j = first;
    for (; j < all_from && j <= last; ++j) add_edge<C>(j, values(j), sl, sr);
    for (; j + 3 <= all_to; j += 4) {
      __m256 kv[4];
      transpose4(rows, j + t_of_j, kv);
      for (int u = 0; u < 4; ++u) add<C>(j + u, kv[u], sl, sr);
    }
    if (j <= all_to) {
      __m256 kv[4];
      transpose4(rows, j + t_of_j, kv);
      for (int u = 0; u < 3 && j <= all_to; ++u, ++j) add<C>(j, kv[u], sl, sr);
    }
    for (; j <= last; ++j) add_edge<C>(j, values(j), sl, sr);
    *out_l = sl;
    *out_r = sr;
  }
};

}  // namespace

// Rows for the read fractions of a period of output frames, made at init so
// that pulls find them. How the read position's last bits round depends on
// the block sizes pulled, and a fraction of the period may lie on a slot's
// border (k / period): the fractions just beside each one take rows too. A
// fraction that still finds no row makes it afresh (with the same values).
void prefill_rows(const kernel_view &k, const zvk_resampler *r) {
  if (!r->row_values) return;
  double phase = r->half_taps;
  bool made = false;
  for (int n = 0; n < r->row_slots / 2; ++n) {
    const double frac = phase - std::floor(phase);
    for (double near : {frac - 0x1p-30, frac, frac + 0x1p-30})
      kernel_row(k, r, near < 0.0 ? near + 1.0 : near >= 1.0 ? near - 1.0 : near, &made);
    phase += r->step;
  }
}

// Frames f[0..n-1] (1 <= n <= WIDE_GROUP) on eight lanes, tap j of every
// frame at once, j ascending: lane i adds tap j exactly while j lies in
// [lo, hi] of its frame, so each sum takes frame_taps::sum's operations in its
// order. Lanes past n repeat the last frame. Kernel values come from the
// rows of the frames' fractions; the input of tap j is one to four loads from
// the first frame's read position, moved to each lane by its frame's offset.
// false (nothing written) without rows, when the frames read WIDE_SPAN or
// more input frames apart, or when a frame's row gave way to another's.
bool sum_wide_rows(const kernel_view &k, const zvk_resampler *r, const frame_taps *f, int n, float *out_l,
                   float *out_r) {
  if (!r->row_values) return false;
  const frame_taps *g[WIDE_GROUP];
  for (int i = 0; i < WIDE_GROUP; ++i) g[i] = &f[i < n ? i : n - 1];
  const int base = g[0]->ip;
  const int span = g[WIDE_GROUP - 1]->ip - base;  // read positions never fall
  if (span >= WIDE_SPAN) return false;
  const i32x8 offset = {g[0]->ip - base, g[1]->ip - base, g[2]->ip - base, g[3]->ip - base,
                        g[4]->ip - base, g[5]->ip - base, g[6]->ip - base, g[7]->ip - base};
  const i32x8 lo = {g[0]->lo, g[1]->lo, g[2]->lo, g[3]->lo, g[4]->lo, g[5]->lo, g[6]->lo, g[7]->lo};
  const i32x8 hi = {g[0]->hi, g[1]->hi, g[2]->hi, g[3]->hi, g[4]->hi, g[5]->hi, g[6]->hi, g[7]->hi};
  const float *rows[WIDE_GROUP];
  bool made = false;
  for (int i = 0; i < n; ++i) rows[i] = kernel_row(k, r, f[i].frac, &made);
  // A row made for a later frame may have replaced an earlier frame's.
  if (made)
    for (int i = 0; i < n; ++i)
      if (!row_serves(r, row_slot(r, f[i].frac), f[i].frac)) return false;
  for (int i = n; i < WIDE_GROUP; ++i) rows[i] = rows[n - 1];
  const __m256i lo_v = (__m256i)lo, hi_v = (__m256i)hi;
  const int first = lane_min(lo_v), all_from = lane_max(lo_v), all_to = lane_min(hi_v), last = lane_max(hi_v);
  // Taps counted from t = 0 at j = 1 - half_taps.
  const int t_of_j = r->half_taps - 1;
  const wide_taps w = {r->buf_l + base, r->buf_r + base, rows, offset, lo, hi, first, last, all_from, all_to,
                       t_of_j};
  f32x8 sl, sr;
  switch (span / 8) {
    case 0: w.sum<1>(&sl, &sr); break;
    case 1: w.sum<2>(&sl, &sr); break;
    case 2: w.sum<3>(&sl, &sr); break;
    default: w.sum<4>(&sl, &sr); break;
  }
  for (int i = 0; i < n; ++i) {
    out_l[i] = sl[i];
    out_r[i] = sr[i];
  }
  return true;
}
TANDOR_WIDE_END
#else
bool sum_wide_rows(const kernel_view &, const zvk_resampler *, const frame_taps *, int, float *, float *) {
  return false;
}

void prefill_rows(const kernel_view &, const zvk_resampler *) {}
#endif

}  // namespace resampler_detail
