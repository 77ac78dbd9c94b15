// Every vector path against its scalar twin, bit for bit, narrow and wide:
// one table over the stages with a vector path, one over the block kernels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "dsp/block_max.h"
#include "dsp/wide_path.h"
#include "engine_test_util.h"

namespace {

// A row of a table (first parameter) on the narrow or the wide path (second).
class twin_param : public ::testing::TestWithParam<std::tuple<int, bool>> {
 protected:
  void SetUp() override {
    if (std::get<1>(GetParam()) && !wide_path_available()) GTEST_SKIP() << "no wide vectors on this processor";
    wide_path_select(std::get<1>(GetParam()));
  }
  void TearDown() override { wide_path_select(true); }
};

// Every row of a table on both paths, and the test name of one: "<row>_narrow"
// or "<row>_wide".
template <class Case, size_t N>
auto rows_on_both_paths(const Case (&)[N]) {
  return ::testing::Combine(::testing::Range(0, (int)N), ::testing::Bool());
}
template <class Case, size_t N>
std::string row_path_name(const Case (&cases)[N], const std::tuple<int, bool> &p) {
  return std::string(cases[std::get<0>(p)].name) + (std::get<1>(p) ? "_wide" : "_narrow");
}

// The stages with a vector path, each against its scalar twin on a twin
// engine: settings changed through the engine's keys between blocks, uneven
// blocks across the lanes and chunks, loud, quiet and silent stretches, a NaN,
// and where named a poke that sends twin sections apart.
struct key_change {
  int round;
  const char *key, *value;
};

struct twin_case {
  const char *name;
  int type;
  void (*scalar)(engine *e, float *left, float *right, int n);
  int rounds;
  std::vector<key_change> changes;  // round 0: before the first block
  int poke_round;
  void (*poke)(engine *e);
  // The state the twins must share; null: the whole record.
  bool (*same_state)(const engine *a, const engine *b);
};

// A filter's scratch memory is not kept alike: compare the curve, the memory
// of the sections in use and their coefficients.
bool same_filter_state(const filter_stage &a, const filter_stage &b) {
  const size_t used = sizeof(svf_state) * (size_t)a.active_sections;
  return a.active_curve == b.active_curve && a.active_sections == b.active_sections &&
         std::memcmp(a.active_left, b.active_left, used) == 0 &&
         std::memcmp(a.active_right, b.active_right, used) == 0 &&
         std::memcmp(a.active_coeffs, b.active_coeffs, sizeof a.active_coeffs) == 0;
}

// Curve requests that start, cancel, restart, commit and wait, then 96 <->
// BRICK, with the cutoff and the resonance moving between; one filter's keys.
std::vector<key_change> filter_schedule(const char *curve, const char *cut, const char *res) {
  return {{0, curve, "96"},     {0, cut, "0.4"},      {5, curve, "BRICK"},  {7, curve, "96"},   {10, curve, "BRICK"},
          {12, curve, "24"},    {40, curve, "48"},    {45, curve, "BRICK"}, {60, curve, "96"},  {70, cut, "0.7"},
          {90, curve, "BRICK"}, {100, res, "0.9"},    {115, curve, "96"},   {140, curve, "BRICK"}};
}

// Compressing with the switch named on; the ratio goes to 1 (idle) and back.
std::vector<key_change> compressor_schedule(const char *detector_switch) {
  return {{0, "cp_thr", "0.5"}, {0, "cp_ratio", "0.6"}, {0, "cp_att", "0.1"}, {0, detector_switch, "on"},
          {18, "cp_ratio", "0"}, {18, "cp_thr", "0.8"}, {18, "cp_att", "0"},  {18, "cp_rel", "0.1"},
          {40, "cp_ratio", "1"}};
}

const twin_case twin_cases[] = {
    {"bass_mono", STAGE_BASS_MONO,
     [](engine *e, float *l, float *r, int n) { bass_mono_process_scalar(&e->bass_mono, l, r, n); }, 130,
     {{30, "bm_freq", "1"}},
     // Unequal first sections take the four-section path.
     100, [](engine *e) { e->bass_mono.high_a[1].ic2eq += 0.125; }, nullptr},
    {"eq", STAGE_EQ, [](engine *e, float *l, float *r, int n) { eq_process_scalar(&e->eq, l, r, n); }, 650,
     // Unit gains rest long enough for the all-pass form, leave it, come back.
     {{5, "eq_low", "0.1"}, {5, "eq_mid", "0.8"}, {5, "eq_high", "0.3"}, {20, "eq_mode", "EQ"},
      {27, "eq_mode", "ISOLATOR"}, {60, "eq_low", "0.5"}, {60, "eq_mid", "0.5"}, {60, "eq_high", "0.5"},
      {150, "eq_mid", "0.6"}, {170, "eq_mid", "0.5"}, {300, "eq_high", "0.2"}},
     // Unequal memories in twin sections take the full twelve-section path.
     400, [](engine *e) { e->eq.iso_memory[2][0].ic1eq += 0.25; }, nullptr},
    {"lowpass", STAGE_LOWPASS,
     [](engine *e, float *l, float *r, int n) { filter_process_scalar(&e->lowpass, l, r, n); }, 650,
     filter_schedule("lp_curve", "lp_cut", "lp_res"), -1, nullptr,
     [](const engine *a, const engine *b) { return same_filter_state(a->lowpass, b->lowpass); }},
    {"highpass", STAGE_HIGHPASS,
     [](engine *e, float *l, float *r, int n) { filter_process_scalar(&e->highpass, l, r, n); }, 650,
     filter_schedule("hp_curve", "hp_cut", "hp_res"), -1, nullptr,
     [](const engine *a, const engine *b) { return same_filter_state(a->highpass, b->highpass); }},
    // Peak detector with the input clip, then RMS.
    {"compressor_peak", STAGE_COMPRESSOR,
     [](engine *e, float *l, float *r, int n) { compressor_process_scalar(&e->compressor, l, r, n); }, 60,
     compressor_schedule("cp_clip"), -1, nullptr, nullptr},
    {"compressor_rms", STAGE_COMPRESSOR,
     [](engine *e, float *l, float *r, int n) { compressor_process_scalar(&e->compressor, l, r, n); }, 60,
     compressor_schedule("cp_rms"), -1, nullptr, nullptr},
    // Transient shaper: no term engaged, every term at full amount, then the
    // clip and trims with amounts of either sign.
    {"transient_neutral", STAGE_TRANSIENT,
     [](engine *e, float *l, float *r, int n) { transient_process_scalar(&e->transient, l, r, n); }, 40,
     {{20, "ts_att", "0.6"}, {20, "ts_pump", "0.5"}, {20, "ts_sus", "0.3"}, {20, "ts_speed", "0.3"}},
     -1, nullptr, nullptr},
    {"transient_full", STAGE_TRANSIENT,
     [](engine *e, float *l, float *r, int n) { transient_process_scalar(&e->transient, l, r, n); }, 40,
     {{0, "ts_att", "1"}, {0, "ts_pump", "1"}, {0, "ts_sus", "0"}, {0, "ts_speed", "1"}, {20, "ts_att", "0.6"},
      {20, "ts_pump", "0.5"}, {20, "ts_sus", "0.3"}, {20, "ts_speed", "0.3"}},
     -1, nullptr, nullptr},
    {"transient_clip_trims", STAGE_TRANSIENT,
     [](engine *e, float *l, float *r, int n) { transient_process_scalar(&e->transient, l, r, n); }, 40,
     {{0, "ts_clip", "on"}, {0, "ts_m3", "on"}, {0, "ts_att", "0.15"}, {0, "ts_pump", "0.3"}, {0, "ts_sus", "0.9"},
      {0, "ts_speed", "0"}, {10, "ts_m6", "on"}, {20, "ts_att", "0.7"}, {20, "ts_sus", "0.5"},
      {20, "ts_speed", "0.6"}},
     -1, nullptr, nullptr},
};

class stage_twins : public twin_param {};

TEST_P(stage_twins, vector_path_equals_scalar_twin) {
  const twin_case &c = twin_cases[std::get<0>(GetParam())];
  const int blocks[] = {128, 1, 77, 128, 3, 64, 65, 127, 0, 7, 91, 17};
  const float amps[] = {0.5f, 1.2f, 0.01f, 3.0f, 0.0f};
  engine_handle a, b;
  uint32_t seed = 9;
  for (int round = 0; round < c.rounds; ++round) {
    for (const key_change &k : c.changes) {
      if (k.round != round) continue;
      a.set(k.key, k.value);
      b.set(k.key, k.value);
    }
    if (c.poke && round == c.poke_round) {
      c.poke(a.e);
      c.poke(b.e);
    }
    const int n = blocks[round % 12];
    const float amp = amps[(round / 4) % 5];
    std::vector<float> l((size_t)n + 1), r((size_t)n + 1);
    for (int i = 0; i < n; ++i) {
      seed = seed * 1664525u + 1013904223u;
      l[(size_t)i] = ((float)(seed >> 8) / 8388608.0f - 1.0f) * amp;
      r[(size_t)i] = (seed & 64) ? -0.7f * l[(size_t)i] : 0.5f * amp - l[(size_t)i];
    }
    if (round == 13 && n > 2) r[1] = NAN;
    std::vector<float> l2 = l, r2 = r;
    stage_rows[c.type].process(a.e, l.data(), r.data(), n);
    c.scalar(b.e, l2.data(), r2.data(), n);
    ASSERT_EQ(0, std::memcmp(l.data(), l2.data(), l.size() * 4)) << "round " << round;
    ASSERT_EQ(0, std::memcmp(r.data(), r2.data(), r.size() * 4)) << "round " << round;
    // Output rounding to float can hide a difference: the records must agree too.
    const bool same = c.same_state ? c.same_state(a.e, b.e)
                                   : stage_record_bytes(a.e, c.type) == stage_record_bytes(b.e, c.type);
    ASSERT_TRUE(same) << "round " << round;
  }
}

INSTANTIATE_TEST_SUITE_P(stages, stage_twins, rows_on_both_paths(twin_cases),
                         [](const auto &p) { return row_path_name(twin_cases, p.param); });

// The block kernels: each row runs both forms on the same inputs (left and
// right channels of n samples; round picks its other arguments) and tells
// whether every output bit agrees.
struct kernel_case {
  const char *name;
  bool (*same)(const float *left, const float *right, int n, int round);
};

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

const kernel_case kernel_cases[] = {
    {"block_abs_max",
     [](const float *l, const float *, int n, int) {
       return same_bits(block_abs_max(l, n), block_abs_max_scalar(l, n));
     }},
    // Drives that keep the block below 1 or push it over, peaks carried in.
    {"maximizer_driven_peaks",
     [](const float *l, const float *r, int n, int round) {
       const float drives[] = {1.0f, 0.5f, 2.0f, 0.0f};
       const float d = drives[round % 4];
       float pl_v = 0.25f * (float)(round % 3), pr_v = 0.1f, pl_s = pl_v, pr_s = pr_v;
       const bool over_v = maximizer_driven_peaks(l, r, n, d, &pl_v, &pr_v);
       const bool over_s = maximizer_driven_peaks_scalar(l, r, n, d, &pl_s, &pr_s);
       return over_v == over_s && same_bits(pl_v, pl_s) && same_bits(pr_v, pr_s);
     }},
    // The settled limiting block's passes: drives that keep frames below 1
    // or push them over, a gain of exactly 1 and below, mixed or not.
    {"maximizer_wanted_gains",
     [](const float *l, const float *r, int n, int round) {
       const float drives[] = {1.0f, 0.5f, 3.0f, 0.0f};
       std::vector<float> a((size_t)n * 4 + 4, 7.0f), b = a;
       std::vector<double> wa((size_t)n + 1, 7.0), wb = wa;
       maximizer_wanted_gains(l, r, n, drives[round % 4], &a[0], &a[(size_t)n * 2], wa.data());
       maximizer_wanted_gains_scalar(l, r, n, drives[round % 4], &b[0], &b[(size_t)n * 2], wb.data());
       return std::memcmp(a.data(), b.data(), a.size() * 4) == 0 && std::memcmp(wa.data(), wb.data(), wa.size() * 8) == 0;
     }},
    {"maximizer_apply_gains",
     [](const float *l, const float *r, int n, int round) {
       std::vector<float> wet_l((size_t)n), wet_r((size_t)n);
       std::vector<double> g((size_t)n);
       for (int i = 0; i < n; ++i) {
         wet_l[(size_t)i] = 3.0f * r[i];
         wet_r[(size_t)i] = -2.0f * l[i];
         g[(size_t)i] = i % 3 ? 1.0 / (1.0 + 0.01 * i) : 1.0;
       }
       const float mixes[] = {1.0f, 0.5f, 0.0f}, outs[] = {1.0f, 0.7f};
       std::vector<float> al(l, l + n), ar(r, r + n), bl = al, br = ar;
       maximizer_apply_gains(al.data(), ar.data(), n, wet_l.data(), wet_r.data(), g.data(), mixes[round % 3],
                             outs[round % 2]);
       maximizer_apply_gains_scalar(bl.data(), br.data(), n, wet_l.data(), wet_r.data(), g.data(), mixes[round % 3],
                                    outs[round % 2]);
       return n == 0 || (std::memcmp(al.data(), bl.data(), (size_t)n * 4) == 0 &&
                         std::memcmp(ar.data(), br.data(), (size_t)n * 4) == 0);
     }},
    // Float channels to 16-bit frames; nothing written past the n frames.
    {"block_to_int16",
     [](const float *l, const float *r, int n, int) {
       std::vector<int16_t> a((size_t)n * 2 + 2, 7), b = a;
       engine_block_to_int16(l, r, a.data(), n);
       engine_block_to_int16_scalar(l, r, b.data(), n);
       return a == b;
     }},
    // 16-bit frames (halves of the float bits, and the extremes) to float
    // channels, stored or added.
    {"block_from_int16",
     [](const float *l, const float *, int n, int round) {
       std::vector<int16_t> in((size_t)n * 2);
       for (int i = 0; i < 2 * n; ++i) {
         uint32_t bits;
         std::memcpy(&bits, &l[i / 2], 4);
         in[(size_t)i] = (int16_t)(i & 1 ? bits : bits >> 16);
       }
       if (n > 0 && round % 3 == 0) {  // the extremes
         in[0] = -32768;
         in[(size_t)n * 2 - 1] = 32767;
       }
       std::vector<float> la((size_t)n + 1, 0.25f), ra((size_t)n + 1, -0.5f), lb = la, rb = ra;
       const bool add = round & 1;
       engine_block_from_int16(in.data(), la.data(), ra.data(), n, add);
       engine_block_from_int16_scalar(in.data(), lb.data(), rb.data(), n, add);
       return std::memcmp(la.data(), lb.data(), la.size() * 4) == 0 &&
              std::memcmp(ra.data(), rb.data(), ra.size() * 4) == 0;
     }},
};

class kernel_twins : public twin_param {};

// Every length to 40 from every start offset, with NaN, infinities, signed
// zeros, denormals, the clip limits and half-way points of the 16-bit steps
// placed anywhere.
TEST_P(kernel_twins, vector_path_equals_scalar_twin) {
  const kernel_case &c = kernel_cases[std::get<0>(GetParam())];
  const float specials[] = {NAN,  -NAN,  INFINITY, -INFINITY, -0.0f, 0.0f, 1e-40f, -1e-40f, 1.0f,
                            -1.0f, 0.99998474f, -1.0000305f, 1.5f / 32768.0f, 2.5f / 32768.0f,
                            -0.5f / 32768.0f, 3.0f, -7.5f};
  const int nspecials = (int)(sizeof specials / sizeof specials[0]);
  std::vector<float> l(48), r(48);
  uint32_t seed = 11;
  for (int round = 0; round < 300; ++round) {
    for (size_t i = 0; i < l.size(); ++i) {
      for (float *v : {&l[i], &r[i]}) {
        seed = seed * 1664525u + 1013904223u;
        *v = ((float)(seed >> 8) / 8388608.0f - 1.0f) * 1.2f;
        if ((seed & 15) == 0) *v = specials[(seed >> 4) % (uint32_t)nspecials];
      }
    }
    for (int start = 0; start < 4; ++start)
      for (int n = 0; n <= 40; ++n)
        ASSERT_TRUE(c.same(&l[(size_t)start], &r[(size_t)start], n, round))
            << "round " << round << " start " << start << " n " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(kernels, kernel_twins, rows_on_both_paths(kernel_cases),
                         [](const auto &p) { return row_path_name(kernel_cases, p.param); });

}  // namespace
