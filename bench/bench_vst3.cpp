// Cost of one VST3 process call of 128 host frames through the loaded module,
// at the Engine rate (no conversion) and at 48 kHz (both converters), with
// parameter and output change lists as a host passes them. Counters:
// "per_frame" (CPU time per host stereo frame) and "rtf".
#ifdef TANDOR_VST3_MODULE
#include <benchmark/benchmark.h>

#include <cmath>

#include "tests/vst3/vst3_test_host.h"

namespace {

using namespace vst3_host;

void process_128(benchmark::State &state) {
  static module m(TANDOR_VST3_MODULE);
  if (!m.factory) {
    state.SkipWithError("module not loaded");
    return;
  }
  double rate = (double)state.range(0);
  instance inst(m);
  inst.setup(rate, 128);
  inst.activate(true);
  inst.processing(true);
  const int n = 128, periods = 64;
  std::vector<float> l((size_t)n * periods), r(l.size()), ol(n), orr(n);
  for (size_t i = 0; i < l.size(); ++i) {
    l[i] = 0.4f * std::sin(2.0f * 3.14159265f * 110.0f * (float)i / (float)rate);
    r[i] = 0.9f * l[i];
  }
  block b;
  int k = 0;
  for (auto _ : state) {
    b.out_changes.clear();
    b.run(inst, l.data() + (size_t)k * n, r.data() + (size_t)k * n, ol.data(), orr.data(), n);
    benchmark::DoNotOptimize(ol.data());
    k = (k + 1) % periods;
  }
  const double frames = (double)state.iterations() * n;
  state.counters["per_frame"] =
      benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["rtf"] = benchmark::Counter(frames / rate, benchmark::Counter::kIsRate);
}
BENCHMARK(process_128)->Arg(44100)->Arg(48000)->Arg(96000)->Unit(benchmark::kMicrosecond);

}  // namespace
#endif
