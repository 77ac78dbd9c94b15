// Engine cost per 128-frame block. Counters: "per_frame" (CPU time per stereo
// frame) and "rtf" (audio seconds per CPU second).
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "engine/engine.h"
#include "tools/cli/bench_cases.h"

namespace {

std::vector<int16_t> test_signal(int frames) {
  std::vector<int16_t> v((size_t)frames * 2);
  uint32_t seed = 12345;
  for (int i = 0; i < frames; ++i) {
    seed = seed * 1664525u + 1013904223u;
    float noise = ((float)(seed >> 9) / 8388608.0f - 1.0f) * 0.1f;
    float s = 0.4f * sinf(2.0f * 3.14159265f * 110.0f * (float)i / 44100.0f) + noise;
    v[2 * (size_t)i] = (int16_t)(s * 32767.0f);
    v[2 * (size_t)i + 1] = (int16_t)(0.9f * s * 32767.0f);
  }
  return v;
}

// silence_after: seconds of signal, then that many of digital silence before
// timing silence (filter and detector memories decaying toward zero).
void run_engine(benchmark::State &state, const char *const *settings, int silence_after = 0) {
  const engine_ops *ops = engine_get_ops();
  engine *e = ops->create(0);
  for (const char *const *kv = settings; kv && kv[0]; kv += 2) ops->set(e, kv[0], kv[1]);
  const int blocks = 64;
  std::vector<int16_t> in = test_signal(ENGINE_BLOCK * blocks), out(in.size());
  if (silence_after > 0) {
    const int warm = silence_after * ENGINE_RATE / ENGINE_BLOCK;
    for (int b = 0; b < warm; ++b)
      ops->process(e, &in[(size_t)(b % blocks) * ENGINE_BLOCK * 2], out.data(), ENGINE_BLOCK);
    std::fill(in.begin(), in.end(), (int16_t)0);
    for (int b = 0; b < warm; ++b) ops->process(e, in.data(), out.data(), ENGINE_BLOCK);
  }
  int b = 0;
  for (auto _ : state) {
    ops->process(e, &in[(size_t)b * ENGINE_BLOCK * 2], &out[(size_t)b * ENGINE_BLOCK * 2], ENGINE_BLOCK);
    b = (b + 1) % blocks;
    benchmark::DoNotOptimize(out.data());
  }
  const double frames = (double)state.iterations() * ENGINE_BLOCK;
  state.counters["per_frame"] =
      benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["rtf"] = benchmark::Counter(frames / ENGINE_RATE, benchmark::Counter::kIsRate);
  ops->destroy(e);
}

void BM_engine_defaults(benchmark::State &state) { run_engine(state, nullptr); }
BENCHMARK(BM_engine_defaults);

// Every stage on (tools/cli/bench_cases.h).
const char *const *const worst_case = bench_worst_case;
void BM_engine_worst_case(benchmark::State &state) { run_engine(state, worst_case); }
BENCHMARK(BM_engine_worst_case);
void BM_engine_worst_case_silence(benchmark::State &state) { run_engine(state, worst_case, 5); }
BENCHMARK(BM_engine_worst_case_silence);

// One stage on, every other switched off; the argument is the stage type.
const char *const all_off[] = {"in_on", "off", "ph_on", "off", "wd_on", "off", "bm_on", "off",
                               "bal_on", "off", "ts_on", "off", "gt_on", "off", "eq_on", "off",
                               "lp_on", "off", "hp_on", "off", "cp_on", "off", "mx_on", "off"};
const char *const stage_alone[][9] = {
    {"in_on", "on", "in_gain", "0.8", nullptr},
    {"ph_on", "on", "ph_inv", "on", nullptr},
    {"wd_on", "on", "width", "0.5", nullptr},
    {"bm_on", "on", nullptr},
    {"bal_on", "on", "balance", "0.3", nullptr},
    {"ts_on", "on", "ts_att", "0.9", "ts_sus", "0.2", nullptr},
    {"gt_on", "on", "gt_thr", "0.2", nullptr},
    {"eq_on", "on", nullptr},
    {"lp_on", "on", "lp_cut", "0.8", "lp_curve", "BRICK", nullptr},
    {"hp_on", "on", "hp_cut", "0.1", "hp_curve", "BRICK", nullptr},
    {"cp_on", "on", "cp_thr", "0.5", "cp_ratio", "0.5", nullptr},
    {"mx_on", "on", "mx_thr", "0.5", nullptr},
};
void BM_engine_stage_alone(benchmark::State &state) {
  std::vector<const char *> kv(std::begin(all_off), std::end(all_off));
  for (const char *const *p = stage_alone[state.range(0)]; *p; ++p) kv.push_back(*p);
  kv.push_back(nullptr);
  run_engine(state, kv.data());
}
BENCHMARK(BM_engine_stage_alone)->ArgName("type")->DenseRange(0, 11);

}  // namespace

namespace {

// Denormal guard: the cost of digital silence in the seconds after a
// full-scale burst, when filter and detector memories decay toward zero,
// against the cost of signal. Counters: "silence_over_signal" for the whole
// decay, "worst_second" for its slowest second (both should stay near 1).
// Arguments: the settings (below) and the seconds of silence timed; the slow
// high-pass (low cutoff, some resonance) decays toward zero for minutes.
const char *const every_filter_on[] = {
    "bm_on", "on", "eq_mode", "ISOLATOR", "lp_curve", "BRICK", "lp_cut", "0.8",
    "hp_curve", "BRICK", "hp_cut", "0.1", "hp_res", "0.5", nullptr};
const char *const slow_highpass[] = {"hp_on", "on", "hp_curve", "BRICK", "hp_cut", "0.1", "hp_res", "0.5", nullptr};
const char *const *const burst_settings[] = {worst_case, nullptr, every_filter_on, slow_highpass};
const char *const burst_setting_names[] = {"worst case", "defaults", "every filter on", "slow high-pass"};

void BM_engine_silence_after_burst(benchmark::State &state) {
  const engine_ops *ops = engine_get_ops();
  const char *const *settings = burst_settings[state.range(0)];
  const int per_second = ENGINE_RATE / ENGINE_BLOCK, seconds = (int)state.range(1);
  std::vector<int16_t> signal = test_signal(ENGINE_BLOCK * per_second), silence(signal.size(), 0), out(signal.size());
  std::vector<int16_t> burst(signal.size());
  for (size_t i = 0; i < burst.size(); ++i) burst[i] = signal[i] >= 0 ? 32767 : -32768;
  // Thread CPU time: the figures stay meaningful on a shared machine.
  auto cpu_now = [] {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + ts.tv_nsec * 1e-9;
  };
  double signal_s = 0, silence_s = 0, worst_second = 0;
  for (auto _ : state) {
    engine *sig = ops->create(0), *sil = ops->create(0);
    for (const char *const *kv = settings; kv && kv[0]; kv += 2) {
      ops->set(sig, kv[0], kv[1]);
      ops->set(sil, kv[0], kv[1]);
    }
    for (int b = 0; b < per_second; ++b)
      ops->process(sil, &burst[(size_t)b * ENGINE_BLOCK * 2], out.data(), ENGINE_BLOCK);
    std::vector<double> sig_t((size_t)seconds), sil_t((size_t)seconds);
    for (int s = 0; s < seconds; ++s) {
      double t0 = cpu_now();
      for (int b = 0; b < per_second; ++b)
        ops->process(sig, &signal[(size_t)b * ENGINE_BLOCK * 2], out.data(), ENGINE_BLOCK);
      double t1 = cpu_now();
      for (int b = 0; b < per_second; ++b) ops->process(sil, silence.data(), out.data(), ENGINE_BLOCK);
      double t2 = cpu_now();
      sig_t[(size_t)s] = t1 - t0;
      sil_t[(size_t)s] = t2 - t1;
    }
    double sig_sum = 0, sil_sum = 0;
    for (int s = 0; s < seconds; ++s) {
      sig_sum += sig_t[(size_t)s];
      sil_sum += sil_t[(size_t)s];
    }
    for (int s = 0; s < seconds; ++s) worst_second = std::max(worst_second, sil_t[(size_t)s] / (sig_sum / seconds));
    signal_s += sig_sum;
    silence_s += sil_sum;
    ops->destroy(sig);
    ops->destroy(sil);
  }
  state.SetLabel(burst_setting_names[state.range(0)]);
  state.counters["silence_over_signal"] = silence_s / signal_s;
  state.counters["worst_second"] = worst_second;
}
BENCHMARK(BM_engine_silence_after_burst)
    ->ArgNames({"settings", "seconds"})
    ->Args({0, 20})
    ->Args({1, 20})
    ->Args({2, 20})
    ->Args({3, 200})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
