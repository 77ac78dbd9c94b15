// tandor-stage-cost: runs the Engine through engine_ops, as a shell does, on
// one of the benchmark signals (tools/cli/bench_cases.h) at defaults or in the
// worst case, in 128-frame blocks. One second of warm-up, then SECONDS in
// stage_cost_measured(), the function tools/stage_cost.sh has callgrind count.
//
//   tandor-stage-cost [--worst] [--seconds S] SIGNAL
//   tandor-stage-cost --worst-state      (prints the worst case's state string)
//   tandor-stage-cost --list             (prints the signals)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/engine.h"
#include "tools/cli/bench_cases.h"

namespace {

std::vector<int16_t> to_int16(const std::vector<float> &l, const std::vector<float> &r) {
  std::vector<int16_t> v(l.size() * 2);
  for (size_t i = 0; i < l.size(); ++i) {
    const float s[2] = {l[i], r[i]};
    for (int c = 0; c < 2; ++c) {
      float x = s[c] * 32767.0f;
      x = x > 32767.0f ? 32767.0f : x < -32768.0f ? -32768.0f : x;
      v[2 * i + (size_t)c] = (int16_t)std::lrintf(x);
    }
  }
  return v;
}

void run(const engine_ops *ops, engine *e, const std::vector<int16_t> &in, std::vector<int16_t> &out) {
  for (size_t f = 0; f + ENGINE_BLOCK <= in.size() / 2; f += ENGINE_BLOCK)
    ops->process(e, &in[2 * f], &out[2 * f], ENGINE_BLOCK);
}

}  // namespace

extern "C" __attribute__((noinline)) void stage_cost_measured(const engine_ops *ops, engine *e,
                                                               const std::vector<int16_t> &in,
                                                               std::vector<int16_t> &out) {
  run(ops, e, in, out);
  __asm__ volatile("" ::: "memory");
}

int main(int argc, char **argv) {
  bool worst = false;
  double seconds = 2.0;
  const char *signal = nullptr;
  const engine_ops *ops = engine_get_ops();
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--worst")) {
      worst = true;
    } else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (!std::strcmp(argv[i], "--list")) {
      for (const bench_signals::row &r : bench_signals::rows) std::printf("%-8s %s\n", r.name, r.text);
      return 0;
    } else if (!std::strcmp(argv[i], "--worst-state")) {
      engine *e = ops->create(0);
      for (const char *const *kv = bench_worst_case; kv[0]; kv += 2) ops->set(e, kv[0], kv[1]);
      char buf[8192];
      ops->get(e, "state", buf, (int)sizeof buf);
      std::printf("%s\n", buf);
      ops->destroy(e);
      return 0;
    } else if (!signal && argv[i][0] != '-') {
      signal = argv[i];
    } else {
      signal = nullptr;
      break;
    }
  }
  const int which = signal ? bench_signals::find(signal) : -1;
  if (which < 0 || !(seconds > 0.0)) {
    std::fprintf(stderr, "usage: tandor-stage-cost [--worst] [--seconds S] SIGNAL | --worst-state | --list\n");
    return 2;
  }
  const int frames = (int)((1.0 + seconds) * ENGINE_RATE) / ENGINE_BLOCK * ENGINE_BLOCK;
  const int warm = ENGINE_RATE / ENGINE_BLOCK * ENGINE_BLOCK;
  std::vector<float> l, r;
  bench_signals::rows[which].make(frames, l, r);
  const std::vector<int16_t> all = to_int16(l, r);
  const std::vector<int16_t> head(all.begin(), all.begin() + 2 * (long)warm), tail(all.begin() + 2 * (long)warm, all.end());
  std::vector<int16_t> out(all.size());

  engine *e = ops->create(0);
  if (worst)
    for (const char *const *kv = bench_worst_case; kv[0]; kv += 2) ops->set(e, kv[0], kv[1]);
  run(ops, e, head, out);
  stage_cost_measured(ops, e, tail, out);
  std::printf("%s %s: %zu frames measured\n", worst ? "worst" : "defaults", signal, tail.size() / 2);
  ops->destroy(e);
  return 0;
}
