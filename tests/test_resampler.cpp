// VST3 rate converter: filter shapes and latency per host rate, pass-through,
// buffer bounds, and the whole host -> Engine -> host chain measured on signals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "engine/engine.h"
#include "dsp/resampler.h"
#include "wide_path_param.h"

namespace {

const double PI = 3.14159265358979323846;

struct resampler_holder {
  std::unique_ptr<zvk_resampler> r{new zvk_resampler};
  ~resampler_holder() { resampler_free(r.get()); }
  zvk_resampler *operator->() { return r.get(); }
  zvk_resampler *get() { return r.get(); }
};

// The processor's conversion chain around an Engine that passes its 16-bit
// block through unchanged: input chunks of at most 4096 frames are pushed
// through `in`, gathered into 128-frame int16 blocks, converted back through
// `out` into a FIFO that starts with `latency` silent frames.
struct conversion_chain {
  resampler_holder in, out;
  double rate = 0;
  int latency = 0;
  std::vector<float> fifo_l, fifo_r;
  int fifo_fill = 0;
  float gather_l[ENGINE_BLOCK], gather_r[ENGINE_BLOCK];
  int gather_fill = 0;
  long frames_taken = 0;
  long underrun_frames = 0;  // output frames the FIFO could not supply
  long dropped_frames = 0;   // Engine frames the output converter had no room for
  bool stalled = false;      // input left but neither push nor pull moved

  bool init(double sample_rate) {
    rate = sample_rate;
    if (!resampler_init(out.get(), ENGINE_RATE, sample_rate)) return false;
    if (!resampler_init(in.get(), sample_rate, ENGINE_RATE)) return false;
    latency = resampler_latency(in.get(), out.get(), sample_rate, ENGINE_RATE, ENGINE_BLOCK);
    fifo_l.assign((size_t)latency + 9216, 0.0f);
    fifo_r.assign((size_t)latency + 9216, 0.0f);
    fifo_fill = latency;
    return true;
  }

  static int16_t to_int16(float x) {
    float s = 32768.0f * x;
    if (s >= 32767.0f) return 32767;
    if (s <= -32768.0f) return -32768;
    return (int16_t)lrintf(s);
  }

  void engine_block() {
    float l[ENGINE_BLOCK], r[ENGINE_BLOCK];
    for (int i = 0; i < ENGINE_BLOCK; ++i) {
      l[i] = to_int16(gather_l[i]) * (1.0f / 32768.0f);
      r[i] = to_int16(gather_r[i]) * (1.0f / 32768.0f);
    }
    int taken = resampler_push(out.get(), l, r, ENGINE_BLOCK);
    dropped_frames += ENGINE_BLOCK - taken;
    int cap = (int)fifo_l.size();
    fifo_fill += resampler_pull(out.get(), &fifo_l[(size_t)fifo_fill], &fifo_r[(size_t)fifo_fill], cap - fifo_fill);
  }

  void chunk(const float *l, const float *r, float *out_l, float *out_r, int n) {
    int pos = 0;
    for (;;) {
      int pushed = resampler_push(in.get(), l ? l + pos : nullptr, r ? r + pos : nullptr, n - pos);
      pos += pushed;
      int pulled_total = 0;
      for (;;) {
        int got = resampler_pull(in.get(), gather_l + gather_fill, gather_r + gather_fill, ENGINE_BLOCK - gather_fill);
        gather_fill += got;
        pulled_total += got;
        if (gather_fill < ENGINE_BLOCK) break;
        engine_block();
        gather_fill = 0;
      }
      if (pos >= n) break;
      if (pushed == 0 && pulled_total == 0) {
        stalled = true;
        break;
      }
    }
    int take = fifo_fill < n ? fifo_fill : n;
    std::memcpy(out_l, fifo_l.data(), (size_t)take * sizeof(float));
    std::memcpy(out_r, fifo_r.data(), (size_t)take * sizeof(float));
    std::fill(out_l + take, out_l + n, 0.0f);
    std::fill(out_r + take, out_r + n, 0.0f);
    std::memmove(fifo_l.data(), fifo_l.data() + take, (size_t)(fifo_fill - take) * sizeof(float));
    std::memmove(fifo_r.data(), fifo_r.data() + take, (size_t)(fifo_fill - take) * sizeof(float));
    fifo_fill -= take;
    underrun_frames += n - take;
    frames_taken += n;
  }

  // One host block, cut into chunks of at most 4096 frames.
  void process(const float *l, const float *r, float *out_l, float *out_r, int n) {
    for (int start = 0; start < n; start += 4096) {
      int len = n - start < 4096 ? n - start : 4096;
      chunk(l + start, r + start, out_l + start, out_r + start, len);
    }
  }

  // Runs a whole signal through in host blocks of `block` frames.
  void run(const std::vector<float> &l, const std::vector<float> &r, std::vector<float> &out_l,
           std::vector<float> &out_r, int block) {
    out_l.assign(l.size(), 0.0f);
    out_r.assign(r.size(), 0.0f);
    for (size_t s = 0; s < l.size(); s += (size_t)block) {
      int n = (int)std::min(l.size() - s, (size_t)block);
      process(&l[s], &r[s], &out_l[s], &out_r[s], n);
    }
  }
};

std::vector<float> sine(double freq, double rate, double amp, size_t frames) {
  std::vector<float> v(frames);
  for (size_t i = 0; i < frames; ++i) v[i] = (float)(amp * std::sin(2.0 * PI * freq * (double)i / rate));
  return v;
}

double rms(const std::vector<float> &v, size_t from, size_t to) {
  double s = 0.0;
  for (size_t i = from; i < to; ++i) s += (double)v[i] * v[i];
  return std::sqrt(s / (double)(to - from));
}

struct rate_row {
  double rate;
  int in_half_taps;
  float in_cutoff;
  int out_half_taps;
  float out_cutoff;
  int latency;
};

TEST(resampler, filter_shape_and_latency_per_host_rate) {
  const rate_row rows[] = {
      {22050, 17, 0.95f, 34, 0.475f, 100},     {44100, 0, 0.0f, 0, 0.0f, 128},
      {48000, 19, 0.8728f, 17, 0.95f, 179},    {88200, 34, 0.475f, 17, 0.95f, 326},
      {96000, 37, 0.4364f, 17, 0.95f, 355},    {192000, 74, 0.2182f, 17, 0.95f, 708},
      {44100.0000005, 0, 0.0f, 0, 0.0f, 128},  {44099.9999995, 0, 0.0f, 0, 0.0f, 128},
  };
  for (const rate_row &row : rows) {
    SCOPED_TRACE(row.rate);
    resampler_holder in, out;
    ASSERT_TRUE(resampler_init(in.get(), row.rate, ENGINE_RATE));
    ASSERT_TRUE(resampler_init(out.get(), ENGINE_RATE, row.rate));
    EXPECT_EQ(in->half_taps, row.in_half_taps);
    EXPECT_NEAR(in->cutoff, row.in_cutoff, 1e-4);
    EXPECT_EQ(out->half_taps, row.out_half_taps);
    EXPECT_NEAR(out->cutoff, row.out_cutoff, 1e-4);
    EXPECT_EQ(resampler_latency(in.get(), out.get(), row.rate, ENGINE_RATE, ENGINE_BLOCK), row.latency);
    // History of half_taps silent frames, read position at its end.
    EXPECT_EQ(in->fill, in->half_taps);
    EXPECT_EQ(in->phase, (double)in->half_taps);
    EXPECT_EQ(in->kernel == nullptr, row.in_half_taps == 0);
    EXPECT_EQ(out->kernel == nullptr, row.out_half_taps == 0);
    EXPECT_DOUBLE_EQ(in->step, row.in_half_taps ? row.rate / ENGINE_RATE : 1.0);
  }
}

TEST(resampler, kernel_is_windowed_sinc_scaled_by_cutoff) {
  resampler_holder r;
  ASSERT_TRUE(resampler_init(r.get(), 88200, ENGINE_RATE));
  const float *k = r->kernel;
  EXPECT_FLOAT_EQ(k[RESAMPLER_KERNEL_CENTRE], r->cutoff);  // sinc(0) * window(0)
  EXPECT_NEAR(k[RESAMPLER_KERNEL_CENTRE + 512], 0.0f, 1e-7f);  // zero crossing at t = 1
  EXPECT_EQ(k[0], 0.0f);
  EXPECT_EQ(k[16384], 0.0f);
  EXPECT_EQ(k[16385], 0.0f);
  for (int i = 1; i <= 8192; ++i) ASSERT_EQ(k[RESAMPLER_KERNEL_CENTRE - i], k[RESAMPLER_KERNEL_CENTRE + i]) << i;
  // Against the library's Bessel function, between table entries too.
  for (int i : {8192 + 100, 8192 + 1000, 8192 + 4352, 8192 + 7000, 8192 + 8191, 300}) {
    double t = (double)i / 512.0 - 16.0;
    double w = std::cyl_bessel_i(0.0, 8.0 * std::sqrt(1.0 - t * t / 256.0)) / std::cyl_bessel_i(0.0, 8.0);
    EXPECT_NEAR(k[i], w * std::sin(PI * t) / (PI * t) * r->cutoff, 1e-7) << i;
  }
}

TEST(resampler, pass_through_copies_frames_unchanged) {
  resampler_holder r;
  ASSERT_TRUE(resampler_init(r.get(), 44100, 44100));
  EXPECT_EQ(r->half_taps, 0);
  EXPECT_EQ(r->fill, 0);
  std::vector<float> l(1000), rr(1000);
  for (int i = 0; i < 1000; ++i) {
    l[i] = std::sin(i * 0.37f) * 1.5f;
    rr[i] = (float)i * 1e-3f - 0.4f;
  }
  EXPECT_EQ(resampler_push(r.get(), l.data(), rr.data(), 1000), 1000);
  std::vector<float> ol(1000, -9.0f), orr(1000, -9.0f);
  EXPECT_EQ(resampler_pull(r.get(), ol.data(), orr.data(), 300), 300);
  EXPECT_EQ(resampler_pull(r.get(), ol.data() + 300, orr.data() + 300, 5000), 700);
  EXPECT_EQ(resampler_pull(r.get(), ol.data(), orr.data(), 10), 0);
  EXPECT_EQ(r->fill, 0);
  EXPECT_EQ(std::memcmp(ol.data() + 300, l.data() + 300, 700 * sizeof(float)), 0);
  EXPECT_EQ(std::memcmp(orr.data() + 300, rr.data() + 300, 700 * sizeof(float)), 0);
}

TEST(resampler, push_takes_only_free_space_and_null_channels_are_silence) {
  for (double rate : {44100.0, 48000.0, 22050.0}) {
    SCOPED_TRACE(rate);
    resampler_holder r;
    ASSERT_TRUE(resampler_init(r.get(), rate, ENGINE_RATE));
    int start = r->fill;
    std::vector<float> ones(10000, 1.0f);
    EXPECT_EQ(resampler_push(r.get(), ones.data(), nullptr, 10000), RESAMPLER_BUFFER - start);
    EXPECT_EQ(r->fill, RESAMPLER_BUFFER);
    EXPECT_EQ(resampler_push(r.get(), ones.data(), ones.data(), 5), 0);
    EXPECT_EQ(resampler_push(r.get(), ones.data(), ones.data(), -3), 0);
    EXPECT_EQ(r->buf_l[RESAMPLER_BUFFER - 1], 1.0f);
    EXPECT_EQ(r->buf_r[RESAMPLER_BUFFER - 1], 0.0f);
  }
}

TEST(resampler, pull_writes_at_most_max_and_stops_when_input_is_short) {
  for (double from : {48000.0, 44100.0, 22050.0, 192000.0}) {
    SCOPED_TRACE(from);
    resampler_holder r;
    ASSERT_TRUE(resampler_init(r.get(), from, ENGINE_RATE));
    std::vector<float> in(3000, 0.25f);
    ASSERT_EQ(resampler_push(r.get(), in.data(), in.data(), 3000), 3000);
    const float guard = 12345.0f;
    std::vector<float> ol(8000, guard), orr(8000, guard);
    EXPECT_EQ(resampler_pull(r.get(), ol.data(), orr.data(), 0), 0);
    EXPECT_EQ(resampler_pull(r.get(), ol.data(), orr.data(), 7), 7);
    EXPECT_EQ(ol[7], guard);
    int more = resampler_pull(r.get(), ol.data() + 7, orr.data() + 7, 7000);
    int total = 7 + more;
    // All input up to half_taps before the end is used, no more.
    double consumed = total * r->step;
    EXPECT_LE(consumed, 3000.0 + r->step);
    EXPECT_GT(consumed, 3000.0 - r->half_taps - r->step - 1.0);
    EXPECT_EQ(ol[(size_t)total], guard);
    EXPECT_EQ(orr[(size_t)total], guard);
    EXPECT_EQ(resampler_pull(r.get(), ol.data(), orr.data(), 100), 0);
    EXPECT_LE(r->fill, RESAMPLER_BUFFER);
    EXPECT_GE(r->phase, (double)r->half_taps);
    EXPECT_LT(r->phase, (double)r->half_taps + 1.0);
  }
}

// Taps reach the kernel table only below its last entry: an isolated infinite
// input sample gives infinite outputs where the kernel is non-zero and finite
// ones elsewhere, never the NaN of infinity times a zero table entry.
TEST(resampler, taps_stay_inside_the_kernel_table) {
  for (double from : {48000.0, 44100.0 * 44100.0 / 48000.0, 96000.0}) {
    SCOPED_TRACE(from);
    resampler_holder r;
    ASSERT_TRUE(resampler_init(r.get(), from, ENGINE_RATE));
    const int spacing = 2 * r->half_taps + 8;
    std::vector<float> in(RESAMPLER_BUFFER / 2, 0.0f), ol(RESAMPLER_BUFFER), orr(RESAMPLER_BUFFER);
    long nan_outputs = 0, infinite_outputs = 0, at = 0;
    for (int round = 0; round < 40; ++round) {
      for (float &x : in) x = at++ % spacing == 0 ? INFINITY : 0.25f;
      ASSERT_EQ(resampler_push(r.get(), in.data(), in.data(), (int)in.size()), (int)in.size());
      int n = resampler_pull(r.get(), ol.data(), orr.data(), RESAMPLER_BUFFER);
      for (int i = 0; i < n; ++i) {
        nan_outputs += std::isnan(ol[(size_t)i]);
        infinite_outputs += std::isinf(ol[(size_t)i]);
      }
    }
    EXPECT_GT(infinite_outputs, 0);
    EXPECT_EQ(nan_outputs, 0);
  }
}

// Host rate -> Engine -> host rate at the rates of the latency table and odd
// host block sizes: the output is the input delayed by exactly the reported
// latency, with the level kept and no gap once the FIFO has started.
TEST(resampler, chain_delays_a_sine_by_the_reported_latency) {
  struct chain_case {
    double rate;
    int block;
  };
  const chain_case cases[] = {{48000, 512},  {48000, 1},      {48000, 5000}, {22050, 7},  {88200, 4096},
                              {96000, 128},  {192000, 8192},  {44100, 333},  {176400, 2048}};
  for (const chain_case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, blocks of " << c.block);
    conversion_chain chain;
    ASSERT_TRUE(chain.init(c.rate));
    const size_t frames = (size_t)(c.rate * 0.5);
    std::vector<float> l = sine(997.0, c.rate, 0.5, frames), r = sine(1503.0, c.rate, 0.25, frames);
    std::vector<float> ol, orr;
    chain.run(l, r, ol, orr, c.block);
    EXPECT_FALSE(chain.stalled);
    EXPECT_EQ(chain.dropped_frames, 0);
    EXPECT_EQ(chain.underrun_frames, 0);

    const int lat = chain.latency;
    const size_t settle = (size_t)lat + 2000;
    double gain_db = 20.0 * std::log10(rms(ol, settle, frames) / rms(l, settle - lat, frames - lat));
    EXPECT_NEAR(gain_db, 0.0, 0.1);
    double gain_r_db = 20.0 * std::log10(rms(orr, settle, frames) / rms(r, settle - lat, frames - lat));
    EXPECT_NEAR(gain_r_db, 0.0, 0.1);

    // Residual against the input shifted by the latency, and by one frame either side.
    double err[3];
    for (int d = -1; d <= 1; ++d) {
      double e = 0.0;
      for (size_t i = settle; i < frames; ++i) {
        double x = ol[i] - l[i - (size_t)(lat + d)];
        e += x * x;
      }
      err[d + 1] = 10.0 * std::log10(e / (double)(frames - settle) / 0.125);
    }
    EXPECT_LT(err[1], -60.0) << "residual at the reported latency, dB";
    EXPECT_GT(err[0], -30.0);
    EXPECT_GT(err[2], -30.0);
    for (int i = 0; i < std::min(lat, (int)frames); ++i) ASSERT_EQ(ol[(size_t)i], 0.0f) << i;
  }
}

// A band-limited click comes out with its peak exactly `latency` frames later.
TEST(resampler, chain_click_peaks_at_the_reported_latency) {
  for (double rate : {22050.0, 48000.0, 96000.0, 192000.0}) {
    SCOPED_TRACE(rate);
    conversion_chain chain;
    ASSERT_TRUE(chain.init(rate));
    std::vector<float> l((size_t)rate / 4, 0.0f);
    const size_t at = 3001;
    l[at] = 0.9f;
    std::vector<float> ol, orr;
    chain.run(l, l, ol, orr, 256);
    size_t peak = 0;
    for (size_t i = 0; i < ol.size(); ++i)
      if (std::fabs(ol[i]) > std::fabs(ol[peak])) peak = i;
    EXPECT_EQ((long)peak - (long)at, chain.latency);
    EXPECT_EQ(ol, orr);
  }
}

// Rates far from the Engine's: the converters must neither overrun their
// buffers (the sanitizer build checks every access) nor stall nor lose frames.
TEST(resampler, extreme_rates_run_within_the_buffers) {
  const double rates[] = {1000.0, 1234.5678, 8000.0, 384000.0, 1234567.8};
  for (double rate : rates) {
    SCOPED_TRACE(rate);
    conversion_chain chain;
    ASSERT_TRUE(chain.init(rate));
    EXPECT_LT(2 * chain.in->half_taps + ENGINE_BLOCK, RESAMPLER_BUFFER);
    EXPECT_LT(2 * chain.out->half_taps + ENGINE_BLOCK, RESAMPLER_BUFFER);
    const double freq = std::min(100.0, rate * 0.1);
    const size_t frames = (size_t)(rate * 0.25) + 3000;
    std::vector<float> l = sine(freq, rate, 0.5, frames);
    std::vector<float> ol, orr;
    for (int block : {3, 4096, 9000}) {
      SCOPED_TRACE(block);
      chain.run(l, l, ol, orr, block);
      EXPECT_FALSE(chain.stalled);
      EXPECT_EQ(chain.dropped_frames, 0);
      EXPECT_LE(chain.in->fill, RESAMPLER_BUFFER);
      EXPECT_LE(chain.out->fill, RESAMPLER_BUFFER);
    }
    // Once running, the FIFO keeps up and the level holds.
    EXPECT_EQ(chain.underrun_frames, 0);
    const size_t from = frames / 2;
    EXPECT_NEAR(20.0 * std::log10(rms(ol, from, frames) / rms(l, from, frames)), 0.0, 0.1);
  }
}

TEST(resampler, refuses_rates_it_cannot_convert) {
  zvk_resampler *r = new zvk_resampler;
  const double bad[][2] = {{0.0, 44100.0}, {-48000.0, 44100.0}, {NAN, 44100.0}, {INFINITY, 44100.0},
                           {44100.0, 100.0}, {20e6, 44100.0}, {44100.0, 0.0}};
  for (const auto &b : bad) {
    SCOPED_TRACE(testing::Message() << b[0] << " -> " << b[1]);
    EXPECT_FALSE(resampler_rate_ok(b[0], b[1], ENGINE_BLOCK));
    EXPECT_FALSE(resampler_init(r, b[0], b[1]));
    EXPECT_EQ(r->kernel, nullptr);
    EXPECT_EQ(r->fill, 0);
  }
  // The largest usable ratio is about 239: half_taps 4026 at 239, 4043 at 240.
  EXPECT_TRUE(resampler_rate_ok(239.0 * 44100.0, 44100.0, ENGINE_BLOCK));
  EXPECT_FALSE(resampler_rate_ok(240.0 * 44100.0, 44100.0, ENGINE_BLOCK));
  EXPECT_TRUE(resampler_rate_ok(44100.0, 44100.0 / 239.0, ENGINE_BLOCK));
  EXPECT_FALSE(resampler_rate_ok(44100.0, 44100.0 / 240.0, ENGINE_BLOCK));
  resampler_free(r);
  resampler_free(r);
  delete r;
}

// The converter's formula done plainly, one frame and one tap after another,
// from a copy of the record taken before a pull: the frames that pull may
// produce (at most max) and the read position after them.
struct plain_pull {
  std::vector<float> l, r;
  double phase;
  plain_pull(const zvk_resampler &c, int max) : phase(c.phase) {
    const float scale = (float)RESAMPLER_KERNEL_PER_UNIT * c.cutoff;
    const int half = c.half_taps;
    while ((int)l.size() < max) {
      const double ipd = std::floor(phase);
      const int ip = (int)ipd;
      if (ip + half >= c.fill) break;
      const double frac = phase - ipd;
      float sum_l = 0.0f, sum_r = 0.0f;
      for (int j = 1 - half; j <= half; ++j) {
        const float p = scale * (float)((double)j - frac) + (float)RESAMPLER_KERNEL_CENTRE;
        if (!(p >= 0.0f && p < 16384.0f)) continue;
        const int i = (int)p;
        const float k = c.kernel[i] + (p - (float)i) * (c.kernel[i + 1] - c.kernel[i]);
        sum_l += c.buf_l[ip + j] * k;
        sum_r += c.buf_r[ip + j] * k;
      }
      l.push_back(sum_l);
      r.push_back(sum_r);
      phase += c.step;
    }
  }
};

// One pull from the record's present state against the plain formula: the
// same frame count and bits, the same read position and input kept.
void expect_plain_pull(zvk_resampler *c, zvk_resampler *before, int max, float *out_l, float *out_r,
                       long *frames) {
  std::memcpy(before, c, sizeof *before);
  const plain_pull want(*before, max);
  const int got = resampler_pull(c, out_l, out_r, max);
  *frames += got;
  ASSERT_EQ(got, (int)want.l.size());
  if (got > 0) {  // bits, NaN included
    ASSERT_EQ(std::memcmp(out_l, want.l.data(), (size_t)got * sizeof(float)), 0);
    ASSERT_EQ(std::memcmp(out_r, want.r.data(), (size_t)got * sizeof(float)), 0);
  }
  const int drop = std::max(0, std::min((int)std::floor(want.phase) - before->half_taps, before->fill));
  ASSERT_EQ(c->phase, want.phase - drop);
  ASSERT_EQ(c->fill, before->fill - drop);
  ASSERT_EQ(std::memcmp(c->buf_l, before->buf_l + drop, (size_t)c->fill * sizeof(float)), 0);
  ASSERT_EQ(std::memcmp(c->buf_r, before->buf_r + drop, (size_t)c->fill * sizeof(float)), 0);
}

// Pulls of random sizes from random input, then read positions at the
// fractions where an edge tap enters or leaves the kernel table (and the
// representable ones beside them) with infinite input on the edge taps, whose
// zero kernel value must give no NaN there: the plain formula's bits throughout.
// Four-frame groups, and eight-frame groups where the processor has them.
class resampler_groups : public wide_path_param {};

TEST_P(resampler_groups, pull_equals_the_plain_formula_bit_for_bit) {
  const double pairs[][2] = {{48000, 44100}, {44100, 48000}, {96000, 44100}, {44100, 96000},
                             {192000, 44100}, {22050, 44100}, {44100, 22050}, {8000, 44100},
                             {44100 * 1.37, 44100}, {44100, 44100 * 1.37}, {44100.0 / 3, 44100}, {1e6, 44100}};
  std::mt19937 rng(42);
  std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
  std::unique_ptr<zvk_resampler> before(new zvk_resampler);
  std::vector<float> in_l(RESAMPLER_BUFFER), in_r(RESAMPLER_BUFFER), out_l(RESAMPLER_BUFFER),
      out_r(RESAMPLER_BUFFER);
  for (const auto &rates : pairs) {
    SCOPED_TRACE(testing::Message() << rates[0] << " -> " << rates[1]);
    resampler_holder c;
    ASSERT_TRUE(resampler_init(c.get(), rates[0], rates[1]));
    long frames = 0, pushed = 0;
    for (int round = 0; round < 150; ++round) {
      SCOPED_TRACE(round);
      const int room = RESAMPLER_BUFFER - c->fill;
      const int n = std::uniform_int_distribution<int>(0, std::min(room, round % 7 == 0 ? room : 600))(rng);
      for (int i = 0; i < n; ++i) {
        in_l[(size_t)i] = sample(rng);
        in_r[(size_t)i] = i % 97 == 5 ? 1e6f : sample(rng);
      }
      ASSERT_EQ(resampler_push(c.get(), in_l.data(), in_r.data(), n), n);
      pushed += n;
      const int max = round % 3 == 0 ? RESAMPLER_BUFFER : std::uniform_int_distribution<int>(1, 40)(rng);
      expect_plain_pull(c.get(), before.get(), max, out_l.data(), out_r.data(), &frames);
      if (HasFatalFailure()) return;
    }
    EXPECT_GT((double)frames * c->step, 0.5 * (double)pushed);

    const int half = c->half_taps;
    const double edges[] = {c->trim_lo[0], c->trim_lo[1], c->trim_hi[0], c->trim_hi[1]};
    for (double edge : edges) {
      const double at = 2.0 * half + (edge >= 0.0 && edge < 1.0 ? edge : 0.5);
      for (double toward : {0.0, at, 1e9}) {
        SCOPED_TRACE(testing::Message() << "edge " << edge << " toward " << toward);
        resampler_holder e;
        ASSERT_TRUE(resampler_init(e.get(), rates[0], rates[1]));
        // Read position 2 * half + fraction: taps 1 - half, 2 - half, half - 1
        // and half are input frames 1, 2, 2 * half - 1 and 2 * half.
        e->phase = std::nextafter(at, toward);
        const int n = 4 * half + 64;
        for (int i = 0; i < n; ++i) {
          const bool edge_tap = i == 1 || i == 2 || i == 2 * half - 1 || i == 2 * half;
          in_l[(size_t)i] = edge_tap ? (i % 2 ? INFINITY : -INFINITY) : sample(rng);
          in_r[(size_t)i] = sample(rng);
        }
        ASSERT_EQ(resampler_push(e.get(), in_l.data(), in_r.data(), n), n);
        long edge_frames = 0;
        expect_plain_pull(e.get(), before.get(), 3, out_l.data(), out_r.data(), &edge_frames);
        if (HasFatalFailure()) return;
        EXPECT_EQ(edge_frames, 3);
      }
    }
  }
}
// Rows of kernel values (wide path) are shared by the fractions of an interval: a pull
// whose first frame reads at either end of a row's interval, or just outside
// it, gives the plain formula's bits.
TEST(resampler, pull_at_the_ends_of_a_shared_row_equals_the_plain_formula) {
  const double pairs[][2] = {{48000, 44100}, {44100, 48000}, {96000, 44100}, {44100, 96000}};
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
  std::unique_ptr<zvk_resampler> before(new zvk_resampler);
  std::vector<float> in_l(4096), in_r(4096), out_l(4096), out_r(4096);
  for (const auto &rates : pairs) {
    SCOPED_TRACE(testing::Message() << rates[0] << " -> " << rates[1]);
    resampler_holder c;
    ASSERT_TRUE(resampler_init(c.get(), rates[0], rates[1]));
    if (!c->row_values || !wide_path_select(true)) GTEST_SKIP() << "rows serve the wide path only";
    int ends = 0;
    for (int round = 0; round < 12; ++round) {
      const int n = RESAMPLER_BUFFER / 2 - c->fill > 0 ? std::min(4096, RESAMPLER_BUFFER / 2 - c->fill) : 0;
      for (int i = 0; i < n; ++i) {
        in_l[(size_t)i] = sample(rng);
        in_r[(size_t)i] = sample(rng);
      }
      ASSERT_EQ(resampler_push(c.get(), in_l.data(), in_r.data(), n), n);
      long frames = 0;
      if (round < 4) {  // rows made by the running conversion
        expect_plain_pull(c.get(), before.get(), 1000, out_l.data(), out_r.data(), &frames);
        if (HasFatalFailure()) return;
        continue;
      }
      for (int slot = round; slot < c->row_slots; slot += 37) {
        const double lo = c->row_fracs[2 * slot], hi = c->row_fracs[2 * slot + 1];
        if (!(lo <= hi)) continue;
        ++ends;
        for (double frac : {lo, hi, std::nextafter(lo, 0.0), std::nextafter(hi, 1.0)}) {
          if (!(frac >= 0.0 && frac < 1.0)) continue;
          c->phase = std::floor(c->phase) + frac;
          expect_plain_pull(c.get(), before.get(), 9, out_l.data(), out_r.data(), &frames);
          if (HasFatalFailure()) return;
        }
      }
    }
    EXPECT_GT(ends, 10);
  }
}

// The rows a running conversion needs are made at init: a host's first
// block (the module's two directions, host blocks of 100 frames) makes or
// changes none on the audio thread, and its first seconds remake at most
// one row in fifty (read positions whose last bits drift out of a row's
// interval).
TEST(resampler, rows_are_made_at_init) {
  const double rates[] = {48000, 96000, 88200, 32000};
  std::vector<float> in(4096, 0.25f), mid_l(4096), mid_r(4096), out_l(4096), out_r(4096);
  for (double rate : rates) {
    SCOPED_TRACE(rate);
    resampler_holder to_engine, to_host;
    ASSERT_TRUE(resampler_init(to_engine.get(), rate, ENGINE_RATE));
    ASSERT_TRUE(resampler_init(to_host.get(), ENGINE_RATE, rate));
    if (!to_engine->row_values || !to_host->row_values || !wide_path_select(true))
      GTEST_SKIP() << "rows serve the wide path only";
    struct rows {
      std::vector<float> values;
      std::vector<double> fracs;
      explicit rows(const zvk_resampler *c)
          : values(c->row_values, c->row_values + (size_t)c->row_slots * (size_t)c->row_len),
            fracs(c->row_fracs, c->row_fracs + 2 * (size_t)c->row_slots) {}
      int changed(const zvk_resampler *c) const {
        int n = 0;
        for (int s = 0; s < c->row_slots; ++s)
          n += fracs[2 * (size_t)s] != c->row_fracs[2 * s] || fracs[2 * (size_t)s + 1] != c->row_fracs[2 * s + 1] ||
               std::memcmp(&values[(size_t)s * (size_t)c->row_len], c->row_values + (size_t)s * (size_t)c->row_len,
                           (size_t)c->row_len * sizeof(float)) != 0;
        return n;
      }
    };
    const rows engine_rows(to_engine.get()), host_rows(to_host.get());
    for (size_t i = 0; i < engine_rows.fracs.size(); i += 2)
      EXPECT_LE(engine_rows.fracs[i], engine_rows.fracs[i + 1]) << "slot " << i / 2 << " has no row";
    long out = 0;
    for (int block = 0; block < 2000; ++block) {
      ASSERT_EQ(resampler_push(to_engine.get(), in.data(), in.data(), 100), 100);
      int got;
      while ((got = resampler_pull(to_engine.get(), mid_l.data(), mid_r.data(), ENGINE_BLOCK)) > 0)
        ASSERT_EQ(resampler_push(to_host.get(), mid_l.data(), mid_r.data(), got), got);
      out += resampler_pull(to_host.get(), out_l.data(), out_r.data(), 100);
      if (block == 0) {
        EXPECT_EQ(engine_rows.changed(to_engine.get()), 0);
        EXPECT_EQ(host_rows.changed(to_host.get()), 0);
      }
    }
    EXPECT_GT(out, 190000);
    EXPECT_LE(engine_rows.changed(to_engine.get()), to_engine->row_slots / 50);
    EXPECT_LE(host_rows.changed(to_host.get()), to_host->row_slots / 50);
  }
}

TANDOR_WIDE_PATH_SUITE(resampler, resampler_groups);

}  // namespace
