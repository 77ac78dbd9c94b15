#include "dsp/resampler.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "dsp/primitives.h"
#include "dsp/wide_path.h"

#if TANDOR_WIDE_PATH
#include <immintrin.h>
#endif

namespace {

const double KAISER_BETA = 8.0;
const double KAISER_HALF_WIDTH = 16.0;
const float CUTOFF = 0.95f;
const int32_t UPSAMPLE_HALF_TAPS = 17;

bool is_pass_through(double from_rate, double to_rate) {
  return std::fabs(from_rate - to_rate) < 1e-6;
}

// Cutoff and half length for a converter advancing `step` input frames per
// output frame (step != 1 in pass-through is never asked).
void filter_shape(double step, float *cutoff, int32_t *half_taps) {
  if (step <= 1.0) {
    *cutoff = CUTOFF;
    *half_taps = UPSAMPLE_HALF_TAPS;
    return;
  }
  *cutoff = (float)(0.95 / step);
  double taps = std::ceil(16.0 / (double)*cutoff);
  *half_taps = taps < (double)RESAMPLER_BUFFER ? (int32_t)taps : RESAMPLER_BUFFER;
}

// Modified Bessel function of the first kind, order 0, by its power series.
double bessel_i0(double x) {
  double sum = 1.0;
  double term = 1.0;
  double half = x * 0.5;
  for (int k = 1; k <= 39; k++) {
    term *= half / (double)k;
    double sq = term * term;
    sum += sq;
    if (sq < 1e-12 * sum) break;
  }
  return sum;
}

// Kaiser-windowed sinc, RESAMPLER_KERNEL_PER_UNIT entries per unit of the sinc
// argument, scaled by the cutoff.
void fill_kernel(float *kernel, float cutoff) {
  double i0_beta = bessel_i0(KAISER_BETA);
  for (int i = 0; i < RESAMPLER_KERNEL_SIZE; i++) {
    double t = (double)i / RESAMPLER_KERNEL_PER_UNIT - KAISER_HALF_WIDTH;
    double w = 0.0;
    if (std::fabs(t) < KAISER_HALF_WIDTH) {
      double u = t / KAISER_HALF_WIDTH;
      w = bessel_i0(KAISER_BETA * std::sqrt(1.0 - u * u)) / i0_beta;
    }
    if (std::fabs(t) >= 1e-9) w *= det_sin(PI * t) / (PI * t);
    kernel[i] = (float)(w * (double)cutoff);
  }
}

struct kernel_view {
  const float *kernel;
  float scale;  // table entries per input frame
};

kernel_view kernel_of(const zvk_resampler *r) {
  return kernel_view{r->kernel, (float)RESAMPLER_KERNEL_PER_UNIT * r->cutoff};
}

// Taps are inside the table from position 0 up to, not including, this one.
const float TABLE_END = (float)(RESAMPLER_KERNEL_SIZE - 2);

// The taps of one output frame, j = lo..hi around its read position ip. The
// table position grows with j, so the taps inside the table are one range:
// the edge taps outside it are trimmed once.
struct frame_taps {
  double frac;
  int ip, lo, hi;
  static float position(const kernel_view &k, int j, double frac) {
    return k.scale * (float)((double)j - frac) + (float)RESAMPLER_KERNEL_CENTRE;
  }
  void find(const kernel_view &k, const zvk_resampler *r, int read, double f) {
    const int half = r->half_taps;
    ip = read;
    frac = f;
    lo = 1 - half;
    hi = half;
    if (f > r->trim_lo[1] || f <= r->trim_hi[1]) {
      while (lo <= hi && !(position(k, lo, frac) >= 0.0f)) ++lo;
      while (hi >= lo && !(position(k, hi, frac) < TABLE_END)) --hi;
      return;
    }
    // At most one tap outside at each end (half_taps is at least 2).
    lo += f > r->trim_lo[0];
    hi -= f <= r->trim_hi[0];
  }
  int count() const { return hi - lo + 1; }
  // Kernel value of tap j, linearly interpolated between table entries.
  float value(const kernel_view &k, int j) const {
    float p = position(k, j, frac);
    int k0 = (int)p;
    return k.kernel[k0] + (p - (float)k0) * (k.kernel[k0 + 1] - k.kernel[k0]);
  }
  // Continues the sums of this frame over taps j = from..hi, ascending.
  void sum(const kernel_view &k, const zvk_resampler *r, int from, float *sum_l, float *sum_r) const {
    float sl = *sum_l, sr = *sum_r;
    for (int j = from; j <= hi; ++j) {
      float kv = value(k, j);
      sl += r->buf_l[ip + j] * kv;
      sr += r->buf_r[ip + j] * kv;
    }
    *sum_l = sl;
    *sum_r = sr;
  }
};

// The largest fraction in [0, 1) at which tap j lies at or past `edge` in the
// table, -1 when none does. The position never grows with the fraction, so
// tap j lies at or past `edge` exactly for the fractions up to this one.
double last_frac_at_or_past(const kernel_view &k, int j, float edge) {
  if (!(frame_taps::position(k, j, 0.0) >= edge)) return -1.0;
  uint64_t at = 0, past;  // bit patterns of non-negative doubles order like the values
  const double one = 1.0;
  std::memcpy(&past, &one, sizeof past);
  while (past - at > 1) {
    uint64_t mid = at + (past - at) / 2;
    double frac;
    std::memcpy(&frac, &mid, sizeof frac);
    if (frame_taps::position(k, j, frac) >= edge) at = mid;
    else past = mid;
  }
  double frac;
  std::memcpy(&frac, &at, sizeof frac);
  return frac;
}

void drop_frames(zvk_resampler *r, int n) {
  int keep = r->fill - n;
  if (keep > 0) {
    std::memmove(r->buf_l, r->buf_l + n, (size_t)keep * sizeof(float));
    std::memmove(r->buf_r, r->buf_r + n, (size_t)keep * sizeof(float));
    if (r->half_taps) std::memmove(r->buf_lr, r->buf_lr + 2 * n, (size_t)keep * 2 * sizeof(float));
  }
  r->fill = keep > 0 ? keep : 0;
}

// Output frames converted together, one per vector lane: four everywhere,
// eight on x86-64 processors with AVX2.
const int GROUP = 4;
const int WIDE_GROUP = 8;
const int WIDE_SPAN = 32;  // the wide path's frames read fewer than this many input frames apart
const int ROW_PERIOD_MAX = 512;
const size_t ROW_BYTES_MAX = 1 << 19;
const int ROW_LEN_MAX = 256;

#if defined(__GNUC__) || defined(__clang__)
inline uint64_t load_pair(const float *p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Vectors of a group of W frames (W = 4 or 8). Frame i lives in 128-bit half
// i / 4 of every vector, so that no shuffle crosses halves: lane i of the
// kernel vectors; in the sums, frames 4h and 4h + 1 of half h in `a`, frames
// 4h + 2 and 4h + 3 in `b`, left then right. The read positions are two
// vectors of W / 2 doubles, frames 0 to W / 2 - 1 and the rest.
template <int W>
struct lanes {
  typedef float f __attribute__((vector_size(4 * W)));
  typedef int32_t i __attribute__((vector_size(4 * W)));
  typedef uint64_t u __attribute__((vector_size(4 * W)));  // W / 2 float pairs
  typedef double d __attribute__((vector_size(4 * W)));  // half the frames
};

// Frame held in pair slot s (of W / 2) of the `a` or the `b` vectors.
constexpr int slot_frame(bool b, int s) { return 4 * (s / 2) + (b ? 2 : 0) + s % 2; }
// Kernel lane for lane m of the `a` or `b` sums.
constexpr int sum_frame(bool b, int m) { return slot_frame(b, m / 2); }
// Lane of the first value of frame i's table pair in the `a` and `b` pair vectors.
constexpr int pair_lane(int w, int i) { return (i % 4 < 2 ? 0 : w) + 2 * (2 * (i / 4) + i % 2); }
// Pair lane, in two vectors holding taps t and t + 1 of frames 4h and 4h + 1
// (or 4h + 2 and 4h + 3), of tap t + next of slot s.
constexpr int tap_lane(int w, int s, int next) { return (s % 2 ? w / 2 : 0) + 2 * (s / 2) + next; }

// Interpolated kernel values, one lane per frame, of the taps at j - frac
// (first and second half of the frames), as frame_taps::value computes them.
template <int W, size_t... S, size_t... I>
__attribute__((always_inline)) inline void kernel_values(const float *table, const typename lanes<W>::d &d0,
                                                         const typename lanes<W>::d &d1,
                                                         const typename lanes<W>::f &scale,
                                                         typename lanes<W>::f &kv, std::index_sequence<S...>,
                                                         std::index_sequence<I...>) {
  typedef lanes<W> L;
  const typename L::f centre = typename L::f{} + (float)RESAMPLER_KERNEL_CENTRE;
  const typename L::f d = __builtin_convertvector(__builtin_shufflevector(d0, d1, I...), typename L::f);
  const typename L::f p = scale * d + centre;
  typename L::i at = __builtin_convertvector(p, typename L::i);
  const typename L::f w = p - __builtin_convertvector(at, typename L::f);
  // Through memory: the addresses are read back faster than lanes are extracted.
  __asm__("" : "+m"(at));
  const typename L::f ea = (typename L::f)typename L::u{load_pair(table + (uint32_t)at[slot_frame(false, S)])...};
  const typename L::f eb = (typename L::f)typename L::u{load_pair(table + (uint32_t)at[slot_frame(true, S)])...};
  const typename L::f lo = __builtin_shufflevector(ea, eb, pair_lane(W, I)...);
  const typename L::f hi = __builtin_shufflevector(ea, eb, (pair_lane(W, I) + 1)...);
  kv = lo + w * (hi - lo);
}

// Taps t and t + 1 of frames 4h + first of each half h.
template <int W>
__attribute__((always_inline)) inline void tap_pairs(const float *const *x, int first, int t, typename lanes<W>::u &v) {
  typedef uint64_t u64x2 __attribute__((vector_size(16)));
  u64x2 lo;
  std::memcpy(&lo, x[first] + 2 * t, sizeof lo);
  if constexpr (W == 4) {
    v = lo;
  } else {
    u64x2 hi;
    std::memcpy(&hi, x[4 + first] + 2 * t, sizeof hi);
    v = __builtin_shufflevector(lo, hi, 0, 1, 2, 3);
  }
}

// Frames f[0..n-1] (1 <= n <= W) with the operations of frame_taps::sum on
// each lane: tap t of every frame at once while all of them have a tap t,
// then the further taps of the longer frames with the shorter ones' lanes held.
// Kernel values come from table pairs {kernel[k0], kernel[k0 + 1]} and the
// input from the interleaved copy.
template <int W, size_t... S, size_t... I>
__attribute__((always_inline)) inline void sum_lanes(const kernel_view &k, const zvk_resampler *r,
                                                     const frame_taps *f, int n, float *out_l, float *out_r,
                                                     std::index_sequence<S...> slots, std::index_sequence<I...> all) {
  typedef lanes<W> L;
  typedef typename L::f F;
  const frame_taps *g[W];
  const float *x[W];
  int last[W];
  int common = RESAMPLER_BUFFER, most = 0;
  for (int i = 0; i < W; ++i) {
    g[i] = &f[i < n ? i : n - 1];
    x[i] = r->buf_lr + 2 * (g[i]->ip + g[i]->lo);
    last[i] = g[i]->count() - 1;
    if (last[i] + 1 < common) common = last[i] + 1;
    if (last[i] + 1 > most) most = last[i] + 1;
  }
  const typename L::d frac0 = {g[S]->frac...}, frac1 = {g[W / 2 + S]->frac...};
  const typename L::d hi0 = {(double)g[S]->hi...}, hi1 = {(double)g[W / 2 + S]->hi...};
  typename L::d j0 = {(double)g[S]->lo...}, j1 = {(double)g[W / 2 + S]->lo...};
  const typename L::i count_a = {(last[sum_frame(false, I)] + 1)...}, count_b = {(last[sum_frame(true, I)] + 1)...};
  const F scale = F{} + k.scale;
  F sa = {}, sb = {}, kv0, kv1;
  int t = 0;
  for (; t + 2 <= common; t += 2) {
    kernel_values<W>(k.kernel, j0 - frac0, j1 - frac1, scale, kv0, slots, all);
    j0 += 1.0;
    j1 += 1.0;
    kernel_values<W>(k.kernel, j0 - frac0, j1 - frac1, scale, kv1, slots, all);
    j0 += 1.0;
    j1 += 1.0;
    typename L::u pa, qa, pb, qb;
    tap_pairs<W>(x, 0, t, pa);
    tap_pairs<W>(x, 1, t, qa);
    tap_pairs<W>(x, 2, t, pb);
    tap_pairs<W>(x, 3, t, qb);
    const F xa0 = (F)__builtin_shufflevector(pa, qa, tap_lane(W, S, 0)...);
    const F xb0 = (F)__builtin_shufflevector(pb, qb, tap_lane(W, S, 0)...);
    const F xa1 = (F)__builtin_shufflevector(pa, qa, tap_lane(W, S, 1)...);
    const F xb1 = (F)__builtin_shufflevector(pb, qb, tap_lane(W, S, 1)...);
    sa += xa0 * __builtin_shufflevector(kv0, kv0, sum_frame(false, I)...);
    sb += xb0 * __builtin_shufflevector(kv0, kv0, sum_frame(true, I)...);
    sa += xa1 * __builtin_shufflevector(kv1, kv1, sum_frame(false, I)...);
    sb += xb1 * __builtin_shufflevector(kv1, kv1, sum_frame(true, I)...);
  }
  for (; t < most; ++t) {
    // Frames past their last tap repeat it and keep their sums.
    kernel_values<W>(k.kernel, (j0 < hi0 ? j0 : hi0) - frac0, (j1 < hi1 ? j1 : hi1) - frac1, scale, kv0, slots, all);
    j0 += 1.0;
    j1 += 1.0;
    const F xa = (F)typename L::u{load_pair(x[slot_frame(false, S)] + 2 * std::min(t, last[slot_frame(false, S)]))...};
    const F xb = (F)typename L::u{load_pair(x[slot_frame(true, S)] + 2 * std::min(t, last[slot_frame(true, S)]))...};
    const typename L::i at = typename L::i{} + t;
    sa = at < count_a ? sa + xa * __builtin_shufflevector(kv0, kv0, sum_frame(false, I)...) : sa;
    sb = at < count_b ? sb + xb * __builtin_shufflevector(kv0, kv0, sum_frame(true, I)...) : sb;
  }
  float sums[2][W];
  std::memcpy(sums[0], &sa, sizeof sa);
  std::memcpy(sums[1], &sb, sizeof sb);
  for (int i = 0; i < n; ++i) {
    out_l[i] = sums[i % 4 / 2][4 * (i / 4) + 2 * (i % 2)];
    out_r[i] = sums[i % 4 / 2][4 * (i / 4) + 2 * (i % 2) + 1];
  }
}

void sum_group(const kernel_view &k, const zvk_resampler *r, const frame_taps *f, int n, float *out_l,
               float *out_r) {
  sum_lanes<GROUP>(k, r, f, n, out_l, out_r, std::make_index_sequence<GROUP / 2>(),
                   std::make_index_sequence<GROUP>());
}
#else
void sum_group(const kernel_view &k, const zvk_resampler *r, const frame_taps *f, int n, float *out_l,
               float *out_r) {
  for (int i = 0; i < n; ++i) {
    float sl = 0.0f, sr = 0.0f;
    f[i].sum(k, r, f[i].lo, &sl, &sr);
    out_l[i] = sl;
    out_r[i] = sr;
  }
}
#endif

#if TANDOR_WIDE_PATH
TANDOR_WIDE_BEGIN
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
    const float p = k.scale * (float)((first + t) - frac) + (float)RESAMPLER_KERNEL_CENTRE;
    pos[t] = p;
    if (p >= 0.0f && p < TABLE_END) {
      const int k0 = (int)p;
      row[t] = k.kernel[k0] + (p - (float)k0) * (k.kernel[k0 + 1] - k.kernel[k0]);
    } else {
      row[t] = 0.0f;
    }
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

void sum_wide_group(const kernel_view &k, const zvk_resampler *r, const frame_taps *f, int n, float *out_l,
                    float *out_r) {
  sum_lanes<WIDE_GROUP>(k, r, f, n, out_l, out_r, std::make_index_sequence<WIDE_GROUP / 2>(),
                        std::make_index_sequence<WIDE_GROUP>());
}
TANDOR_WIDE_END
#else
bool sum_wide_rows(const kernel_view &, const zvk_resampler *, const frame_taps *, int, float *, float *) {
  return false;
}

void prefill_rows(const kernel_view &, const zvk_resampler *) {}

void sum_wide_group(const kernel_view &k, const zvk_resampler *r, const frame_taps *f, int n, float *out_l,
                    float *out_r) {
  sum_group(k, r, f, GROUP, out_l, out_r);
  sum_group(k, r, f + GROUP, n - GROUP, out_l + GROUP, out_r + GROUP);
}
#endif

}  // namespace

// The filter and its history fit in the buffers at all.
static bool filter_fits(double from_rate, double to_rate, int max_block) {
  if (!(from_rate > 0.0) || !(to_rate > 0.0)) return false;
  if (!std::isfinite(from_rate) || !std::isfinite(to_rate)) return false;
  if (is_pass_through(from_rate, to_rate)) return true;
  float cutoff;
  int32_t half_taps;
  filter_shape(from_rate / to_rate, &cutoff, &half_taps);
  // After a pull that ran out of input at most 2 * half_taps frames remain;
  // a whole block must still fit behind them.
  return 2 * half_taps + max_block <= RESAMPLER_BUFFER;
}

// Rows of kernel values (see zvk_resampler) where the wide path takes them:
// the read fraction repeats after `period` output frames (step * period an
// integer, period <= ROW_PERIOD_MAX), eight frames read fewer than WIDE_SPAN
// input frames apart and the rows take at most ROW_BYTES_MAX. Two slots per
// fraction keep two fractions out of each other's row even when one lands
// on the border of its slot. false only when an allocation fails.
static bool alloc_rows(zvk_resampler *r) {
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

bool resampler_rate_ok(double from_rate, double to_rate, int max_block) {
  return max_block > 0 && filter_fits(from_rate, to_rate, max_block);
}

bool resampler_init(zvk_resampler *r, double from_rate, double to_rate) {
  std::memset(r, 0, sizeof *r);
  if (!filter_fits(from_rate, to_rate, 1)) return false;
  r->step = from_rate / to_rate;
  if (is_pass_through(from_rate, to_rate)) {
    r->step = 1.0;
    return true;
  }
  filter_shape(r->step, &r->cutoff, &r->half_taps);
  r->kernel = (float *)std::malloc(RESAMPLER_KERNEL_SIZE * sizeof(float));
  if (!r->kernel) {
    std::memset(r, 0, sizeof *r);
    return false;
  }
  fill_kernel(r->kernel, r->cutoff);
  if (!alloc_rows(r)) {
    resampler_free(r);
    std::memset(r, 0, sizeof *r);
    return false;
  }
  const kernel_view kv = kernel_of(r);
  for (int i = 0; i < 2; ++i) {
    r->trim_lo[i] = last_frac_at_or_past(kv, 1 - r->half_taps + i, 0.0f);
    r->trim_hi[i] = last_frac_at_or_past(kv, r->half_taps - i, TABLE_END);
  }
  r->phase = r->half_taps;
  r->fill = r->half_taps;
  prefill_rows(kv, r);
  return true;
}

void resampler_free(zvk_resampler *r) {
  std::free(r->kernel);
  std::free(r->row_values);
  std::free(r->row_fracs);
  r->kernel = nullptr;
  r->row_values = nullptr;
  r->row_fracs = nullptr;
}

int resampler_push(zvk_resampler *r, const float *l, const float *r_, int n) {
  int room = RESAMPLER_BUFFER - r->fill;
  if (n > room) n = room;
  if (n <= 0) return 0;
  if (l) std::memcpy(r->buf_l + r->fill, l, (size_t)n * sizeof(float));
  else std::memset(r->buf_l + r->fill, 0, (size_t)n * sizeof(float));
  if (r_) std::memcpy(r->buf_r + r->fill, r_, (size_t)n * sizeof(float));
  else std::memset(r->buf_r + r->fill, 0, (size_t)n * sizeof(float));
  if (r->half_taps) {
    float *lr = r->buf_lr + 2 * r->fill;
    for (int i = 0; i < n; ++i) {
      lr[2 * i] = l ? l[i] : 0.0f;
      lr[2 * i + 1] = r_ ? r_[i] : 0.0f;
    }
  }
  r->fill += n;
  return n;
}

int resampler_pull(zvk_resampler *r, float *out_l, float *out_r, int max) {
  if (max <= 0) return 0;
  if (r->half_taps == 0) {
    int n = r->fill < max ? r->fill : max;
    if (n <= 0) return 0;
    std::memcpy(out_l, r->buf_l, (size_t)n * sizeof(float));
    std::memcpy(out_r, r->buf_r, (size_t)n * sizeof(float));
    drop_frames(r, n);
    return n;
  }
  if (!r->kernel) return 0;

  const kernel_view kv = kernel_of(r);
  const int32_t half = r->half_taps;
  const int group_width = wide_path_in_use ? WIDE_GROUP : GROUP;
  const bool rows = group_width == WIDE_GROUP && r->row_values;
  int produced = 0;
  while (produced < max) {
    frame_taps f[WIDE_GROUP];
    int n = 0;
    double phase = r->phase;
    bool stopped = false;  // out of input or room
    while (n < group_width) {
      if (produced + n >= max) {
        stopped = true;
        break;
      }
      double ipd = (double)(int)phase;  // floor: the read position is positive
      int ip = (int)ipd;
      if (ip + half >= r->fill) {
        stopped = true;
        break;
      }
      // Frames reading eight or more input frames apart take sum_wide_rows
      // twice the loads: a group of six or more within eight ends before.
      if (rows && n >= 6 && ip - f[0].ip >= 8 && f[n - 1].ip - f[0].ip < 8) break;
      f[n++].find(kv, r, ip, phase - ipd);
      phase += r->step;
    }
    if (n == 0) break;
    if (rows && sum_wide_rows(kv, r, f, n, out_l + produced, out_r + produced)) {
    } else if (n == 1) {
      float sl = 0.0f, sr = 0.0f;
      f[0].sum(kv, r, f[0].lo, &sl, &sr);
      out_l[produced] = sl;
      out_r[produced] = sr;
    } else if (n <= GROUP) {
      sum_group(kv, r, f, n, out_l + produced, out_r + produced);
    } else {
      sum_wide_group(kv, r, f, n, out_l + produced, out_r + produced);
    }
    produced += n;
    r->phase = phase;
    if (stopped) break;
  }

  int drop = (int)std::floor(r->phase) - half;
  if (drop > 0) {
    if (drop > r->fill) drop = r->fill;
    drop_frames(r, drop);
    r->phase -= drop;
  }
  return produced;
}

int resampler_latency(const zvk_resampler *in, const zvk_resampler *out, double sample_rate, double engine_rate,
                      int block) {
  if (in->half_taps == 0 && out->half_taps == 0) return block;
  double frames = (double)(out->half_taps + block) * sample_rate / engine_rate +
                  (double)in->half_taps + 2.0;
  return (int)std::ceil(frames);
}
