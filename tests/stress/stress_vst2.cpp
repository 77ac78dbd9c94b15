// The VST2 module called from several threads at once, as hosts do: the audio
// callback (with MIDI) on one thread, parameter calls on a second, chunk calls
// on a third, the control thread running. Each test checks what the host ends
// up with; run under ThreadSanitizer it also proves the shell race-free.
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/params.h"
#include "tests/stress/host_traffic.h"
#include "tests/vst2/vst2_test_host.h"

using namespace vst2_test;

namespace {

// An effect driven by an audio thread that counts its callbacks.
struct audio_runner {
  vst2_effect *e;
  std::atomic<bool> stop{false};
  std::atomic<bool> midi{false};   // send MIDI with the callbacks
  std::atomic<long> callbacks{0};
  std::atomic<bool> output_finite{true};
  std::vector<int> frame_sizes;
  std::thread t;

  audio_runner(vst2_effect *effect, std::vector<int> sizes) : e(effect), frame_sizes(std::move(sizes)) {}
  void start() { t = std::thread([this] { run(); }); }
  void finish() {
    stop = true;
    if (t.joinable()) t.join();
  }
  // Waits until n callbacks have started and ended after this call.
  bool wait_callbacks(long n) {
    long target = callbacks.load() + n;
    for (int i = 0; i < 200000 && callbacks.load() < target; ++i) usleep(50);
    return callbacks.load() >= target;
  }

  void run() {
    std::mt19937 rng(7);
    std::vector<float> in_l(512), in_r(512), out_l(512), out_r(512);
    double phase = 0.0;
    for (size_t k = 0; !stop.load(); ++k) {
      int frames = frame_sizes[k % frame_sizes.size()];
      for (int i = 0; i < frames; ++i, phase += 0.05) {
        in_l[(size_t)i] = 0.5f * (float)std::sin(phase);
        in_r[(size_t)i] = 0.5f * (float)std::cos(phase);
      }
      if (midi.load()) {
        uint8_t v = (uint8_t)(rng() & 0x7F);
        // Controller 20 drives "in_gain", 21 "width"; an NRPN drives "bm_freq".
        send_midi(e, {{0xB0, 20, v}, {0xB0, 21, (uint8_t)(127 - v)}, {0xB0, 99, 0}, {0xB0, 98, 6}, {0xB0, 6, v}});
      }
      run_block(e, frames, in_l.data(), in_r.data(), out_l.data(), out_r.data());
      for (int i = 0; i < frames; ++i)
        if (!std::isfinite(out_l[(size_t)i]) || !std::isfinite(out_r[(size_t)i])) output_finite = false;
      callbacks.fetch_add(1);
    }
  }
};

float engine_gain(vst2_effect *e) { return e->get_parameter(e, P_IN_GAIN); }

// The host moves "in_gain" away and back while the audio thread flushes the
// deferred change at every callback and MIDI controller 20 sets it too: after
// each round the Engine holds exactly the host's last value.
TEST(vst2_stress, deferred_gain_keeps_the_hosts_last_value) {
  vst2_effect *e = create(real_module());
  ASSERT_NE(e, nullptr);
  audio_runner audio(e, {1, 3, 16});
  audio.start();
  std::mt19937 rng(17);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const int rounds = 3000;
  int lost = 0;
  for (int round = 0; round < rounds; ++round) {
    // MIDI and host both set the gain for a while.
    if (round % 50 == 0) {
      audio.midi = true;
      for (int i = 0; i < 20; ++i) e->set_parameter(e, P_IN_GAIN, unit(rng));
      audio.midi = false;
      ASSERT_TRUE(audio.wait_callbacks(2));
    }
    // Then the host alone: away from the current value and back to it.
    float start = engine_gain(e);
    float away = start < 0.5f ? start + 0.25f + 0.2f * unit(rng) : start - 0.25f - 0.2f * unit(rng);
    e->set_parameter(e, P_IN_GAIN, away);
    if (round & 1) usleep(0);
    e->set_parameter(e, P_IN_GAIN, start);
    ASSERT_TRUE(audio.wait_callbacks(2));
    if (std::fabs(engine_gain(e) - start) > 1e-4f) {
      ++lost;
      e->set_parameter(e, P_IN_GAIN, start);  // next round starts from a known value
      e->get_parameter(e, P_IN_GAIN);
    }
  }
  audio.finish();
  EXPECT_EQ(lost, 0) << "rounds: " << rounds;
  EXPECT_TRUE(audio.output_finite.load());
  printf("deferred gain: %d rounds, %ld audio callbacks\n", rounds, audio.callbacks.load());
  dispatch(e, VST2_EFF_CLOSE);
}

using host_traffic::automatable_rows;
using host_traffic::step_value;
using host_traffic::vst2_get_chunk;
using host_traffic::vst2_set_chunk;

struct edit {
  int row;
  float value;
};

std::vector<edit> random_edits(std::mt19937 &rng, int n) {
  std::vector<int> rows = automatable_rows();
  std::vector<edit> out;
  out.push_back({P_IN_GAIN, step_value(P_IN_GAIN, rng)});
  for (int i = 1; i < n; ++i) {
    int row = rows[rng() % rows.size()];
    out.push_back({row, step_value(row, rng)});
  }
  return out;
}

// The chunk a single-threaded host gets after loading chunk and then editing.
std::string expected_chunk(const std::string &chunk, const std::vector<edit> &edits) {
  vst2_effect *ref = create(real_module());
  if (!ref) return "";
  vst2_set_chunk(ref, chunk);
  for (const edit &ed : edits) ref->set_parameter(ref, ed.row, ed.value);
  std::string s = vst2_get_chunk(ref);
  dispatch(ref, VST2_EFF_CLOSE);
  return s;
}

// Audio at 128 and 100 frames with MIDI, parameter calls and display texts on
// a second thread, chunk loads and saves on a third, the control thread
// reporting: every value stays in range, output stays finite, and the final
// chunk is the last loaded one plus the edits made after it.
TEST(vst2_stress, audio_parameters_and_chunks_at_once) {
  std::mt19937 rng(99);
  std::vector<std::string> chunks;
  for (int i = 0; i < 4; ++i) chunks.push_back(expected_chunk(expected_chunk("zvkdj:2;", {}), random_edits(rng, 30)));
  for (const std::string &c : chunks) ASSERT_EQ(c.rfind("zvkdj:2;", 0), 0u) << c;

  clear_host_calls();
  vst2_effect *e = create(real_module());
  ASSERT_NE(e, nullptr);
  audio_runner audio(e, {128, 100, 128, 128, 100});
  audio.midi = true;
  audio.start();

  std::atomic<bool> stop{false};
  std::atomic<long> param_calls{0}, chunk_calls{0}, bad_values{0}, bad_texts{0}, bad_chunks{0};
  std::thread params([&] {
    std::mt19937 r(5);
    std::vector<int> rows = automatable_rows();
    while (!stop.load()) {
      int row = (int)(r() % PARAM_COUNT);
      float v = e->get_parameter(e, row);
      if (!(v >= 0.0f && v <= 1.0f)) bad_values.fetch_add(1);
      char text[64];
      memset(text, 'X', sizeof text);
      if (dispatch(e, VST2_EFF_GET_PARAM_DISPLAY, row, 0, text) != 1 || strnlen(text, sizeof text) > 23)
        bad_texts.fetch_add(1);
      int edit_row = r() % 8 == 0 ? P_IN_GAIN : rows[r() % rows.size()];
      e->set_parameter(e, edit_row, step_value(edit_row, r));
      if (r() % 64 == 0) e->set_parameter(e, P_DIAG_RST, 1.0f);
      param_calls.fetch_add(1);
    }
  });
  std::thread chunker([&] {
    for (size_t i = 0; !stop.load(); ++i) {
      if (!vst2_set_chunk(e, chunks[i % chunks.size()])) bad_chunks.fetch_add(1);
      std::string got = vst2_get_chunk(e);
      if (got.rfind("zvkdj:2;", 0) != 0 || got.back() != ';') bad_chunks.fetch_add(1);
      chunk_calls.fetch_add(1);
      usleep(200);
    }
  });
  const long audio_target = 3000;
  ASSERT_TRUE(audio.wait_callbacks(audio_target));
  stop = true;
  params.join();
  chunker.join();

  // Final phase, audio still running without MIDI: load, edit, save.
  audio.midi = false;
  ASSERT_TRUE(audio.wait_callbacks(2));
  std::vector<edit> edits = random_edits(rng, 40);
  std::string want = expected_chunk(chunks[1], edits);
  ASSERT_FALSE(want.empty());
  ASSERT_TRUE(vst2_set_chunk(e, chunks[1]));
  for (const edit &ed : edits) e->set_parameter(e, ed.row, ed.value);
  ASSERT_TRUE(audio.wait_callbacks(4));
  EXPECT_EQ(vst2_get_chunk(e), want);
  for (int row = 0; row < PARAM_COUNT; ++row) {
    float v = e->get_parameter(e, row);
    EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << "row " << row << ": " << v;
  }
  long audio_calls = audio.callbacks.load();
  audio.finish();
  dispatch(e, VST2_EFF_CLOSE);

  EXPECT_TRUE(audio.output_finite.load());
  EXPECT_EQ(bad_values.load(), 0);
  EXPECT_EQ(bad_texts.load(), 0);
  EXPECT_EQ(bad_chunks.load(), 0);
  int automations = 0;
  for (const host_call &c : host_calls()) {
    if (c.effect != e || c.opcode != VST2_HOST_AUTOMATE) continue;
    ++automations;
    EXPECT_TRUE(c.index >= 0 && c.index < PARAM_COUNT && c.opt >= 0.0f && c.opt <= 1.0f)
        << "row " << c.index << ": " << c.opt;
  }
  EXPECT_GT(automations, 0);
  printf("vst2 stress: audio %ld callbacks, parameter thread %ld rounds, chunk thread %ld rounds, %d automations\n",
         audio_calls, param_calls.load(), chunk_calls.load(), automations);
}

}  // namespace
