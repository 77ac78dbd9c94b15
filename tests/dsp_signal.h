// Signal helpers for the stage tests: test signals, block runner, sine fit.
#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

namespace dsp_test {

constexpr float RATE = 44100.0f;

inline std::vector<float> sine(double freq, int n, double amp = 0.5, double phase = 0.0) {
  std::vector<float> v((size_t)n);
  for (int i = 0; i < n; ++i) v[(size_t)i] = (float)(amp * std::sin(2.0 * M_PI * freq * i / RATE + phase));
  return v;
}

// Uniform white noise in -amp..amp from a fixed linear congruential sequence.
inline std::vector<float> noise(int n, uint32_t seed, float amp = 0.5f) {
  std::vector<float> v((size_t)n);
  for (int i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    v[(size_t)i] = ((float)(seed >> 8) / 8388608.0f - 1.0f) * amp;
  }
  return v;
}

// Calls process(left, right, count) over the buffers in blocks of `block` frames.
template <class F>
void run_blocks(F process, std::vector<float> &left, std::vector<float> &right, int block = 128) {
  int n = (int)left.size();
  for (int i = 0; i < n; i += block) process(&left[(size_t)i], &right[(size_t)i], n - i < block ? n - i : block);
}

// Amplitude of the component at `freq` in x[from..], by a least-squares fit of
// a sine and a cosine weighted with a Blackman-Harris window: exact for a pure
// tone, and other components leak in about 92 dB down at most.
inline double tone_amplitude(const std::vector<float> &x, double freq, size_t from) {
  double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0;
  double len = (double)(x.size() - from);
  for (size_t i = from; i < x.size(); ++i) {
    double t = 2.0 * M_PI * (double)(i - from) / len;
    double wgt = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
    double w = 2.0 * M_PI * freq * (double)i / RATE;
    double s = std::sin(w), c = std::cos(w);
    ss += wgt * s * s;
    cc += wgt * c * c;
    sc += wgt * s * c;
    xs += wgt * x[i] * s;
    xc += wgt * x[i] * c;
  }
  double det = ss * cc - sc * sc;
  double a = (xs * cc - xc * sc) / det;
  double b = (xc * ss - xs * sc) / det;
  return std::sqrt(a * a + b * b);
}

inline double to_db(double gain) { return 20.0 * std::log10(gain); }

}  // namespace dsp_test
