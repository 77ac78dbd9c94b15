// Fixed test corpus and a byte hash for the output-pinning tests.
//
// The corpus is built from integer noise and a polynomial sine only (no libm
// calls), so every target produces the same samples. The hash is 64-bit
// FNV-1a over little-endian bytes, the same on every target.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace golden {

struct fnv1a {
  uint64_t h = 14695981039346656037ull;
  void byte(uint8_t b) {
    h ^= b;
    h *= 1099511628211ull;
  }
  void u16(uint16_t v) {
    byte((uint8_t)v);
    byte((uint8_t)(v >> 8));
  }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) byte((uint8_t)(v >> (8 * i)));
  }
  void u64(uint64_t v) {
    for (int i = 0; i < 8; ++i) byte((uint8_t)(v >> (8 * i)));
  }
  void i32(int32_t v) { u32((uint32_t)v); }
  void f32(float v) {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    u32(b);
  }
  void f64(double v) {
    uint64_t b;
    std::memcpy(&b, &v, 8);
    u64(b);
  }
  void text(const char *s, int n) {
    for (int i = 0; i < n; ++i) byte((uint8_t)s[i]);
    byte(0);
  }
};

const double TWO_PI = 6.283185307179586476925286766559;

// sin(x) for any x: reduction to [-pi, pi] and an odd Taylor polynomial
// (error below 1e-9, plenty for a test signal). Plain double arithmetic only.
inline double poly_sin(double x) {
  double k = (double)(long long)(x / TWO_PI);
  x -= k * TWO_PI;
  if (x > TWO_PI / 2) x -= TWO_PI;
  if (x < -TWO_PI / 2) x += TWO_PI;
  // sin(x) = x - x^3/3! + ... up to x^15 on [-pi, pi].
  double x2 = x * x, term = x, sum = x;
  for (int n = 1; n <= 8; ++n) {
    term *= -x2 / (double)((2 * n) * (2 * n + 1));
    sum += term;
  }
  return sum;
}

struct lcg {
  uint32_t s;
  // Uniform in [-1, 1).
  double next() {
    s = s * 1664525u + 1013904223u;
    return (double)(s >> 8) / 8388608.0 - 1.0;
  }
};

// Stereo corpus at `rate`, interleaved: drum-like beats over a bass line
// (2 s), white noise (1 s), an exponential sweep 20 Hz -> 20 kHz (1.5 s), a
// loud clipping burst (0.25 s) and silence after it (1.25 s).
inline std::vector<float> corpus(double rate) {
  const int beats = (int)(2.0 * rate), noise = (int)(1.0 * rate), sweep = (int)(1.5 * rate);
  const int burst = (int)(0.25 * rate), quiet = (int)(1.25 * rate);
  std::vector<float> v;
  v.reserve(2 * (size_t)(beats + noise + sweep + burst + quiet));
  auto put = [&v](double l, double r) {
    v.push_back((float)l);
    v.push_back((float)r);
  };
  lcg rng{0x1234567u}, rng2{0x7654321u};
  const int beat_len = (int)(0.5 * rate), hat_len = (int)(0.125 * rate);
  double kick_env = 0, hat_env = 0, kick_phase = 0, bass_phase = 0;
  for (int i = 0; i < beats; ++i) {
    if (i % beat_len == 0) kick_env = 1.0, kick_phase = 0;
    if (i % hat_len == 0) hat_env = 1.0;
    kick_env *= 1.0 - 20.0 / rate;
    hat_env *= 1.0 - 150.0 / rate;
    kick_phase += TWO_PI * (50.0 + 90.0 * kick_env * kick_env) / rate;
    bass_phase += TWO_PI * ((i / beat_len) % 2 ? 65.41 : 55.0) / rate;
    double n = rng.next();
    double kick = 0.55 * kick_env * poly_sin(kick_phase), bass = 0.35 * poly_sin(bass_phase);
    put(0.7 * (kick + 0.2 * hat_env * n + bass), 0.7 * (kick + 0.15 * hat_env * n + bass - 0.01 * n));
  }
  for (int i = 0; i < noise; ++i) put(0.5 * rng.next(), 0.4 * rng2.next());
  double f = 20.0, phase = 0.0;
  const double grow = 1.0 + 6.9077552789821 / (double)sweep;  // about 1000x over the sweep
  for (int i = 0; i < sweep; ++i) {
    phase += TWO_PI * f / rate;
    f *= grow;
    double s = poly_sin(phase);
    put(0.6 * s, -0.45 * s);
  }
  double tone = 0.0;
  for (int i = 0; i < burst; ++i) {
    tone += TWO_PI * 220.0 / rate;
    put(0.99 * poly_sin(tone) + 0.8 * rng.next(), 1.3 * rng2.next());
  }
  for (int i = 0; i < quiet; ++i) put(0.0, 0.0);
  return v;
}

// The corpus as interleaved 16-bit samples (clipped, rounded half up).
inline std::vector<int16_t> corpus16(double rate) {
  std::vector<float> f = corpus(rate);
  std::vector<int16_t> v(f.size());
  for (size_t i = 0; i < f.size(); ++i) {
    double y = (double)f[i] * 32767.0 + 0.5;
    y = y < -32768.0 ? -32768.0 : (y > 32767.0 ? 32767.0 : y);
    long long k = (long long)y;
    if ((double)k > y) --k;  // floor for negatives
    v[i] = (int16_t)k;
  }
  return v;
}

// Deterministic pseudo-random block sizes in [1, max] covering `total` frames.
inline std::vector<int> block_sizes(size_t total, int max, uint32_t seed) {
  std::vector<int> sizes;
  lcg rng{seed};
  for (size_t done = 0; done < total;) {
    int n = 1 + (int)((rng.next() + 1.0) * 0.5 * max);
    if (n > max) n = max;
    if (done + (size_t)n > total) n = (int)(total - done);
    sizes.push_back(n);
    done += (size_t)n;
  }
  return sizes;
}

// A hash as C++ source text, as the tests' tables write it.
inline std::string hex(uint64_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%016llxull", (unsigned long long)v);
  return buf;
}

}  // namespace golden
