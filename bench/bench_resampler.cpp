// Rate converter cost per direction, as the shells use it at 48 and 96 kHz
// (and 192 kHz in). "rtf" is audio seconds (at the output rate) per CPU
// second; "frames/s" counts output frames and "per_frame" is the CPU time per
// output stereo frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "dsp/resampler.h"

namespace {

void run_resampler(benchmark::State &state, double from_rate, double to_rate) {
  std::unique_ptr<zvk_resampler> r(new zvk_resampler);
  if (!resampler_init(r.get(), from_rate, to_rate)) {
    state.SkipWithError("init failed");
    return;
  }
  const int chunk = 512;
  std::vector<float> in_l(chunk), in_r(chunk), out_l(4 * chunk), out_r(4 * chunk);
  for (int i = 0; i < chunk; ++i) {
    in_l[i] = 0.5f * sinf(0.031f * (float)i);
    in_r[i] = 0.4f * sinf(0.017f * (float)i);
  }
  long produced = 0;
  for (auto _ : state) {
    int taken = resampler_push(r.get(), in_l.data(), in_r.data(), chunk);
    produced += resampler_pull(r.get(), out_l.data(), out_r.data(), 4 * chunk);
    benchmark::DoNotOptimize(out_l.data());
    benchmark::DoNotOptimize(taken);
  }
  state.counters["frames/s"] = benchmark::Counter((double)produced, benchmark::Counter::kIsRate);
  state.counters["per_frame"] =
      benchmark::Counter((double)produced, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["rtf"] = benchmark::Counter((double)produced / to_rate, benchmark::Counter::kIsRate);
  resampler_free(r.get());
}

void BM_resampler_48000_to_44100(benchmark::State &state) { run_resampler(state, 48000, 44100); }
void BM_resampler_44100_to_48000(benchmark::State &state) { run_resampler(state, 44100, 48000); }
void BM_resampler_96000_to_44100(benchmark::State &state) { run_resampler(state, 96000, 44100); }
void BM_resampler_44100_to_96000(benchmark::State &state) { run_resampler(state, 44100, 96000); }
void BM_resampler_192000_to_44100(benchmark::State &state) { run_resampler(state, 192000, 44100); }

}  // namespace

BENCHMARK(BM_resampler_48000_to_44100);
BENCHMARK(BM_resampler_44100_to_48000);
BENCHMARK(BM_resampler_96000_to_44100);
BENCHMARK(BM_resampler_44100_to_96000);
BENCHMARK(BM_resampler_192000_to_44100);
