// tandor-soak: runs the built VST3 and VST2 modules for a given time the way
// a busy host session does - random automation, MIDI, block sizes, state loads
// and saves on a second thread, and (VST3) sample-rate changes - checking as it
// goes that every output sample is finite, that every value stays in 0..1 and
// that a state loaded and then edited saves back exactly as a fresh instance
// gives it. Prints calls per second and the largest process time seen.
//
//   tandor-soak [--seconds N] [--seed N] vst3|vst2 ...
// Exit status 0 when no fault was seen, 1 otherwise, 2 for bad arguments.
#include <dlfcn.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/params.h"
#include "platform/vst2/vst2_abi.h"
#include "tests/stress/host_traffic.h"
#include "platform/vst3/vst3_host.h"

namespace {

using clock_type = std::chrono::steady_clock;
using namespace vst3_host;

const uint32_t ID_BYPASS = 0x7FFF0001, ID_PROGRAM = 0x7FFF0000, ID_MIDI = 0x40000000;

struct soak_stats {
  long calls = 0, frames = 0, checks = 0, faults = 0;
  double worst_us = 0, worst_cpu_us = 0;
  std::atomic<long> side_calls{0};
  std::atomic<long> side_faults{0};
};

void fault(soak_stats &s, const char *what, long detail = 0) {
  if (s.faults < 20) fprintf(stderr, "tandor-soak: fault: %s (%ld)\n", what, detail);
  ++s.faults;
}

using host_traffic::automatable_rows;
using host_traffic::step_value;

bool all_finite(const std::vector<float> &v, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[(size_t)i])) return false;
  return true;
}

// The second thread: a loop of host queries and state traffic that stops
// while the main thread checks state consistency.
struct side_thread {
  std::atomic<bool> stop{false}, hold{false}, holding{false};
  std::thread t;
  template <typename F>
  void start(F body) {
    t = std::thread([this, body]() mutable {
      std::mt19937 rng(99);
      while (!stop.load()) {
        if (hold.load()) {
          holding = true;
          std::this_thread::sleep_for(std::chrono::microseconds(200));
          continue;
        }
        holding = false;
        body(rng);
      }
    });
  }
  void pause() {
    hold = true;
    while (!holding.load()) std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  void resume() { hold = false; }
  void finish() {
    stop = true;
    if (t.joinable()) t.join();
  }
};

double thread_cpu_us() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return (double)ts.tv_sec * 1e6 + ts.tv_nsec * 1e-3;
}

// Wall and thread CPU time of one process call. The wall time includes waits
// for engine_lock and, on a loaded machine, for a core; the CPU time does not.
struct call_timer {
  clock_type::time_point wall = clock_type::now();
  double cpu = thread_cpu_us();
  void stop(soak_stats &s) const {
    s.worst_us = std::max(s.worst_us, std::chrono::duration<double, std::micro>(clock_type::now() - wall).count());
    s.worst_cpu_us = std::max(s.worst_cpu_us, thread_cpu_us() - cpu);
  }
};

void report(const char *name, double seconds, const soak_stats &s) {
  printf("%s: %.1f s, %ld process calls (%.0f/s), %ld frames, largest process %.0f us wall, %.0f us CPU, "
         "%ld side-thread calls, %ld state checks, %ld faults\n",
         name, seconds, s.calls, s.calls / seconds, s.frames, s.worst_us, s.worst_cpu_us, s.side_calls.load(),
         s.checks, s.faults + s.side_faults.load());
}

// --- VST3 ---------------------------------------------------------------------

struct vst3_edit {
  uint32_t id;
  double value;
};

vst3_result vst3_process(instance &inst, const std::vector<vst3_edit> &edits, event_list *events,
                         std::vector<float> *io, int frames, soak_stats *s) {
  block b;
  for (const vst3_edit &e : edits) b.in_changes.add(e.id, e.value, 0);
  if (events) b.events = *events;
  call_timer timer;
  vst3_result r = b.run(inst, io[0].data(), io[1].data(), io[2].data(), io[3].data(), frames);
  if (s) {
    timer.stop(*s);
    for (param_queue *q : b.out_changes.queues)
      for (auto &pt : q->points)
        if (!(pt.second >= 0.0 && pt.second <= 1.0)) fault(*s, "VST3 output change outside 0..1", (long)q->id);
  }
  return r;
}

std::string vst3_expected(module &m, const std::string &chunk, const std::vector<vst3_edit> &edits) {
  instance ref(m);
  std::vector<float> io[4] = {std::vector<float>(64), std::vector<float>(64), std::vector<float>(64),
                              std::vector<float>(64)};
  if (!ref.comp || ref.setup(44100.0, 4096) != VST3_RESULT_OK || ref.load(chunk) != VST3_RESULT_OK ||
      vst3_process(ref, edits, nullptr, io, 64, nullptr) != VST3_RESULT_OK)
    return "";
  return ref.state();
}

bool soak_vst3(const char *path, double seconds, uint32_t seed) {
  module m(path);
  if (!m.factory) {
    fprintf(stderr, "tandor-soak: cannot load %s\n", path);
    return false;
  }
  instance inst(m);
  soak_stats s;
  if (!inst.comp || inst.setup(48000.0, 4096) != VST3_RESULT_OK || inst.activate(true) != VST3_RESULT_OK) {
    fprintf(stderr, "tandor-soak: VST3 instance refused to start\n");
    return false;
  }
  std::mt19937 rng(seed);
  std::vector<int> rows = automatable_rows();
  // A few chunks to load, made by edited fresh instances.
  std::vector<std::string> chunks;
  for (int i = 0; i < 4; ++i) {
    instance fresh(m);
    std::vector<vst3_edit> edits;
    for (int k = 0; k < 30; ++k) edits.push_back({(uint32_t)rows[rng() % rows.size()], (rng() % 10001) / 10000.0});
    chunks.push_back(vst3_expected(m, fresh.state(), edits));
  }

  side_thread side;
  side.start([&](std::mt19937 &r) {
    uint32_t row = r() % PARAM_COUNT;
    double v = inst.get(row);
    if (!(v >= 0.0 && v <= 1.0)) s.side_faults.fetch_add(1);
    inst.text(row, (r() % 1000) / 999.0);
    inst.ctrl->vtbl->set_param_normalized(inst.ctrl, r() % PARAM_COUNT, (r() % 1000) / 999.0);
    if (r() % 32 == 0) {
      if (inst.state().rfind("zvk-vst3 state\n", 0) != 0) s.side_faults.fetch_add(1);
      if (inst.load(chunks[r() % chunks.size()]) != VST3_RESULT_OK) s.side_faults.fetch_add(1);
    }
    s.side_calls.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  });

  const double rates[] = {44100.0, 48000.0, 96000.0, 22050.0, 88200.0, 192000.0};
  std::vector<float> io[4];
  for (auto &v : io) v.resize(4096);
  double phase = 0;
  auto start = clock_type::now();
  auto next_check = start + std::chrono::seconds(2);
  auto next_rate = start + std::chrono::milliseconds(1500);
  double rate = 48000.0;
  while (std::chrono::duration<double>(clock_type::now() - start).count() < seconds) {
    int frames = rng() % 20 == 0 ? 0 : 1 + (int)(rng() % 2048);
    for (int i = 0; i < frames; ++i, phase += 0.03) {
      io[0][(size_t)i] = 0.8f * (float)std::sin(phase);
      io[1][(size_t)i] = (rng() % 1000 == 0) ? 1.5f : 0.8f * (float)std::sin(phase * 1.3);
    }
    std::vector<vst3_edit> edits;
    for (int k = (int)(rng() % 6); k > 0; --k)
      edits.push_back({(uint32_t)rows[rng() % rows.size()], (rng() % 10001) / 10000.0});
    if (rng() % 50 == 0) edits.push_back({ID_BYPASS, (double)(rng() % 2)});
    if (rng() % 200 == 0) edits.push_back({ID_PROGRAM, 0.0});
    if (rng() % 100 == 0) edits.push_back({(uint32_t)P_DIAG_RST, 1.0});
    if (rng() % 4 == 0) edits.push_back({(uint32_t)(ID_MIDI + (rng() % 16) * 130 + 20 + rng() % 12), (rng() % 128) / 127.0});
    event_list events;
    if (rng() % 8 == 0) events.note_on((int)(rng() % (unsigned)std::max(frames, 1)), 0, 60, 0.7f);
    if (vst3_process(inst, edits, &events, io, frames, &s) != VST3_RESULT_OK) fault(s, "VST3 process refused");
    if (!all_finite(io[2], frames) || !all_finite(io[3], frames)) fault(s, "VST3 output not finite", s.calls);
    ++s.calls;
    s.frames += frames;

    auto now = clock_type::now();
    if (now >= next_rate) {
      rate = rates[rng() % 6];
      if (inst.activate(false) != VST3_RESULT_OK || inst.setup(rate, 2048) != VST3_RESULT_OK ||
          inst.activate(true) != VST3_RESULT_OK)
        fault(s, "VST3 rate change refused", (long)rate);
      next_rate = now + std::chrono::milliseconds(1000 + rng() % 2000);
    }
    if (now >= next_check) {
      // Loaded and then edited, the state saves as a fresh instance gives it.
      side.pause();
      const std::string &chunk = chunks[rng() % chunks.size()];
      std::vector<vst3_edit> edits2;
      for (int k = 0; k < 20; ++k) edits2.push_back({(uint32_t)rows[rng() % rows.size()], (rng() % 10001) / 10000.0});
      std::string want = vst3_expected(m, chunk, edits2);
      if (inst.load(chunk) != VST3_RESULT_OK || vst3_process(inst, edits2, nullptr, io, 64, &s) != VST3_RESULT_OK)
        fault(s, "VST3 state load refused");
      if (want.empty() || inst.state() != want) fault(s, "VST3 state differs after load and edits", s.checks);
      for (uint32_t row = 0; row < (uint32_t)PARAM_COUNT; ++row) {
        double v = inst.get(row);
        if (!(v >= 0.0 && v <= 1.0)) fault(s, "VST3 value outside 0..1", (long)row);
      }
      ++s.checks;
      side.resume();
      next_check = clock_type::now() + std::chrono::seconds(2);
    }
  }
  side.finish();
  report("vst3", std::chrono::duration<double>(clock_type::now() - start).count(), s);
  return s.faults + s.side_faults.load() == 0 && s.checks > 0;
}

// --- VST2 ---------------------------------------------------------------------

intptr_t vst2_host(vst2_effect *, int32_t opcode, int32_t, intptr_t, void *, float opt) {
  static std::atomic<long> bad{0};
  if (opcode == VST2_HOST_AUTOMATE && !(opt >= 0.0f && opt <= 1.0f) && bad.fetch_add(1) < 5)
    fprintf(stderr, "tandor-soak: fault: VST2 automated value %g\n", opt);
  return opcode == 1 ? 2400 : 0;
}

struct vst2_module {
  void *handle = nullptr;
  vst2_effect *(*entry)(vst2_host_callback) = nullptr;
  explicit vst2_module(const char *path) {
    handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle) entry = (vst2_effect * (*)(vst2_host_callback)) dlsym(handle, "VSTPluginMain");
  }
};

intptr_t vst2_dispatch(vst2_effect *e, int32_t op, int32_t index = 0, intptr_t value = 0, void *ptr = nullptr) {
  return e->dispatcher(e, op, index, value, ptr, 0.0f);
}

using host_traffic::vst2_get_chunk;
using host_traffic::vst2_set_chunk;

struct vst2_edit {
  int row;
  float value;
};

std::string vst2_expected(vst2_module &m, const std::string &chunk, const std::vector<vst2_edit> &edits) {
  vst2_effect *ref = m.entry(vst2_host);
  if (!ref) return "";
  vst2_set_chunk(ref, chunk);
  for (const vst2_edit &ed : edits) ref->set_parameter(ref, ed.row, ed.value);
  std::string out = vst2_get_chunk(ref);
  vst2_dispatch(ref, VST2_EFF_CLOSE);
  return out;
}

void send_midi(vst2_effect *e, std::mt19937 &rng) {
  vst2_midi_event ev[3] = {};
  const uint8_t cc = (uint8_t)(20 + rng() % 12);
  const uint8_t bytes[3][3] = {{0xB0, cc, (uint8_t)(rng() % 128)}, {0x90, 60, 100}, {0xB0, 7, 90}};
  std::vector<char> storage(offsetof(vst2_events, events) + sizeof(vst2_event *) * 3);
  vst2_events *list = (vst2_events *)storage.data();
  vst2_event *entries[3];
  for (int i = 0; i < 3; ++i) {
    ev[i].type = VST2_EVENT_MIDI;
    ev[i].byte_size = sizeof ev[i];
    for (int b = 0; b < 3; ++b) ev[i].midi_data[b] = (char)bytes[i][b];
    entries[i] = (vst2_event *)&ev[i];
  }
  list->num_events = 3;
  memcpy(list->events, entries, sizeof entries);
  vst2_dispatch(e, VST2_EFF_PROCESS_EVENTS, 0, 0, list);
}

bool soak_vst2(const char *path, double seconds, uint32_t seed) {
  vst2_module m(path);
  vst2_effect *e = m.entry ? m.entry(vst2_host) : nullptr;
  if (!e) {
    fprintf(stderr, "tandor-soak: cannot load or create %s\n", path);
    return false;
  }
  soak_stats s;
  std::mt19937 rng(seed);
  std::vector<int> rows = automatable_rows();
  std::vector<std::string> chunks;
  for (int i = 0; i < 4; ++i) {
    std::vector<vst2_edit> edits;
    for (int k = 0; k < 30; ++k) {
      int row = rows[rng() % rows.size()];
      edits.push_back({row, step_value(row, rng)});
    }
    chunks.push_back(vst2_expected(m, "zvkdj:2;", edits));
  }

  side_thread side;
  side.start([&](std::mt19937 &r) {
    int row = (int)(r() % PARAM_COUNT);
    float v = e->get_parameter(e, row);
    if (!(v >= 0.0f && v <= 1.0f)) s.side_faults.fetch_add(1);
    char text[64];
    vst2_dispatch(e, VST2_EFF_GET_PARAM_DISPLAY, row, 0, text);
    int edit_row = rows[r() % rows.size()];
    e->set_parameter(e, edit_row, step_value(edit_row, r));
    if (r() % 32 == 0) {
      if (vst2_get_chunk(e).rfind("zvkdj:2;", 0) != 0) s.side_faults.fetch_add(1);
      if (!vst2_set_chunk(e, chunks[r() % chunks.size()])) s.side_faults.fetch_add(1);
    }
    s.side_calls.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  });

  std::vector<float> in_l(4096), in_r(4096), out_l(4096), out_r(4096);
  float *ins[2] = {in_l.data(), in_r.data()}, *outs[2] = {out_l.data(), out_r.data()};
  double phase = 0;
  auto start = clock_type::now();
  auto next_check = start + std::chrono::seconds(2);
  // Mostly whole blocks; sometimes the host moves to odd sizes for a while.
  bool odd_sizes = false;
  while (std::chrono::duration<double>(clock_type::now() - start).count() < seconds) {
    if (rng() % 500 == 0) odd_sizes = !odd_sizes;
    int frames = odd_sizes ? 1 + (int)(rng() % 1024) : 128 * (1 + (int)(rng() % 8));
    for (int i = 0; i < frames; ++i, phase += 0.02) {
      in_l[(size_t)i] = 0.9f * (float)std::sin(phase);
      in_r[(size_t)i] = 0.9f * (float)std::cos(phase * 0.7);
    }
    if (rng() % 4 == 0) send_midi(e, rng);
    if (rng() % 3 == 0) {
      int row = rows[rng() % rows.size()];
      e->set_parameter(e, row, step_value(row, rng));
    }
    if (rng() % 100 == 0) e->set_parameter(e, P_DIAG_RST, 1.0f);
    call_timer timer;
    if (rng() % 2)
      e->process_replacing(e, ins, outs, frames);
    else
      e->process(e, ins, outs, frames);
    timer.stop(s);
    if (!all_finite(out_l, frames) || !all_finite(out_r, frames)) fault(s, "VST2 output not finite", s.calls);
    for (int i = 0; i < frames; ++i) out_l[(size_t)i] = out_r[(size_t)i] = 0.0f;  // for the adding call
    ++s.calls;
    s.frames += frames;

    if (clock_type::now() >= next_check) {
      side.pause();
      const std::string &chunk = chunks[rng() % chunks.size()];
      std::vector<vst2_edit> edits;
      for (int k = 0; k < 20; ++k) {
        int row = rows[rng() % rows.size()];
        edits.push_back({row, step_value(row, rng)});
      }
      std::string want = vst2_expected(m, chunk, edits);
      if (!vst2_set_chunk(e, chunk)) fault(s, "VST2 chunk refused");
      for (const vst2_edit &ed : edits) e->set_parameter(e, ed.row, ed.value);
      if (want.empty() || vst2_get_chunk(e) != want) fault(s, "VST2 chunk differs after load and edits", s.checks);
      for (int row = 0; row < PARAM_COUNT; ++row) {
        float v = e->get_parameter(e, row);
        if (!(v >= 0.0f && v <= 1.0f)) fault(s, "VST2 value outside 0..1", row);
      }
      ++s.checks;
      side.resume();
      next_check = clock_type::now() + std::chrono::seconds(2);
    }
  }
  side.finish();
  vst2_dispatch(e, VST2_EFF_CLOSE);
  report("vst2", std::chrono::duration<double>(clock_type::now() - start).count(), s);
  return s.faults + s.side_faults.load() == 0 && s.checks > 0;
}

}  // namespace

int main(int argc, char **argv) {
  double seconds = 60.0;
  uint32_t seed = 1;
  std::vector<std::string> which;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--seconds" && i + 1 < argc) {
      seconds = atof(argv[++i]);
    } else if (a == "--seed" && i + 1 < argc) {
      seed = (uint32_t)strtoul(argv[++i], nullptr, 10);
    } else if (a == "vst3" || a == "vst2") {
      which.push_back(a);
    } else {
      fprintf(stderr, "usage: tandor-soak [--seconds N] [--seed N] vst3|vst2 ...\n");
      return 2;
    }
  }
  if (which.empty() || !(seconds > 0)) {
    fprintf(stderr, "usage: tandor-soak [--seconds N] [--seed N] vst3|vst2 ...\n");
    return 2;
  }
  bool ok = true;
  for (const std::string &w : which)
    ok = (w == "vst3" ? soak_vst3(TANDOR_VST3_MODULE, seconds, seed) : soak_vst2(TANDOR_VST2_MODULE, seconds, seed)) &&
         ok;
  return ok ? 0 : 1;
}
