// VST2 timing host: loads chains of VST2 modules at their defaults and times
// them on the same signals in host blocks of 128 frames (--block N for others)
// at 44100 Hz, alternating the chains and signals round by round, each signal
// through its own instances of every chain. Prints, for each signal, the
// CPU time of the calling thread per stereo frame of each chain (best round;
// threads a module runs beside the host's are not counted) and the ratio
// of each later chain to the first. --signal NAME (one of
// tools/cli/bench_cases.h, or "all"; repeatable) picks the signals, the
// host's own by default; --goal X prints X beside each ratio.
// With --silence-after-burst each chain instead gets one second of full-scale
// square noise, then S seconds of digital silence timed second by second
// against S seconds of the signal: the mean ratio and the slowest second.
// --state TEXT hands TEXT to the first module of the first chain (ours) as its chunk.
//
//   tandor-vst2-timing [--seconds S] [--rounds N] [--block N] [--silence-after-burst]
//                      [--state TEXT] [--signal NAME ...] [--goal X] --chain A.so[,B.so...] --chain ...
#include <dlfcn.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/vst2/vst2_abi.h"
#include "tools/cli/bench_cases.h"

namespace {

const int RATE = 44100;
int BLOCK = 128;  // host block size in frames (--block)

intptr_t host_callback(vst2_effect *, int32_t opcode, int32_t, intptr_t, void *, float) {
  switch (opcode) {
    case VST2_HOST_GET_VERSION: return 2400;
    case VST2_HOST_GET_SAMPLE_RATE: return RATE;
    case VST2_HOST_GET_BLOCK_SIZE: return BLOCK;
    default: return 0;
  }
}

struct plugin {
  void *handle = nullptr;
  vst2_effect *effect = nullptr;
  std::vector<std::vector<float>> in, out;
  std::vector<float *> in_ptr, out_ptr;
};

bool load(const std::string &path, plugin *p) {
  p->handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!p->handle) {
    std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), dlerror());
    return false;
  }
  auto entry = (vst2_effect * (*)(vst2_host_callback)) dlsym(p->handle, "VSTPluginMain");
  if (!entry) entry = (vst2_effect * (*)(vst2_host_callback)) dlsym(p->handle, "main");
  p->effect = entry ? entry(host_callback) : nullptr;
  if (!p->effect || p->effect->magic != VST2_MAGIC || !(p->effect->flags & VST2_FLAG_CAN_REPLACING) ||
      p->effect->num_outputs < 2) {
    std::fprintf(stderr, "%s: no usable stereo VST2 effect\n", path.c_str());
    return false;
  }
  vst2_effect *e = p->effect;
  e->dispatcher(e, VST2_EFF_OPEN, 0, 0, nullptr, 0.0f);
  e->dispatcher(e, VST2_EFF_SET_SAMPLE_RATE, 0, 0, nullptr, (float)RATE);
  e->dispatcher(e, VST2_EFF_SET_BLOCK_SIZE, 0, BLOCK, nullptr, 0.0f);
  e->dispatcher(e, VST2_EFF_MAINS_CHANGED, 0, 1, nullptr, 0.0f);
  e->dispatcher(e, VST2_EFF_START_PROCESS, 0, 0, nullptr, 0.0f);
  p->in.assign((size_t)(e->num_inputs > 2 ? e->num_inputs : 2), std::vector<float>(BLOCK));
  p->out.assign((size_t)e->num_outputs, std::vector<float>(BLOCK));
  for (auto &v : p->in) p->in_ptr.push_back(v.data());
  for (auto &v : p->out) p->out_ptr.push_back(v.data());
  return true;
}

void unload(plugin *p) {
  if (p->effect) {
    p->effect->dispatcher(p->effect, VST2_EFF_STOP_PROCESS, 0, 0, nullptr, 0.0f);
    p->effect->dispatcher(p->effect, VST2_EFF_MAINS_CHANGED, 0, 0, nullptr, 0.0f);
    p->effect->dispatcher(p->effect, VST2_EFF_CLOSE, 0, 0, nullptr, 0.0f);
  }
  // Modules stay loaded: some keep threads or atexit handlers.
}

double cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return (double)ts.tv_sec + 1e-9 * (double)ts.tv_nsec;
}

// Full-scale square noise: each sample +1 or -1 with the sign of the noise.
std::vector<float> square_noise(int frames, uint32_t seed) {
  std::vector<float> v = bench_signals::white(frames, seed, 1.0f);
  for (float &x : v) x = x < 0.0f ? -1.0f : 1.0f;
  return v;
}

// Runs the chain over the signal; returns CPU seconds.
double run_chain(std::vector<plugin> &chain, const std::vector<float> &l, const std::vector<float> &r) {
  const int blocks = (int)l.size() / BLOCK;
  double start = cpu_seconds();
  for (int b = 0; b < blocks; ++b) {
    std::memcpy(chain[0].in_ptr[0], &l[(size_t)b * BLOCK], BLOCK * sizeof(float));
    std::memcpy(chain[0].in_ptr[1], &r[(size_t)b * BLOCK], BLOCK * sizeof(float));
    for (size_t k = 0; k < chain.size(); ++k) {
      plugin &p = chain[k];
      if (k > 0) {
        std::memcpy(p.in_ptr[0], chain[k - 1].out_ptr[0], BLOCK * sizeof(float));
        std::memcpy(p.in_ptr[1], chain[k - 1].out_ptr[1], BLOCK * sizeof(float));
      }
      p.effect->process_replacing(p.effect, p.in_ptr.data(), p.out_ptr.data(), BLOCK);
    }
  }
  return cpu_seconds() - start;
}

// Seconds of silence after a burst, timed one by one against the signal.
void silence_after_burst(std::vector<plugin> &chain, const std::vector<float> &l, const std::vector<float> &r,
                         int seconds, const char *names) {
  const size_t second = (size_t)(RATE / BLOCK * BLOCK);
  const std::vector<float> bl = square_noise((int)second, 1), br = square_noise((int)second, 2), zero(second, 0.0f);
  std::vector<float> sl(l.begin(), l.begin() + (long)second), sr(r.begin(), r.begin() + (long)second);
  run_chain(chain, bl, br);
  double signal = 0.0, silence = 0.0, worst = 0.0;
  std::vector<double> quiet((size_t)seconds);
  for (int s = 0; s < seconds; ++s) {
    signal += run_chain(chain, sl, sr);
    quiet[(size_t)s] = run_chain(chain, zero, zero);
    silence += quiet[(size_t)s];
  }
  for (double q : quiet)
    if (q / (signal / seconds) > worst) worst = q / (signal / seconds);
  std::printf("%s: signal %.1f ns, silence %.1f ns per stereo frame; silence / signal %.2fx, slowest second %.2fx\n",
              names, signal / ((double)second * seconds) * 1e9, silence / ((double)second * seconds) * 1e9,
              silence / signal, worst);
}

int usage() {
  std::fprintf(stderr,
               "usage: tandor-vst2-timing [--seconds S] [--rounds N] [--block N] [--silence-after-burst] [--state TEXT] "
               "[--signal NAME|all ...] [--goal X] --chain A.so[,B.so...] ...\n");
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  double seconds = 10.0;
  int rounds = 5;
  bool burst = false;
  std::string state;
  double goal = 0.0;
  std::vector<int> signals;
  std::vector<std::vector<std::string>> chains;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--silence-after-burst") {
      burst = true;
      continue;
    }
    if (i + 1 >= argc) return usage();
    std::string v = argv[++i];
    if (a == "--seconds") {
      seconds = std::atof(v.c_str());
    } else if (a == "--state") {
      state = v;
    } else if (a == "--signal") {
      if (v == "all") {
        for (int k = 0; k < bench_signals::COUNT; ++k) signals.push_back(k);
      } else {
        const int k = bench_signals::find(v.c_str());
        if (k < 0) return usage();
        signals.push_back(k);
      }
    } else if (a == "--goal") {
      goal = std::atof(v.c_str());
    } else if (a == "--rounds") {
      rounds = std::atoi(v.c_str());
    } else if (a == "--block") {
      BLOCK = std::atoi(v.c_str());
    } else if (a == "--chain") {
      std::vector<std::string> paths;
      for (size_t pos = 0; pos <= v.size();) {
        size_t comma = v.find(',', pos);
        if (comma == std::string::npos) comma = v.size();
        if (comma > pos) paths.push_back(v.substr(pos, comma - pos));
        pos = comma + 1;
      }
      if (paths.empty()) return usage();
      chains.push_back(paths);
    } else {
      return usage();
    }
  }
  if (chains.empty() || !(seconds > 0.0) || rounds < 1 || BLOCK < 1 || BLOCK > RATE) return usage();

  if (signals.empty()) signals.push_back(bench_signals::find("own"));
  const size_t ns = burst ? 1 : signals.size();
  // loaded[k][c]: chain c's own instances for signal k, so no signal starts
  // where another left the detectors (a step between two signals would set
  // a limiter releasing through the next one's timing).
  std::vector<std::vector<std::vector<plugin>>> loaded(ns, std::vector<std::vector<plugin>>(chains.size()));
  for (size_t k = 0; k < ns; ++k)
    for (size_t c = 0; c < chains.size(); ++c) {
      loaded[k][c].resize(chains[c].size());
      for (size_t m = 0; m < chains[c].size(); ++m)
        if (!load(chains[c][m], &loaded[k][c][m])) return 1;
      vst2_effect *first = loaded[k][c][0].effect;
      if (c == 0 && !state.empty() &&
          first->dispatcher(first, VST2_EFF_SET_CHUNK, 1, (intptr_t)state.size() + 1, (void *)state.c_str(), 0.0f) !=
              1) {
        std::fprintf(stderr, "%s: state not taken\n", chains[c][0].c_str());
        return 1;
      }
    }
  const int one_second = RATE / BLOCK * BLOCK, timed = (int)(seconds * RATE) / BLOCK * BLOCK;
  std::vector<std::string> names(chains.size());
  for (size_t c = 0; c < chains.size(); ++c)
    for (const std::string &p : chains[c]) names[c] += (names[c].empty() ? "" : " + ") + p.substr(p.rfind('/') + 1);
  if (burst) {
    std::vector<float> l, r;
    bench_signals::rows[signals[0]].make(timed < one_second ? one_second : timed, l, r);
    for (size_t c = 0; c < chains.size(); ++c) silence_after_burst(loaded[0][c], l, r, (int)seconds, names[c].c_str());
    return 0;
  }
  std::vector<std::vector<float>> sl(ns), sr(ns);
  for (size_t k = 0; k < ns; ++k) bench_signals::rows[signals[k]].make(timed, sl[k], sr[k]);
  for (size_t k = 0; k < ns; ++k)
    for (auto &chain : loaded[k]) run_chain(chain, sl[k], sr[k]);  // warm-up
  // best[k][c]: signal k, chain c; every round goes through every signal and
  // chain, so a stretch of load falls on all of them alike.
  std::vector<std::vector<double>> best(ns, std::vector<double>(chains.size(), 1e300));
  for (int round = 0; round < rounds; ++round)
    for (size_t k = 0; k < ns; ++k)
      for (size_t c = 0; c < chains.size(); ++c) {
        double t = run_chain(loaded[k][c], sl[k], sr[k]);
        if (t < best[k][c]) best[k][c] = t;
      }
  const double frames = (double)timed;
  for (size_t k = 0; k < ns; ++k) {
    std::printf("signal %s (%s):\n", bench_signals::rows[signals[k]].name, bench_signals::rows[signals[k]].text);
    for (size_t c = 0; c < chains.size(); ++c)
      std::printf("  chain %zu: %8.1f ns per stereo frame, real-time factor %7.0f  (%s)\n", c + 1,
                  best[k][c] / frames * 1e9, frames / RATE / best[k][c], names[c].c_str());
    for (size_t c = 1; c < chains.size(); ++c) {
      const double ratio = best[k][c] / best[k][0];
      if (goal > 0.0)
        std::printf("  chain %zu / chain 1: %.2fx (goal at least %.1fx: %s)\n", c + 1, ratio, goal,
                    ratio >= goal ? "met" : "NOT met");
      else
        std::printf("  chain %zu / chain 1: %.2fx\n", c + 1, ratio);
    }
  }
  for (auto &set : loaded)
    for (auto &chain : set)
      for (plugin &p : chain) unload(&p);
  return 0;
}
