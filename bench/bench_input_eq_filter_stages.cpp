// Cost of the input stages, the equaliser/isolator and the filters, one
// 128-frame block per iteration (counters: bench/stage_bench.h).
#include "bench/stage_bench.h"
#include "dsp/eq_stage.h"
#include "dsp/filter_stage.h"
#include "dsp/input_stages.h"
#include "engine/params.h"

namespace {

using stage_bench::RATE;

// Uniform noise at a third of full scale, each channel its own.
template <class Process>
void run_stage(benchmark::State &state, Process process) {
  static const stage_bench::stereo_signal noise = {dsp_test::noise(stage_bench::FRAMES, 99, 0.3f),
                                                   dsp_test::noise(stage_bench::FRAMES, 100, 0.3f)};
  stage_bench::run_stage(state, noise, process);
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
