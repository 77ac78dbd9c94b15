// What the cost figures are measured on, written once for the benchmarks, the
// VST2 timing host and the per-stage instruction counts: the worst-case
// settings and the signals (stereo floats at 44.1 kHz; the same samples every
// time).
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tools/cli/demo_signal.h"

// Key/value pairs, then nullptr: every stage on, BRICK filters, the isolator,
// the RMS compressor with clip, thresholds low enough that every detector works.
inline const char *const bench_worst_case[] = {
    "bm_on", "on", "ts_on", "on", "ts_att", "0.9", "ts_sus", "0.2", "ts_pump", "0.5",
    "gt_thr", "0.2", "eq_mode", "ISOLATOR", "eq_low", "0.7",
    "lp_cut", "0.8", "lp_res", "0.5", "lp_curve", "BRICK",
    "hp_cut", "0.1", "hp_res", "0.5", "hp_curve", "BRICK",
    "cp_on", "on", "cp_rms", "on", "cp_thr", "0.5", "cp_ratio", "0.5", "cp_clip", "on",
    "mx_thr", "0.5", nullptr};

namespace bench_signals {

inline std::vector<float> white(int n, uint32_t seed, float amp) {
  std::vector<float> v((size_t)n);
  for (int i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    v[(size_t)i] = ((float)(seed >> 8) / 8388608.0f - 1.0f) * amp;
  }
  return v;
}

// The timing host's own: a 110 Hz sine with some noise, the right a bit quieter.
inline void own(int n, std::vector<float> &l, std::vector<float> &r) {
  const std::vector<float> noise = white(n, 12345, 0.1f);
  l.resize((size_t)n);
  r.resize((size_t)n);
  for (int i = 0; i < n; ++i) {
    l[(size_t)i] = (float)(0.4 * std::sin(2.0 * M_PI * 110.0 * i / 44100.0)) + noise[(size_t)i];
    r[(size_t)i] = 0.9f * l[(size_t)i];
  }
}

// Uniform white noise peaking at -6 dBFS, different on each side.
inline void white_6db(int n, std::vector<float> &l, std::vector<float> &r) {
  l = white(n, 1, 0.5f);
  r = white(n, 2, 0.5f);
}

// White noise through a 1/f filter (three first-order sections), scaled to
// peak near -6 dBFS.
inline std::vector<float> pink_side(int n, uint32_t seed) {
  const std::vector<float> w = white(n, seed, 1.0f);
  std::vector<float> v((size_t)n);
  double b0 = 0, b1 = 0, b2 = 0, peak = 1e-9;
  for (int i = 0; i < n; ++i) {
    const double x = w[(size_t)i];
    b0 = 0.99765 * b0 + x * 0.0990460;
    b1 = 0.96300 * b1 + x * 0.2965164;
    b2 = 0.57000 * b2 + x * 1.0526913;
    const double y = b0 + b1 + b2 + x * 0.1848;
    v[(size_t)i] = (float)y;
    peak = std::fabs(y) > peak ? std::fabs(y) : peak;
  }
  for (float &x : v) x = (float)(x * 0.5 / peak);
  return v;
}
inline void pink(int n, std::vector<float> &l, std::vector<float> &r) {
  l = pink_side(n, 3);
  r = pink_side(n, 4);
}

// A full-scale 100 Hz square wave on both sides.
inline void square(int n, std::vector<float> &l, std::vector<float> &r) {
  l.resize((size_t)n);
  for (int i = 0; i < n; ++i) l[(size_t)i] = (i / 220) % 2 ? -1.0f : 1.0f;
  r = l;
}

inline void silence(int n, std::vector<float> &l, std::vector<float> &r) {
  l.assign((size_t)n, 0.0f);
  r.assign((size_t)n, 0.0f);
}

// The render tool's demo, repeated to length.
inline void demo(int n, std::vector<float> &l, std::vector<float> &r) {
  int frames = 0;
  const std::vector<float> d = demo_signal(&frames);
  l.resize((size_t)n);
  r.resize((size_t)n);
  for (int i = 0; i < n; ++i) {
    l[(size_t)i] = d[2 * (size_t)(i % frames)];
    r[(size_t)i] = d[2 * (size_t)(i % frames) + 1];
  }
}

struct row {
  const char *name, *text;
  void (*make)(int frames, std::vector<float> &l, std::vector<float> &r);
};
inline const row rows[] = {
    {"own", "110 Hz sine + noise (the timing host's own)", own},
    {"white", "white noise, -6 dBFS", white_6db},
    {"pink", "pink noise, -6 dBFS peak", pink},
    {"square", "full-scale 100 Hz square", square},
    {"silence", "digital silence", silence},
    {"demo", "the render tool's demo", demo},
};
constexpr int COUNT = (int)(sizeof rows / sizeof rows[0]);

inline int find(const char *name) {
  for (int i = 0; i < COUNT; ++i)
    if (std::strcmp(rows[i].name, name) == 0) return i;
  return -1;
}

}  // namespace bench_signals
