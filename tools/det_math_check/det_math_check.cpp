// Largest error in ulp of the det_* functions and of the C library's, over
// every float of a range (or every stride-th float, or random doubles), against
// the x87 long double functions (64-bit mantissa, far below 0.001 float ulp).
//   tandor-det-math-check [expf|log10f|tanhf|powf|exp|log10|sin|cos|tan|pow10|constants]...
// Prints one line per function and range: largest ulp of ours and of libm's,
// the inputs where they occur, and how many results of ours are not the
// reference rounded to nearest.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "dsp/det_math.h"

namespace {

float float_of(uint32_t b) {
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}
uint32_t bits_of(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// Size of one float ulp at the reference value.
long double ulp_float(long double ref) {
  long double a = fabsl(ref);
  if (a < 1.1754943508222875e-38L) return 1.401298464324817e-45L;
  int e;
  frexpl(a, &e);
  return ldexpl(1.0L, e - 24);
}
long double ulp_double(long double ref) {
  long double a = fabsl(ref);
  if (a < 2.2250738585072014e-308L) return 4.9406564584124654e-324L;
  int e;
  frexpl(a, &e);
  return ldexpl(1.0L, e - 53);
}

struct tally {
  double worst = 0, worst_lib = 0;
  double at = 0, at_lib = 0;
  uint64_t count = 0, misrounded = 0, lib_misrounded = 0;
  void add(double x, long double ref, long double ours, long double lib, long double ulp, bool rounded_ok,
           bool lib_ok) {
    ++count;
    misrounded += !rounded_ok;
    lib_misrounded += !lib_ok;
    // Past the largest finite result both round to infinity: no ulp to count.
    if (std::isinf((double)ours) && std::isinf((double)lib) && rounded_ok && lib_ok) return;
    double e = (double)(fabsl(ours - ref) / ulp), el = (double)(fabsl(lib - ref) / ulp);
    if (!(e <= worst)) worst = e, at = x;
    if (!(el <= worst_lib)) worst_lib = el, at_lib = x;
  }
  void print(const char *name, const char *range) const {
    std::printf("%-8s %-22s %12" PRIu64 " inputs  ours %.8f ulp (at %.9g, %" PRIu64
                " not nearest)  libm %.8f ulp (at %.9g, %" PRIu64 " not nearest)\n",
                name, range, count, worst, at, misrounded, worst_lib, at_lib, lib_misrounded);
    std::fflush(stdout);
  }
};

template <class Ours, class Lib, class Ref>
void floats(const char *name, const char *range, float lo, float hi, uint32_t stride, Ours ours, Lib lib, Ref ref) {
  tally t;
  // Walk the non-negative and the negative floats of [lo, hi] in bit order.
  auto walk = [&](uint32_t from, uint32_t to) {
    for (uint64_t b = from; b <= to; b += stride) {
      const float x = float_of((uint32_t)b);
      const long double r = ref(x);
      const float o = ours(x), l = lib(x);
      const float rn = (float)r;  // nearest of the 64-bit reference
      t.add(x, r, o, l, ulp_float(r), bits_of(o) == bits_of(rn), bits_of(l) == bits_of(rn));
    }
  };
  if (hi >= 0.0f) walk(lo > 0.0f ? bits_of(lo) : 0u, bits_of(hi));
  if (lo < 0.0f) walk(hi < 0.0f ? bits_of(hi) : 0x80000001u, bits_of(lo));
  t.print(name, range);
}

template <class Ours, class Lib, class Ref>
void doubles(const char *name, const char *range, double lo, double hi, bool log_scale, int n, Ours ours, Lib lib,
             Ref ref) {
  tally t;
  std::mt19937_64 rng(12345);
  for (int i = 0; i < n; ++i) {
    double u = (double)(rng() >> 11) * 0x1p-53;
    double x = log_scale ? std::exp(std::log(lo) + u * (std::log(hi) - std::log(lo))) : lo + u * (hi - lo);
    const long double r = ref(x);
    const double o = ours(x), l = lib(x);
    const double rn = (double)r;
    t.add(x, r, o, l, ulp_double(r), o == rn, l == rn);
  }
  t.print(name, range);
}

void constants() {
  // The split constants against long double: each pair sums to the value.
  std::printf("ln2       %.3Le\n", (long double)det::LN2_HI + det::LN2_LO - logl(2.0L));
  std::printf("log10(2)  %.3Le\n", (long double)det::LOG10_2_HI + det::LOG10_2_LO - log10l(2.0L));
  std::printf("1/ln(10)  %.3Le\n", (long double)det::INV_LN10_HI + det::INV_LN10_LO - 1.0L / logl(10.0L));
  std::printf("pi/2      %.3Le\n", (long double)det::PIO2_1 + det::PIO2_2 + det::PIO2_3 - 2.0L * atanl(1.0L));
}

}  // namespace

int main(int argc, char **argv) {
  for (int a = 1; a < argc; ++a) {
    const std::string what = argv[a];
    if (what == "constants") constants();
    if (what == "expf")
      floats("expf", "[-104, 89]", -104.0f, 89.0f, 1, det_expf, [](float x) { return expf(x); },
             [](float x) { return expl(x); });
    if (what == "log10f")
      floats("log10f", "(0, inf)", 1.4e-45f, 3.4028235e38f, 1, det_log10f, [](float x) { return log10f(x); },
             [](float x) { return log10l(x); });
    if (what == "tanhf")
      floats("tanhf", "[-20, 20]", -20.0f, 20.0f, 1, det_tanhf, [](float x) { return tanhf(x); },
             [](float x) { return tanhl(x); });
    if (what == "powf") {
      const struct {
        float base, lo, hi;
        uint32_t stride;
        const char *range;
      } cases[] = {{10.0f, -5.0f, 5.0f, 1, "10^[-5, 5]"},     {1000.0f, 0.0f, 1.0f, 1, "1000^[0, 1]"},
                   {500.0f, 0.0f, 1.0f, 7, "500^[0, 1] /7"},  {400.0f, 0.0f, 1.0f, 7, "400^[0, 1] /7"},
                   {20.0f, 0.0f, 1.0f, 7, "20^[0, 1] /7"},    {4.0f, -1.0f, 1.0f, 7, "4^[-1, 1] /7"}};
      for (const auto &c : cases) {
        const float b = c.base;
        floats("powf", c.range, c.lo, c.hi, c.stride, [b](float e) { return det_powf(b, e); },
               [b](float e) { return powf(b, e); }, [b](float e) { return powl(b, e); });
      }
    }
    if (what == "exp")
      doubles("exp", "[-708, 709]", -708.0, 709.0, false, 100000000, det_exp, [](double x) { return std::exp(x); },
              [](double x) { return expl(x); });
    if (what == "exp_small")
      doubles("exp", "-[1e-9, 5] (coefs)", 1e-9, 5.0, true, 100000000, [](double x) { return det_exp(-x); },
              [](double x) { return std::exp(-x); }, [](double x) { return expl(-(long double)x); });
    if (what == "sin")
      doubles("sin", "[0, 64 pi]", 0.0, 201.06192982974676, false, 100000000, det_sin,
              [](double x) { return std::sin(x); }, [](double x) { return sinl(x); });
    if (what == "cos")
      doubles("cos", "[0, 64 pi]", 0.0, 201.06192982974676, false, 100000000, det_cos,
              [](double x) { return std::cos(x); }, [](double x) { return cosl(x); });
    if (what == "tan")
      doubles("tan", "(0, 0.45 pi]", 1e-9, 1.413716694115407, false, 100000000, det_tan,
              [](double x) { return std::tan(x); }, [](double x) { return tanl(x); });
    if (what == "pow10")
      doubles("pow10", "[-5, 5]", -5.0, 5.0, false, 100000000, det_pow10,
              [](double x) { return std::pow(10.0, x); }, [](double x) { return powl(10.0L, x); });
    if (what == "log10")
      doubles("log10", "[1e-300, 1e300]", 1e-300, 1e300, true, 100000000, det_log10,
              [](double x) { return std::log10(x); }, [](double x) { return log10l(x); });
  }
  return 0;
}
