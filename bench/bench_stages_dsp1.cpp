// Cost of the input stages, the equaliser/isolator and the filters, one
// 128-frame block per iteration (including a 1 KB copy of fresh input).
// Counters: "per_frame" (CPU time per stereo frame) and "rtf" (audio seconds
// per CPU second at 44100 Hz).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "dsp/eq_stage.h"
#include "dsp/filter_stage.h"
#include "dsp/input_stages.h"
#include "engine/params.h"

namespace {

constexpr int BLOCK = 128;
constexpr int BLOCKS = 64;
constexpr float RATE = 44100.0f;

struct test_audio {
  std::vector<float> left, right;
  test_audio() : left(BLOCK * BLOCKS), right(BLOCK * BLOCKS) {
    uint32_t seed = 99;
    for (size_t i = 0; i < left.size(); ++i) {
      seed = seed * 1664525u + 1013904223u;
      left[i] = ((float)(seed >> 8) / 8388608.0f - 1.0f) * 0.3f;
      seed = seed * 1664525u + 1013904223u;
      right[i] = ((float)(seed >> 8) / 8388608.0f - 1.0f) * 0.3f;
    }
  }
};

// Runs process(left, right, n) on successive blocks; before(iteration) may retune.
template <class Process>
void run_stage(benchmark::State &state, Process process) {
  static const test_audio audio;
  float l[BLOCK], r[BLOCK];
  int b = 0;
  for (auto _ : state) {
    std::memcpy(l, &audio.left[(size_t)b * BLOCK], sizeof l);
    std::memcpy(r, &audio.right[(size_t)b * BLOCK], sizeof r);
    process(l, r, BLOCK);
    benchmark::DoNotOptimize(l);
    benchmark::DoNotOptimize(r);
    b = (b + 1) % BLOCKS;
  }
  double frames = (double)state.iterations() * BLOCK;
  state.counters["per_frame"] =
      benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["rtf"] = benchmark::Counter(frames / RATE, benchmark::Counter::kIsRate);
}

void BM_gain(benchmark::State &state) {
  gain_stage s;
  gain_init(&s, RATE);
  gain_set(&s, -3.0f);
  gain_reset(&s);
  run_stage(state, [&](float *l, float *r, int n) { gain_process(&s, l, r, n); });
}
BENCHMARK(BM_gain);

void BM_phase(benchmark::State &state) {
  phase_stage s;
  phase_init(&s, RATE);
  phase_set(&s, true);
  phase_reset(&s);
  run_stage(state, [&](float *l, float *r, int n) { phase_process(&s, l, r, n); });
}
BENCHMARK(BM_phase);

void BM_width(benchmark::State &state) {
  width_stage s;
  width_init(&s, RATE);
  width_set(&s, 0.6f);
  width_reset(&s);
  run_stage(state, [&](float *l, float *r, int n) { width_process(&s, l, r, n); });
}
BENCHMARK(BM_width);

void BM_balance(benchmark::State &state) {
  balance_stage s;
  balance_init(&s, RATE);
  balance_set(&s, 0.3f);
  balance_reset(&s);
  run_stage(state, [&](float *l, float *r, int n) { balance_process(&s, l, r, n); });
}
BENCHMARK(BM_balance);

template <void (*Process)(bass_mono_stage *, float *, float *, int)>
void BM_bass_mono(benchmark::State &state) {
  bass_mono_stage s;
  bass_mono_init(&s, RATE);
  bass_mono_set(&s, 150.0f);
  bass_mono_reset(&s);
  run_stage(state, [&](float *l, float *r, int n) { Process(&s, l, r, n); });
}
BENCHMARK_TEMPLATE(BM_bass_mono, bass_mono_process)->Name("BM_bass_mono");
BENCHMARK_TEMPLATE(BM_bass_mono, bass_mono_process_scalar)->Name("BM_bass_mono_scalar");

// Arg: mode 0 EQ, 1 ISOLATOR.
template <void (*Process)(eq_stage *, float *, float *, int)>
void BM_eq(benchmark::State &state) {
  eq_stage s;
  eq_init(&s, RATE);
  eq_set_mode(&s, (int)state.range(0));
  eq_set_bands(&s, 0.7f, 0.4f, 0.6f);
  eq_reset(&s);
  state.SetLabel(state.range(0) ? "ISOLATOR" : "EQ");
  run_stage(state, [&](float *l, float *r, int n) { Process(&s, l, r, n); });
}
BENCHMARK_TEMPLATE(BM_eq, eq_process)->Name("BM_eq")->Arg(0)->Arg(1);
BENCHMARK_TEMPLATE(BM_eq, eq_process_scalar)->Name("BM_eq_scalar")->Arg(1);

// Arg: curve index.
template <void (*Process)(filter_stage *, float *, float *, int)>
void BM_lowpass(benchmark::State &state) {
  filter_stage s;
  filter_init(&s, 0, RATE);
  filter_set(&s, (int)state.range(0), 0.6f, 0.3f);
  filter_reset(&s);
  state.SetLabel(curve_steps[state.range(0)]);
  run_stage(state, [&](float *l, float *r, int n) { Process(&s, l, r, n); });
}
BENCHMARK_TEMPLATE(BM_lowpass, filter_process)->Name("BM_lowpass")->DenseRange(0, FILTER_CURVES - 1);
BENCHMARK_TEMPLATE(BM_lowpass, filter_process_scalar)->Name("BM_lowpass_scalar")->Arg(5);

// Worst case: a change between "96" and "BRICK" always running (8 + 16 sections
// per channel); a new change is requested as soon as the previous one commits.
template <void (*Process)(filter_stage *, float *, float *, int)>
void BM_lowpass_change_96_brick(benchmark::State &state) {
  filter_stage s;
  filter_init(&s, 0, RATE);
  filter_set(&s, 4, 0.6f, 0.3f);
  filter_reset(&s);
  run_stage(state, [&](float *l, float *r, int n) {
    if (s.pending_curve < 0) filter_set(&s, s.active_curve == 4 ? 5 : 4, 0.6f, 0.3f);
    Process(&s, l, r, n);
  });
}
BENCHMARK_TEMPLATE(BM_lowpass_change_96_brick, filter_process)->Name("BM_lowpass_change_96_brick");
BENCHMARK_TEMPLATE(BM_lowpass_change_96_brick, filter_process_scalar)->Name("BM_lowpass_change_96_brick_scalar");

}  // namespace
