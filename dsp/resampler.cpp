#include "dsp/resampler.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "dsp/primitives.h"
#include "dsp/resampler_taps.h"
#include "dsp/wide_path.h"

using namespace resampler_detail;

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
void sum_wide_group(const kernel_view &k, const zvk_resampler *r, const frame_taps *f, int n, float *out_l,
                    float *out_r) {
  sum_lanes<WIDE_GROUP>(k, r, f, n, out_l, out_r, std::make_index_sequence<WIDE_GROUP / 2>(),
                        std::make_index_sequence<WIDE_GROUP>());
}
TANDOR_WIDE_END
#else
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
