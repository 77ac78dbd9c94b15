// Cost of the dynamics stages (gate, transient shaper, compressor, maximizer)
// on 128-frame stereo blocks with the stage active. "ns_per_frame" is the CPU
// time per stereo frame (printed with its unit), "rtf" audio seconds per CPU
// second at 44100 Hz.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "dsp/compressor_stage.h"
#include "dsp/gate_stage.h"
#include "dsp/maximizer_stage.h"
#include "dsp/transient_stage.h"

namespace {

const int BLOCK = 128;
const int BLOCKS = 64;
const float RATE = 44100.0f;

// Tone plus noise with a loud/quiet envelope every 2048 frames, so gates open
// and close and the followers see onsets.
struct test_audio {
  std::vector<float> left, right;
  test_audio() : left(BLOCK * BLOCKS), right(BLOCK * BLOCKS) {
    uint32_t seed = 99;
    for (int i = 0; i < BLOCK * BLOCKS; ++i) {
      seed = seed * 1664525u + 1013904223u;
      float noise = ((float)(seed >> 9) / 8388608.0f - 1.0f) * 0.05f;
      float env = (i / 2048) & 1 ? 0.004f : 0.9f * expf(-(float)(i % 2048) / 3000.0f);
      float tone = sinf(2.0f * 3.14159265f * 110.0f * (float)i / RATE);
      left[(size_t)i] = env * (tone + noise);
      right[(size_t)i] = env * (0.8f * tone - noise);
    }
  }
};

template <class Record>
void run_stage(benchmark::State &state, Record &rec, void (*process)(Record *, float *, float *, int)) {
  static const test_audio audio;
  float l[BLOCK], r[BLOCK];
  int b = 0;
  for (auto _ : state) {
    std::memcpy(l, &audio.left[(size_t)b * BLOCK], sizeof l);
    std::memcpy(r, &audio.right[(size_t)b * BLOCK], sizeof r);
    process(&rec, l, r, BLOCK);
    benchmark::DoNotOptimize(l);
    benchmark::DoNotOptimize(r);
    b = (b + 1) % BLOCKS;
  }
  const double frames = (double)state.iterations() * BLOCK;
  state.counters["ns_per_frame"] =
      benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["rtf"] = benchmark::Counter(frames / RATE, benchmark::Counter::kIsRate);
}

void BM_dsp2_gate(benchmark::State &state) {
  gate_stage g;
  gate_init(&g, RATE);
  gate_set(&g, -30.0f, 1.0f, 20.0f, 80.0f);
  gate_set_flip(&g, state.range(0) != 0);
  gate_reset(&g);
  run_stage(state, g, gate_process);
}
BENCHMARK(BM_dsp2_gate)->ArgName("flip")->Arg(0)->Arg(1);

void BM_dsp2_transient(benchmark::State &state) {
  transient_stage t;
  transient_init(&t, RATE);
  transient_set(&t, state.range(0) != 0, true, false, 0.8f, 0.5f, 0.3f, 0.6f);
  transient_reset(&t);
  run_stage(state, t, transient_process);
}
BENCHMARK(BM_dsp2_transient)->ArgName("clip")->Arg(0)->Arg(1);

void BM_dsp2_compressor(benchmark::State &state) {
  compressor_stage c;
  compressor_init(&c, RATE);
  compressor_set(&c, state.range(0) != 0, true, -24.0f, 4.0f, 5.0f, 120.0f);
  compressor_reset(&c);
  run_stage(state, c, compressor_process);
}
BENCHMARK(BM_dsp2_compressor)->ArgName("rms")->Arg(0)->Arg(1);

void BM_dsp2_maximizer(benchmark::State &state) {
  maximizer_stage m;
  maximizer_init(&m, RATE);
  maximizer_set(&m, -9.0f, 0.05f, 100.0f, -0.3f);
  maximizer_reset(&m);
  run_stage(state, m, maximizer_process);
}
BENCHMARK(BM_dsp2_maximizer);

}  // namespace
