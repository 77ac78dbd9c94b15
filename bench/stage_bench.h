// Timing of one DSP stage on successive 128-frame stereo blocks of a prepared
// signal, including a 1 KB copy of fresh input per block. Counters:
// "per_frame" (CPU time per stereo frame) and "rtf" (audio seconds per CPU
// second at 44100 Hz).
#pragma once
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "tests/dsp_signal.h"

namespace stage_bench {

constexpr int BLOCK = 128;
constexpr int BLOCKS = 64;
constexpr int FRAMES = BLOCK * BLOCKS;
constexpr float RATE = dsp_test::RATE;

struct stereo_signal {
  std::vector<float> left, right;
};

// Runs process(left, right, BLOCK) on the signal's blocks in turn, one per iteration.
template <class Process>
void run_stage(benchmark::State &state, const stereo_signal &signal, Process process) {
  float l[BLOCK], r[BLOCK];
  int b = 0;
  for (auto _ : state) {
    std::memcpy(l, &signal.left[(size_t)b * BLOCK], sizeof l);
    std::memcpy(r, &signal.right[(size_t)b * BLOCK], sizeof r);
    process(l, r, BLOCK);
    benchmark::DoNotOptimize(l);
    benchmark::DoNotOptimize(r);
    b = (b + 1) % BLOCKS;
  }
  double frames = (double)state.iterations() * BLOCK;
  state.counters["per_frame"] = benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["rtf"] = benchmark::Counter(frames / RATE, benchmark::Counter::kIsRate);
}

}  // namespace stage_bench
