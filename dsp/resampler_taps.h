// Inner pieces of the sample-rate converter shared by its two files: the
// kernel table as the taps see it, the taps of one output frame, the group
// sizes, and the stored kernel rows of the wide path (dsp/resampler_rows.cpp).
// Not for use outside dsp/resampler*.cpp.
#pragma once
#include <cstddef>
#include <cstdint>

#include "dsp/resampler.h"

namespace resampler_detail {

struct kernel_view {
  const float *kernel;
  float scale;  // table entries per input frame
};

inline kernel_view kernel_of(const zvk_resampler *r) {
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
  float value(const kernel_view &k, int j) const { return at(k, position(k, j, frac)); }
  // Table value at position p (inside the table), linearly interpolated.
  static float at(const kernel_view &k, float p) {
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

// Output frames converted together, one per vector lane: four everywhere,
// eight on x86-64 processors with AVX2.
const int GROUP = 4;
const int WIDE_GROUP = 8;
const int WIDE_SPAN = 32;  // the wide path's frames read fewer than this many input frames apart
const int ROW_PERIOD_MAX = 512;
const size_t ROW_BYTES_MAX = 1 << 19;
const int ROW_LEN_MAX = 256;

// Rows of kernel values (see zvk_resampler) where the wide path takes them:
// allocated (false only when an allocation fails), then made for the
// fractions a running conversion reads. [main-thread]
bool alloc_rows(zvk_resampler *r);
void prefill_rows(const kernel_view &k, const zvk_resampler *r);

// Frames f[0..n-1] (1 <= n <= WIDE_GROUP) summed from the stored rows, the
// plain sums' bits; false (nothing written) where the rows cannot serve
// them. [audio-thread]
bool sum_wide_rows(const kernel_view &k, const zvk_resampler *r, const frame_taps *f, int n, float *out_l,
                   float *out_r);

}  // namespace resampler_detail
