// The CLAP plug-in called from several threads at once, as hosts do: process
// with parameter events, Bypass and MIDI at varying block sizes on the audio
// thread; values, texts, state saves and loads on the main thread; editor
// edits (the face) on a third; deactivate and reactivate at another rate on
// the main thread between runs of the audio thread. The core is linked in so
// that the editor's face can be driven; the host checks its thread rules.
// Under ThreadSanitizer it also proves the shell race-free.
#include <atomic>
#include <cmath>
#include <random>
#include <thread>

#include "tests/clap_host/clap_linked_core.h"
#include "tests/stress/host_traffic.h"

using namespace clap_test;

namespace {

TEST(ClapStress, AudioMainAndEditorThreadsAtOnce) {
  instance inst(true, true, linked_factory());
  ASSERT_NE(inst.p, nullptr);
  editor_plugin face{&clap_editor_face_ops, inst.p->plugin_data};
  const std::vector<int> rows = host_traffic::automatable_rows();
  std::vector<uint8_t> state_a = inst.save();
  std::atomic<long> calls{0}, edits{0};
  long state_rounds = 0;
  std::atomic<bool> finite{true};

  for (double rate : {48000.0, 44100.0, 96000.0}) {
    ASSERT_TRUE(inst.activate(rate));
    std::atomic<bool> stop{false};
    std::thread audio([&] {
      audio_role = true;
      std::mt19937 rng((uint32_t)rate);
      std::vector<float> l(4096), r(4096);
      EXPECT_TRUE(inst.p->start_processing(inst.p));
      while (!stop.load()) {
        uint32_t n = rng() % 8 == 0 ? 0 : 1 + rng() % 2048;
        for (uint32_t i = 0; i < n; ++i) l[i] = r[i] = (float)std::sin(0.01 * (double)(calls * 7 + i)) * 0.8f;
        event_list in, out;
        uint32_t t = 0;
        for (int k = 0; k < 3; ++k) {
          int row = rows[rng() % rows.size()];
          t += n ? rng() % (n / 3 + 1) : 0;
          double x = host_traffic::step_value(row, rng);
          int steps = host_params[row].steps;
          in.param(t, (clap_id)row, steps > 1 ? std::round(x * (steps - 1)) : x);
        }
        if (rng() % 5 == 0) in.param(t, BYPASS_ID, rng() % 2);
        if (rng() % 3 == 0) in.midi(t, 0xB0, (uint8_t)(20 + rng() % 12), (uint8_t)(rng() % 128));
        if (inst.process(l.data(), r.data(), l.data(), r.data(), n, &in, &out) != CLAP_PROCESS_CONTINUE) {
          ADD_FAILURE() << "process refused";
          break;
        }
        for (uint32_t i = 0; i < n; ++i)
          if (!std::isfinite(l[i]) || !std::isfinite(r[i])) finite = false;
        ++calls;
      }
      inst.p->stop_processing(inst.p);
    });
    std::thread editor([&] {
      std::mt19937 rng(9);
      char text[128];
      while (!stop.load()) {
        int row = rows[rng() % rows.size()];
        face.ops->edit(face.plugin, row, EDIT_ONCE, host_traffic::step_value(row, rng), true);
        face.ops->read_param(face.plugin, (int)(rng() % PARAM_COUNT));
        face.ops->param_display(face.plugin, (int)(rng() % PARAM_COUNT), 0.5, text, sizeof text);
        ++edits;
        std::this_thread::yield();
      }
    });
    std::mt19937 rng(3);
    long calls_before = calls.load(), edits_before = edits.load();
    for (int round = 0; round < 150 || calls.load() < calls_before + 1500 || edits.load() < edits_before + 300;
         ++round) {
      std::vector<uint8_t> s = inst.save();
      EXPECT_TRUE(inst.load(round % 2 ? s : state_a));
      inst.value((clap_id)rows[rng() % rows.size()]);
      inst.text((clap_id)rows[rng() % rows.size()], 0.5);
      inst.p->on_main_thread(inst.p);
      ++state_rounds;
    }
    stop = true;
    audio.join();
    editor.join();
    inst.p->deactivate(inst.p);
  }
  EXPECT_TRUE(finite);
  EXPECT_GT(calls, 0);
  EXPECT_GT(edits, 0);
  // What the plug-in ends with, a fresh one loads and saves unchanged.
  std::vector<uint8_t> last = inst.save();
  instance fresh(true, true, linked_factory());
  ASSERT_TRUE(fresh.load(last));
  EXPECT_EQ(fresh.save(), last);
  for (const std::string &v : inst.h.violations) ADD_FAILURE() << v;
  printf("clap: %ld process calls, %ld state rounds, %ld editor edits\n", calls.load(), state_rounds, edits.load());
}

}  // namespace
