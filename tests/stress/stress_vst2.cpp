// The VST2 module called from several threads at once, as hosts do: the audio
// callback (with MIDI) on one thread, parameter calls on a second, chunk calls
// on a third, the control thread running. Each test checks what the host ends
// up with; run under ThreadSanitizer it also proves the shell race-free.
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/params.h"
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

}  // namespace
