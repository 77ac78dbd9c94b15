// The VST3 module called from several threads at once, as hosts do: process
// with parameter changes and MIDI proxies at varying block sizes on the audio
// thread; parameter queries, texts and state on the UI thread; activation and
// rate changes on a third thread, serialised with process as a host must.
// Each test checks what the host ends up with; under ThreadSanitizer it also
// proves the shell race-free.
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/params.h"
#include "tests/stress/host_traffic.h"
#include "tests/vst3/vst3_fixture.h"

using namespace vst3_test;

namespace {

const char STATE_MAGIC_TEXT[] = "zvk-vst3 state\n";

using host_traffic::automatable_rows;

double random_value(std::mt19937 &rng) { return (double)(rng() % 100001) / 100000.0; }

struct edit {
  uint32_t id;
  double value;
};

struct reported_change {
  uint32_t id;
  double value;
};

// One process call of `frames` frames carrying the given parameter changes;
// the output parameter changes go to *reported when given.
vst3_result process_with(instance &inst, const std::vector<edit> &edits, int frames, stereo &in, stereo &out,
                         std::vector<reported_change> *reported = nullptr) {
  block b;
  for (const edit &e : edits) b.in_changes.add(e.id, e.value, 0);
  vst3_result r = b.run(inst, in.l.data(), in.r.data(), out.l.data(), out.r.data(), frames);
  if (reported)
    for (param_queue *q : b.out_changes.queues)
      for (auto &pt : q->points) reported->push_back({q->id, pt.second});
  return r;
}

// The chunk a single-threaded host gets after loading chunk and then sending
// the edits in one process call.
std::string expected_state(const std::string &chunk, const std::vector<edit> &edits) {
  instance ref(the_module());
  if (!ref.comp || ref.setup(44100.0, 4096) != VST3_RESULT_OK || ref.activate(true) != VST3_RESULT_OK) return "";
  stereo in(256), out(256);
  if (ref.load(chunk) != VST3_RESULT_OK) return "";
  if (process_with(ref, edits, 256, in, out) != VST3_RESULT_OK) return "";
  return ref.state();
}

std::vector<edit> random_edits(std::mt19937 &rng, int n) {
  std::vector<int> rows = automatable_rows();
  std::vector<edit> out;
  for (int i = 0; i < n; ++i) out.push_back({(uint32_t)rows[rng() % rows.size()], random_value(rng)});
  out.push_back({ID_BYPASS, (double)(rng() % 2)});
  return out;
}

bool in_unit_range(double v) { return v >= 0.0 && v <= 1.0; }

TEST(vst3_stress, process_controller_state_and_rate_changes_at_once) {
  std::mt19937 rng(3);
  std::vector<std::string> chunks;
  for (int i = 0; i < 4; ++i) {
    instance fresh(the_module());
    ASSERT_NE(fresh.comp, nullptr);
    chunks.push_back(expected_state(fresh.state(), random_edits(rng, 30)));
    ASSERT_EQ(chunks.back().rfind(STATE_MAGIC_TEXT, 0), 0u);
  }

  instance inst(the_module());
  ASSERT_NE(inst.comp, nullptr);
  ASSERT_EQ(inst.setup(44100.0, 4096), VST3_RESULT_OK);
  ASSERT_EQ(inst.activate(true), VST3_RESULT_OK);

  // The host never runs process during setActive/setupProcessing.
  std::mutex host_lock;
  std::atomic<bool> stop{false}, automate{true};
  std::atomic<long> audio_calls{0}, ui_rounds{0}, rate_changes{0};
  std::atomic<long> bad_results{0}, bad_values{0}, bad_output{0}, bad_texts{0};

  std::thread audio([&] {
    std::mt19937 r(11);
    std::vector<int> rows = automatable_rows();
    stereo in = sines(4096, 44100.0, 440.0, 660.0, 0.7), out(4096);
    while (!stop.load()) {
      int frames = r() % 16 == 0 ? 0 : 1 + (int)(r() % 600);
      std::vector<edit> edits;
      if (automate.load()) {
        for (int i = 0; i < 4; ++i) edits.push_back({(uint32_t)rows[r() % rows.size()], random_value(r)});
        edits.push_back({proxy_id(0, 20), random_value(r)});  // controller 20: "in_gain"
        if (r() % 32 == 0) edits.push_back({(uint32_t)P_DIAG_RST, 1.0});
      }
      std::vector<reported_change> reported;
      vst3_result res;
      {
        std::lock_guard<std::mutex> g(host_lock);
        res = process_with(inst, edits, frames, in, out, &reported);
      }
      if (res != VST3_RESULT_OK) bad_results.fetch_add(1);
      for (int i = 0; i < frames; ++i)
        if (!std::isfinite(out.l[(size_t)i]) || !std::isfinite(out.r[(size_t)i])) bad_output.fetch_add(1);
      for (const reported_change &c : reported)
        if (c.id >= (uint32_t)PARAM_COUNT || !in_unit_range(c.value)) bad_values.fetch_add(1);
      audio_calls.fetch_add(1);
    }
  });

  std::thread ui([&] {
    std::mt19937 r(12);
    for (size_t i = 0; !stop.load(); ++i) {
      uint32_t row = (uint32_t)(r() % PARAM_COUNT);
      double v = inst.get(row);
      if (!in_unit_range(v)) bad_values.fetch_add(1);
      if (inst.text(row, random_value(r)) == "<error>") bad_texts.fetch_add(1);
      inst.ctrl->vtbl->set_param_normalized(inst.ctrl, (uint32_t)(r() % PARAM_COUNT), random_value(r));
      if (i % 16 == 0) {
        std::string s = inst.state();
        if (s.rfind(STATE_MAGIC_TEXT, 0) != 0) bad_results.fetch_add(1);
        if (inst.load(chunks[i / 16 % chunks.size()]) != VST3_RESULT_OK) bad_results.fetch_add(1);
      }
      ui_rounds.fetch_add(1);
      usleep(50);
    }
  });

  std::thread rates([&] {
    const double list[] = {48000.0, 96000.0, 22050.0, 44100.0, 88200.0};
    for (size_t i = 0; !stop.load(); ++i) {
      usleep(50000);
      std::lock_guard<std::mutex> g(host_lock);
      if (inst.activate(false) != VST3_RESULT_OK || inst.setup(list[i % 5], 4096) != VST3_RESULT_OK ||
          inst.activate(true) != VST3_RESULT_OK)
        bad_results.fetch_add(1);
      rate_changes.fetch_add(1);
    }
  });

  for (int t = 0; t < 3000 && audio_calls.load() < 2000; ++t) usleep(10000);
  stop = true;
  audio.join();
  ui.join();
  rates.join();

  // Final phase, audio running without automation: load a chunk, then edits.
  automate = false;
  stop = false;
  std::thread quiet_audio([&] {
    stereo in(512), out(512);
    while (!stop.load()) {
      std::lock_guard<std::mutex> g(host_lock);
      if (process_with(inst, {}, 100, in, out) != VST3_RESULT_OK) bad_results.fetch_add(1);
    }
  });
  std::vector<edit> edits = random_edits(rng, 40);
  std::string want = expected_state(chunks[2], edits);
  ASSERT_FALSE(want.empty());
  ASSERT_EQ(inst.load(chunks[2]), VST3_RESULT_OK);
  {
    stereo in(64), out(64);
    std::lock_guard<std::mutex> g(host_lock);
    ASSERT_EQ(process_with(inst, edits, 64, in, out), VST3_RESULT_OK);
  }
  usleep(20000);
  EXPECT_EQ(inst.state(), want);
  for (uint32_t row = 0; row < (uint32_t)PARAM_COUNT; ++row) EXPECT_TRUE(in_unit_range(inst.get(row))) << row;
  stop = true;
  quiet_audio.join();

  EXPECT_EQ(bad_results.load(), 0);
  EXPECT_EQ(bad_values.load(), 0);
  EXPECT_EQ(bad_output.load(), 0);
  EXPECT_EQ(bad_texts.load(), 0);
  EXPECT_GT(rate_changes.load(), 0);
  printf("vst3 stress: audio %ld calls, UI thread %ld rounds, %ld rate changes\n", audio_calls.load(),
         ui_rounds.load(), rate_changes.load());
}

}  // namespace
