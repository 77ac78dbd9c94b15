// Cost of the dynamics stages (gate, transient shaper, compressor, maximizer)
// on 128-frame stereo blocks with the stage active (counters:
// bench/stage_bench.h).
#include <cmath>

#include "bench/stage_bench.h"
#include "dsp/compressor_stage.h"
#include "dsp/gate_stage.h"
#include "dsp/maximizer_stage.h"
#include "dsp/transient_stage.h"

namespace {

using stage_bench::RATE;

// Tone plus noise with a loud/quiet envelope every 2048 frames, so gates open
// and close and the followers see onsets.
stage_bench::stereo_signal make_signal() {
  const int n = stage_bench::FRAMES;
  std::vector<float> tone = dsp_test::sine(110.0, n, 1.0), noise = dsp_test::noise(n, 99, 0.05f);
  stage_bench::stereo_signal s = {std::vector<float>((size_t)n), std::vector<float>((size_t)n)};
  for (int i = 0; i < n; ++i) {
    float env = (i / 2048) & 1 ? 0.004f : 0.9f * expf(-(float)(i % 2048) / 3000.0f);
    s.left[(size_t)i] = env * (tone[(size_t)i] + noise[(size_t)i]);
    s.right[(size_t)i] = env * (0.8f * tone[(size_t)i] - noise[(size_t)i]);
  }
  return s;
}

template <class Record>
void run_stage(benchmark::State &state, Record &rec, void (*process)(Record *, float *, float *, int)) {
  static const stage_bench::stereo_signal signal = make_signal();
  stage_bench::run_stage(state, signal, [&](float *l, float *r, int n) { process(&rec, l, r, n); });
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
