// Meters, peak holds, digit codes, read-outs and diagnostics.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine_test_util.h"

namespace {

TEST(metering, digit_codes) {
  struct { float db; int whole, tenth; } cases[] = {
      {-0.5f, 61, 5}, {0.4f, 62, 4},    {-60.04f, 1, 0},  {-60.06f, 0, 10}, {-1000.0f, 0, 10},
      {0.0f, 62, 0},  {24.9f, 86, 9},   {30.0f, 86, 9},   {-0.04f, 62, 0},  {-6.02f, 55, 0},
      {-0.96f, 60, 0}, {NAN, 0, 10},
  };
  for (const auto &c : cases) {
    digit_code d = digit_code_of(c.db);
    EXPECT_EQ(d.whole, c.whole) << c.db;
    EXPECT_EQ(d.tenth, c.tenth) << c.db;
  }
}

// Rounding half away from zero with limits: the fast path for moderate
// values against the floor formula, around ties, the fast path's edges, the
// int limits, NaN and infinities.
TEST(metering, round_half_away_matches_floor_formula) {
  auto reference = [](double x) {
    double r = x < 0.0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5);
    if (!(r > -2147483647.0)) return -2147483647;
    if (r > 2147483647.0) return 2147483647;
    return (int)r;
  };
  const double cases[] = {0.0, -0.0, 0.5, -0.5, 1.5, -1.5, 2.5, -2.5, 0.49999999999999994, -0.49999999999999994,
                          1e-300, -1e-300, 599.5, -600.5, 1073741823.5, -1073741823.5, 1073741824.0,
                          -1073741824.0, 2147483646.5, -2147483646.5, 2147483647.0, 3e9, -3e9, 1e300, -1e300,
                          INFINITY, -INFINITY, NAN};
  for (double x : cases) EXPECT_EQ(round_half_away(x), reference(x)) << x;
  uint32_t seed = 3;
  for (int i = 0; i < 100000; ++i) {
    seed = seed * 1664525u + 1013904223u;
    double x = ((double)seed / 4294967296.0 - 0.5) * 4000.0;
    x = std::round(x * 4.0) / 4.0 + ((seed & 1) ? 0.0 : 1e-9);  // quarter steps hit the ties
    ASSERT_EQ(round_half_away(x), reference(x)) << x;
  }
}


TEST(metering, silence_reads_blank) {
  engine_handle h;
  h.feed(0, 0, 128);
  EXPECT_EQ(h.get("m_in_l"), "0.0000");
  EXPECT_EQ(h.get("in_db_i"), "0.0000");
  EXPECT_EQ(h.get("in_db_t"), "1.0000");
  EXPECT_EQ(h.e->shown_codes[10], 0);
  EXPECT_EQ(h.e->shown_codes[11], 10);
  // Compressor off: bar 0, numeric 0.0 dB (whole 62).
  EXPECT_EQ(h.get("cp_gr"), "0.0000");
  EXPECT_EQ(h.e->shown_codes[20], 62);
  EXPECT_EQ(h.e->shown_codes[21], 0);
  // The first block publishes all 22 codes once.
  EXPECT_GE(h.e->display_rev, 22u);
}

TEST(metering, full_scale_and_minus_6) {
  engine_handle h;
  h.feed(32767, -32768, 128);
  EXPECT_EQ(h.get("m_in_r"), "1.0000");
  EXPECT_EQ(h.e->shown_codes[1], 20);
  engine_handle q;
  q.feed(16384, 16384, 128);  // -6.02 dBFS
  EXPECT_NEAR(level_meter_reading(&q.e->meter_in, 0), 0.9, 0.001);
  EXPECT_EQ(q.e->shown_codes[0], 18);
  EXPECT_EQ(q.get("in_db_i"), "0.6395");  // whole 55 (-6.0 dB) of 86
  EXPECT_EQ(q.get("in_db_t"), "0.0000");
}

TEST(metering, level_meter_falls_24_db_per_second) {
  level_meter m;
  level_meter_init(&m, 44100.0f);
  float one[1] = {1.0f}, zero[128] = {};
  level_meter_update(&m, one, one, 1);
  for (int i = 0; i < 44100 / 128; ++i) level_meter_update(&m, zero, zero, 128);
  EXPECT_NEAR(20.0f * log10f(m.peak_left), -24.0f * (44100 / 128) * 128 / 44100.0f, 0.01f);
}

TEST(metering, peak_hold_one_second) {
  engine_handle h;
  h.feed(32767, 32767, 128);
  EXPECT_NEAR(h.e->hold_in.shown, 0.0f, 0.01f);
  // Holds for one second of silence, then drops to the largest value of that second.
  int blocks = 0;
  while (h.e->hold_in.shown > -999.0f && blocks < 1000) {
    h.feed(0, 0, 128);
    ++blocks;
  }
  EXPECT_EQ(blocks, 345);  // first block where 1 s has run out: 345 * 128 > 44100
  EXPECT_EQ(h.e->shown_codes[10], 0);
  // A quieter level inside the held second is shown afterwards.
  engine_handle g;
  g.feed(32767, 32767, 128);
  g.feed(3277, 3277, 128);  // -20 dB, during the hold
  for (int i = 0; i < 344; ++i) g.feed(0, 0, 128);
  EXPECT_NEAR(g.e->hold_in.shown, -20.0f, 0.01f);
}

TEST(metering, gr_meter_hold_and_fall) {
  gr_meter m;
  gr_meter_init(&m, 44100.0f);
  gr_meter_update(&m, 10.0f, 128);
  EXPECT_FLOAT_EQ(gr_meter_reading(&m), 0.6f);
  for (int i = 0; i < 103; ++i) gr_meter_update(&m, -100.0f, 128);  // 0.3 s hold
  EXPECT_FLOAT_EQ(m.level_db, 10.0f);
  gr_meter_update(&m, -100.0f, 128);
  gr_meter_update(&m, -100.0f, 128);
  EXPECT_NEAR(m.level_db, 10.0f - 24.0f * 128 / 44100.0f, 1e-4f);
}

TEST(metering, diagnostics_publication_every_173_calls) {
  engine_handle h;
  h.feed(16384, 0, 128 * 172);
  EXPECT_EQ(h.e->in_peak, -9999);
  EXPECT_EQ(h.display("in_peak"), "-inf dB");
  h.feed(16384, 0, 128);
  EXPECT_EQ(h.e->load_frames, 0);
  EXPECT_EQ(h.e->in_peak, -60);  // round(200 * log10(0.5)) = -60.2 -> -60
  EXPECT_EQ(h.display("in_peak"), "-6.0 dB");
  EXPECT_EQ(h.get("in_peak"), "0.9400");
  h.feed(16384, 0, 128 * 172);
  EXPECT_EQ(h.e->load_frames, 128 * 172);
  h.feed(16384, 0, 128);
  EXPECT_EQ(h.e->load_frames, 0);
}

TEST(metering, resets) {
  engine_handle h;
  h.e->overloads = 5;
  h.e->dsp_load = 12;
  h.e->dsp_peak = 40;
  h.set("diag_rst", "1");
  EXPECT_EQ(h.e->overloads, 0u);
  EXPECT_EQ(h.e->dsp_peak, 12);
  h.e->clips = 3;
  h.e->max_in = 0.5f;
  h.e->max_gr = 25;
  h.e->in_peak = -60;
  h.set("sig_rst", "1");
  EXPECT_EQ(h.e->clips, 0u);
  EXPECT_EQ(h.e->max_in, 0.0f);
  EXPECT_EQ(h.e->in_peak, -9999);
  EXPECT_EQ(h.e->max_gr, -9999);
  EXPECT_EQ(h.display("max_gr"), "0.0 dB");
  EXPECT_EQ(h.get("max_gr"), "-0.9990");
  EXPECT_EQ(h.get("in_peak"), "0.0010");
  h.e->max_gr = 61;
  EXPECT_EQ(h.display("max_gr"), "-6.1 dB");
  h.e->dsp_load = 1234;
  EXPECT_EQ(h.get("dsp_load"), "0.2340");
  EXPECT_EQ(h.display("dsp_load"), "123.4 %");
  h.e->clips = 1001;
  EXPECT_EQ(h.display("clips"), "1001");
  EXPECT_EQ(h.get("clips"), "0.0010");
}

}  // namespace

// The bar code found from the peak alone equals the code of the meter's
// reading, and the value it follows is fixed only where the reading is: at
// every float within 64 steps of each code's edge, the floor and full scale,
// and at peaks spread over the whole range, silence and beyond.
TEST(level_meter, bar_code_without_logarithm_matches_the_reading) {
  auto check = [](float p) {
    level_meter m = {44100.0f, p, 0.0f};
    const float reading = level_meter_reading(&m, 0);
    ASSERT_EQ(level_meter_code(&m, 0), level_bar_code(reading)) << p;
    ASSERT_EQ(level_meter_code(&m, 1), 0);
    // What the reading follows stands still only where the reading does.
    const float follows = level_meter_follows(&m, 0);
    if (follows == 0.0f) {
      ASSERT_EQ(reading, 0.0f) << p;
    }
    if (follows == 1.0f) {
      ASSERT_EQ(reading, 1.0f) << p;
    }
  };
  for (int k = 0; k <= LEVEL_BAR_CODES; ++k) {
    // The reading (k - 0.5) / 20 is the peak 10^(3 (k - 0.5) / 20 - 3); k = 0
    // and 21 also probe the floor (0.001) and full scale.
    float edge = k == 0 ? 0.001f : k == LEVEL_BAR_CODES ? 1.0f : (float)std::pow(10.0, 3.0 * (k - 0.5) / 20.0 - 3.0);
    uint32_t bits;
    std::memcpy(&bits, &edge, sizeof bits);
    for (uint32_t b = bits - 64; b <= bits + 64; ++b) {
      float p;
      std::memcpy(&p, &b, sizeof p);
      check(p);
    }
  }
  uint32_t seed = 5;
  for (int i = 0; i < 200000; ++i) {
    seed = seed * 1664525u + 1013904223u;
    check((float)std::pow(10.0, -4.0 + 4.2 * (double)(seed >> 8) / 16777216.0));
  }
  for (float p : {0.0f, 1e-6f, 0.001f, 1.0f, 1.5f, INFINITY, NAN}) check(p);
}
