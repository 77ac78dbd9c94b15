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
const int TAP_RUN = 256;  // kernel values interpolated per run of taps in pull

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

// The taps of one output frame, j = lo..hi around its read position. The table
// position grows with j, so the taps inside the table are one range: the edge
// taps outside it are trimmed once. Kernel values are interpolated for a run
// of taps before the sums, which keep ascending tap order.
struct frame_taps {
  double frac;
  int lo, hi;
  static float position(const kernel_view &k, int j, double frac) {
    return k.scale * (float)((double)j - frac) + (float)RESAMPLER_KERNEL_CENTRE;
  }
  void find(const kernel_view &k, int half, double f) {
    const float table_end = (float)(RESAMPLER_KERNEL_SIZE - 2);
    frac = f;
    lo = 1 - half;
    hi = half;
    while (lo <= hi && !(position(k, lo, frac) >= 0.0f)) ++lo;
    while (hi >= lo && !(position(k, hi, frac) < table_end)) --hi;
  }
  int count() const { return hi - lo + 1; }
  void fill(const kernel_view &k, int j0, int count, float *kv) const {
    for (int t = 0; t < count; ++t) {
      float p = position(k, j0 + t, frac);
      int k0 = (int)p;
      kv[t] = k.kernel[k0] + (p - (float)k0) * (k.kernel[k0 + 1] - k.kernel[k0]);
    }
  }
};

void drop_frames(zvk_resampler *r, int n) {
  int keep = r->fill - n;
  if (keep > 0) {
    std::memmove(r->buf_l, r->buf_l + n, (size_t)keep * sizeof(float));
    std::memmove(r->buf_r, r->buf_r + n, (size_t)keep * sizeof(float));
  }
  r->fill = keep > 0 ? keep : 0;
}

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

  const kernel_view kv_of{r->kernel, (float)RESAMPLER_KERNEL_PER_UNIT * r->cutoff};
  const int32_t half = r->half_taps;
  int produced = 0;
  while (produced < max) {
    double ipd = std::floor(r->phase);
    int ip = (int)ipd;
    if (ip + half >= r->fill) break;
    frame_taps a;
    a.find(kv_of, half, r->phase - ipd);
    // Two frames at a time where both fit one run: four independent sums.
    const double phase_b = r->phase + r->step;
    const double ipd_b = std::floor(phase_b);
    const int ip_b = (int)ipd_b;
    frame_taps b;
    if (produced + 1 < max && ip_b + half < r->fill && a.count() <= TAP_RUN &&
        (b.find(kv_of, half, phase_b - ipd_b), b.count() <= TAP_RUN)) {
      float kva[TAP_RUN], kvb[TAP_RUN];
      a.fill(kv_of, a.lo, a.count(), kva);
      b.fill(kv_of, b.lo, b.count(), kvb);
      const float *al = r->buf_l + ip + a.lo, *ar = r->buf_r + ip + a.lo;
      const float *bl = r->buf_l + ip_b + b.lo, *br = r->buf_r + ip_b + b.lo;
      const int na = a.count(), nb = b.count(), both = na < nb ? na : nb;
      float sal = 0.0f, sar = 0.0f, sbl = 0.0f, sbr = 0.0f;
      int t = 0;
      for (; t < both; ++t) {
        sal += al[t] * kva[t];
        sar += ar[t] * kva[t];
        sbl += bl[t] * kvb[t];
        sbr += br[t] * kvb[t];
      }
      for (int u = t; u < na; ++u) {
        sal += al[u] * kva[u];
        sar += ar[u] * kva[u];
      }
      for (int u = t; u < nb; ++u) {
        sbl += bl[u] * kvb[u];
        sbr += br[u] * kvb[u];
      }
      out_l[produced] = sal;
      out_r[produced] = sar;
      out_l[produced + 1] = sbl;
      out_r[produced + 1] = sbr;
      produced += 2;
      r->phase = phase_b + r->step;
      continue;
    }
    float sum_l = 0.0f, sum_r = 0.0f;
    const float *bl = r->buf_l + ip;
    const float *br = r->buf_r + ip;
    for (int j0 = a.lo; j0 <= a.hi; j0 += TAP_RUN) {
      const int count = a.hi - j0 + 1 < TAP_RUN ? a.hi - j0 + 1 : TAP_RUN;
      float kv[TAP_RUN];
      a.fill(kv_of, j0, count, kv);
      const float *xl = bl + j0, *xr = br + j0;
      for (int t = 0; t < count; ++t) {
        sum_l += xl[t] * kv[t];
        sum_r += xr[t] * kv[t];
      }
    }
    out_l[produced] = sum_l;
    out_r[produced] = sum_r;
    produced++;
    r->phase += r->step;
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
