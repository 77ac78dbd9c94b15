#include "dsp/resampler.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "dsp/primitives.h"
#include "engine/engine.h"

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
    if (std::fabs(t) >= 1e-9) w *= std::sin(PI * t) / (PI * t);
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
    // At most one tap outside at each end (and half_taps > 2).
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

// Points g[0..width-1] at the frames f[0..n-1], repeating the last one, and
// returns the number of taps all of them have.
int group_frames(const frame_taps *f, int n, int width, const frame_taps **g) {
  int common = RESAMPLER_BUFFER;
  for (int i = 0; i < width; ++i) {
    g[i] = &f[i < n ? i : n - 1];
    if (g[i]->count() < common) common = g[i]->count();
  }
  return common;
}

// Continues each frame of a group alone over its taps past the common ones and
// stores it; sums[2 * i] and sums[2 * i + 1] hold frame i's left and right sums.
void finish_group(const kernel_view &k, const zvk_resampler *r, const frame_taps *f, int n, int common,
                  const float *sums, float *out_l, float *out_r) {
  for (int i = 0; i < n; ++i) {
    float sl = sums[2 * i], sr = sums[2 * i + 1];
    f[i].sum(k, r, f[i].lo + common, &sl, &sr);
    out_l[i] = sl;
    out_r[i] = sr;
  }
}

#if defined(__GNUC__) || defined(__clang__)
typedef float f32x4 __attribute__((vector_size(16)));
typedef double f64x2 __attribute__((vector_size(16)));
typedef int32_t i32x4 __attribute__((vector_size(16)));
typedef uint64_t u64x2 __attribute__((vector_size(16)));

inline uint64_t load_pair(const float *p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Frames f[0..n-1] (1 <= n <= GROUP) with the operations of frame_taps::sum
// on each lane: tap t of every frame at once while all of them have a tap t,
// then each frame's remaining taps alone. Kernel values come from table pairs
// {kernel[k0], kernel[k0 + 1]} and the input from the interleaved copy, one
// 64-bit load per tap and frame.
void sum_group(const kernel_view &k, const zvk_resampler *r, const frame_taps *f, int n, float *out_l,
               float *out_r) {
  const frame_taps *g[GROUP];
  const int common = group_frames(f, n, GROUP, g);
  const float *x[GROUP];
  for (int i = 0; i < GROUP; ++i) x[i] = r->buf_lr + 2 * (g[i]->ip + g[i]->lo);
  const f32x4 scale = f32x4{} + k.scale, centre = f32x4{} + (float)RESAMPLER_KERNEL_CENTRE;
  const f64x2 frac01 = {g[0]->frac, g[1]->frac}, frac23 = {g[2]->frac, g[3]->frac};
  f64x2 j01 = {(double)g[0]->lo, (double)g[1]->lo}, j23 = {(double)g[2]->lo, (double)g[3]->lo};
  f32x4 s01 = {}, s23 = {};  // {frame 0 left, frame 0 right, frame 1 left, frame 1 right}, frames 2 and 3
  for (int t = 0; t < common; ++t) {
    const f64x2 d01 = j01 - frac01, d23 = j23 - frac23;
    const f32x4 d = {(float)d01[0], (float)d01[1], (float)d23[0], (float)d23[1]};
    const f32x4 p = scale * d + centre;
    const i32x4 k0 = __builtin_convertvector(p, i32x4);
    const f32x4 w = p - __builtin_convertvector(k0, f32x4);
    const f32x4 e01 = (f32x4)u64x2{load_pair(k.kernel + (uint32_t)k0[0]), load_pair(k.kernel + (uint32_t)k0[1])};
    const f32x4 e23 = (f32x4)u64x2{load_pair(k.kernel + (uint32_t)k0[2]), load_pair(k.kernel + (uint32_t)k0[3])};
    const f32x4 lo = __builtin_shuffle(e01, e23, i32x4{0, 2, 4, 6});
    const f32x4 hi = __builtin_shuffle(e01, e23, i32x4{1, 3, 5, 7});
    const f32x4 kv = lo + w * (hi - lo);
    const f32x4 x01 = (f32x4)u64x2{load_pair(x[0] + 2 * t), load_pair(x[1] + 2 * t)};
    const f32x4 x23 = (f32x4)u64x2{load_pair(x[2] + 2 * t), load_pair(x[3] + 2 * t)};
    s01 += x01 * __builtin_shuffle(kv, i32x4{0, 0, 1, 1});
    s23 += x23 * __builtin_shuffle(kv, i32x4{2, 2, 3, 3});
    j01 += 1.0;
    j23 += 1.0;
  }
  const float sums[2 * GROUP] = {s01[0], s01[1], s01[2], s01[3], s23[0], s23[1], s23[2], s23[3]};
  finish_group(k, r, f, n, common, sums, out_l, out_r);
}
#else
void sum_group(const kernel_view &k, const zvk_resampler *r, const frame_taps *f, int n, float *out_l,
               float *out_r) {
  const float sums[2 * GROUP] = {};
  finish_group(k, r, f, n, 0, sums, out_l, out_r);
}
#endif

#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
typedef float f32x8 __attribute__((vector_size(32)));
typedef double f64x4 __attribute__((vector_size(32)));
typedef int32_t i32x8 __attribute__((vector_size(32)));
typedef uint64_t u64x4 __attribute__((vector_size(32)));

// sum_group on eight frames (1 <= n <= WIDE_GROUP) with 256-bit vectors. The
// kernel lanes are frames 0 to 7; the sums are {0, 1, 4, 5} and {2, 3, 6, 7},
// left and right of each, so that every shuffle stays within 128-bit halves.
__attribute__((target("avx2"))) void sum_wide_group(const kernel_view &k, const zvk_resampler *r,
                                                    const frame_taps *f, int n, float *out_l, float *out_r) {
  const frame_taps *g[WIDE_GROUP];
  const int common = group_frames(f, n, WIDE_GROUP, g);
  const float *x[WIDE_GROUP];
  for (int i = 0; i < WIDE_GROUP; ++i) x[i] = r->buf_lr + 2 * (g[i]->ip + g[i]->lo);
  const f32x8 scale = f32x8{} + k.scale, centre = f32x8{} + (float)RESAMPLER_KERNEL_CENTRE;
  const f64x4 frac0 = {g[0]->frac, g[1]->frac, g[2]->frac, g[3]->frac};
  const f64x4 frac1 = {g[4]->frac, g[5]->frac, g[6]->frac, g[7]->frac};
  f64x4 j0 = {(double)g[0]->lo, (double)g[1]->lo, (double)g[2]->lo, (double)g[3]->lo};
  f64x4 j1 = {(double)g[4]->lo, (double)g[5]->lo, (double)g[6]->lo, (double)g[7]->lo};
  f32x8 sa = {}, sb = {};
  for (int t = 0; t < common; ++t) {
    const f32x4 d0 = __builtin_convertvector(j0 - frac0, f32x4), d1 = __builtin_convertvector(j1 - frac1, f32x4);
    const f32x8 p = scale * __builtin_shufflevector(d0, d1, 0, 1, 2, 3, 4, 5, 6, 7) + centre;
    const i32x8 k0 = __builtin_convertvector(p, i32x8);
    const f32x8 w = p - __builtin_convertvector(k0, f32x8);
    const float *kt = k.kernel;
    i32x8 at = k0;
    __asm__("" : "+m"(at));
    const f32x8 ea = (f32x8)u64x4{load_pair(kt + (uint32_t)at[0]), load_pair(kt + (uint32_t)at[1]),
                                  load_pair(kt + (uint32_t)at[4]), load_pair(kt + (uint32_t)at[5])};
    const f32x8 eb = (f32x8)u64x4{load_pair(kt + (uint32_t)at[2]), load_pair(kt + (uint32_t)at[3]),
                                  load_pair(kt + (uint32_t)at[6]), load_pair(kt + (uint32_t)at[7])};
    const f32x8 lo = __builtin_shufflevector(ea, eb, 0, 2, 8, 10, 4, 6, 12, 14);
    const f32x8 hi = __builtin_shufflevector(ea, eb, 1, 3, 9, 11, 5, 7, 13, 15);
    const f32x8 kv = lo + w * (hi - lo);
    const f32x8 xa = (f32x8)u64x4{load_pair(x[0] + 2 * t), load_pair(x[1] + 2 * t), load_pair(x[4] + 2 * t),
                                  load_pair(x[5] + 2 * t)};
    const f32x8 xb = (f32x8)u64x4{load_pair(x[2] + 2 * t), load_pair(x[3] + 2 * t), load_pair(x[6] + 2 * t),
                                  load_pair(x[7] + 2 * t)};
    sa += xa * __builtin_shufflevector(kv, kv, 0, 0, 1, 1, 4, 4, 5, 5);
    sb += xb * __builtin_shufflevector(kv, kv, 2, 2, 3, 3, 6, 6, 7, 7);
    j0 += 1.0;
    j1 += 1.0;
  }
  const float sums[2 * WIDE_GROUP] = {sa[0], sa[1], sa[2], sa[3], sb[0], sb[1], sb[2], sb[3],
                                      sa[4], sa[5], sa[6], sa[7], sb[4], sb[5], sb[6], sb[7]};
  finish_group(k, r, f, n, common, sums, out_l, out_r);
}

int group_width() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? WIDE_GROUP : GROUP;
}
#else
void sum_wide_group(const kernel_view &k, const zvk_resampler *r, const frame_taps *f, int n, float *out_l,
                    float *out_r) {
  sum_group(k, r, f, GROUP, out_l, out_r);
  sum_group(k, r, f + GROUP, n - GROUP, out_l + GROUP, out_r + GROUP);
}

int group_width() { return GROUP; }
#endif

const int GROUP_WIDTH = group_width();

}  // namespace

bool resampler_rate_ok(double from_rate, double to_rate) {
  if (!(from_rate > 0.0) || !(to_rate > 0.0)) return false;
  if (!std::isfinite(from_rate) || !std::isfinite(to_rate)) return false;
  if (is_pass_through(from_rate, to_rate)) return true;
  float cutoff;
  int32_t half_taps;
  filter_shape(from_rate / to_rate, &cutoff, &half_taps);
  // After a pull that ran out of input at most 2 * half_taps frames remain;
  // a whole Engine block must still fit behind them.
  return 2 * half_taps + ENGINE_BLOCK <= RESAMPLER_BUFFER;
}

bool resampler_init(zvk_resampler *r, double from_rate, double to_rate) {
  std::memset(r, 0, sizeof *r);
  if (!resampler_rate_ok(from_rate, to_rate)) return false;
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
  const kernel_view kv = kernel_of(r);
  for (int i = 0; i < 2; ++i) {
    r->trim_lo[i] = last_frac_at_or_past(kv, 1 - r->half_taps + i, 0.0f);
    r->trim_hi[i] = last_frac_at_or_past(kv, r->half_taps - i, TABLE_END);
  }
  r->phase = r->half_taps;
  r->fill = r->half_taps;
  return true;
}

void resampler_free(zvk_resampler *r) {
  std::free(r->kernel);
  r->kernel = nullptr;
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
  int produced = 0;
  while (produced < max) {
    frame_taps f[WIDE_GROUP];
    int n = 0;
    double phase = r->phase;
    while (n < GROUP_WIDTH && produced + n < max) {
      double ipd = std::floor(phase);
      int ip = (int)ipd;
      if (ip + half >= r->fill) break;
      f[n++].find(kv, r, ip, phase - ipd);
      phase += r->step;
    }
    if (n == 0) break;
    if (n == 1) {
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
    if (n < GROUP_WIDTH) break;
  }

  int drop = (int)std::floor(r->phase) - half;
  if (drop > 0) {
    if (drop > r->fill) drop = r->fill;
    drop_frames(r, drop);
    r->phase -= drop;
  }
  return produced;
}

int resampler_latency(const zvk_resampler *in, const zvk_resampler *out, double sample_rate) {
  if (in->half_taps == 0 && out->half_taps == 0) return ENGINE_BLOCK;
  double frames = (double)(out->half_taps + ENGINE_BLOCK) * sample_rate / ENGINE_RATE +
                  (double)in->half_taps + 2.0;
  return (int)std::ceil(frames);
}
