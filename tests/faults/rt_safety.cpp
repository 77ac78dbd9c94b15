// The audio path allocates nothing and takes no lock but engine_lock: process
// (VST3, CLAP), processReplacing/effProcessEvents (VST2) and run (LV2) are run for long
// stretches with automation, MIDI, Bypass and program changes while another
// thread loads and saves state, and every allocation and mutex lock made on
// the audio thread inside those calls is counted.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/params.h"
#include "tests/faults/alloc_hook.h"
#include "tests/vst3/vst3_fixture.h"
#include "vst2/vst2_plugin.h"
#include "vst3/vst3_plugin.h"
#if defined(TANDOR_CLAP_MODULE)
#include "clap/clap_plugin.h"
#include "tests/clap_host/clap_test_host.h"
#endif
#if defined(TANDOR_LV2_BUNDLE)
#include "lv2/lv2_plugin.h"
#include "tests/lv2/lv2_test_host.h"
#endif

namespace {

// Mutex locks of the audio thread inside a counted call, other than `allowed`.
__thread bool watching_locks;
// Compared by address with the mutex being locked; it is set only for the duration of
// audio_watch::run.
__thread const void *allowed_lock;
// These counters are process-wide and shared by all tests, so each test resets them before its
// watched loop and again at its end.
std::atomic<long> foreign_locks{0}, engine_locks{0};

}  // namespace

// Takes the place of the library's lock for the whole process. The real function is looked up once
// through a function-local static. Only threads inside audio_watch::run are counted.
extern "C" int pthread_mutex_lock(pthread_mutex_t *m) {
  typedef int (*lock_fn)(pthread_mutex_t *);
  static lock_fn next = (lock_fn)dlsym(RTLD_NEXT, "pthread_mutex_lock");
  // When allowed_lock is null, as in the set-up and creation watches, every lock counts as
  // foreign, which is why the tests reset foreign_locks afterwards.
  if (watching_locks) (m == allowed_lock ? engine_locks : foreign_locks).fetch_add(1);
  return next(m);
}

extern "C" int pthread_mutex_trylock(pthread_mutex_t *m) {
  typedef int (*lock_fn)(pthread_mutex_t *);
  static lock_fn next = (lock_fn)dlsym(RTLD_NEXT, "pthread_mutex_trylock");
  // A trylock of the engine lock is not counted at all, while a trylock of any other mutex counts
  // as foreign.
  if (watching_locks && m != allowed_lock) foreign_locks.fetch_add(1);
  return next(m);
}

namespace {

using namespace vst3_test;

// Sums allocations over every watched call, so a single allocation anywhere fails the test. calls
// supplies the totals printed in the messages.
struct audio_watch {
  long allocations = 0;
  long calls = 0;
  template <typename F>
  void run(const void *engine_lock, F call) {
    // The lock flag and the allocation count are switched on before the call and off after it, so
    // only the call itself is observed and the test's own bookkeeping is not.
    allowed_lock = engine_lock;
    watching_locks = true;
    alloc_hook::begin();
    call();
    allocations += alloc_hook::end();
    watching_locks = false;
    ++calls;
  }
};

// Output change list with a queue per row made in advance, so that the
// plug-in's reports allocate nothing on the host side either.
void prepare_reports(param_changes &out) {
  // queue_for creates each row's queue now, with room for 16 points, so reports pushed during
  // process need no host-side allocation.
  for (uint32_t row = 0; row < (uint32_t)PARAM_COUNT; ++row) out.queue_for(row)->points.reserve(16);
}
void clear_reports(param_changes &out) {
  // clear keeps the reserved capacity, so the next process call can refill the queues without
  // allocating.
  for (param_queue *q : out.queues) q->points.clear();
}

TEST(rt_safety, vst3_process_allocates_nothing_and_locks_only_the_engine) {
  instance inst(the_module());
  ASSERT_NE(inst.comp, nullptr);
  // The counter sees the module's own allocations (set-up makes the buffers).
  audio_watch setup_watch;
  // Set-up runs under the watch to prove the hook sees the module's allocations; without that, the
  // zero count later would prove nothing.
  setup_watch.run(nullptr, [&] { ASSERT_EQ(inst.setup(48000.0, 4096), VST3_RESULT_OK); });
  EXPECT_GT(setup_watch.allocations, 0);
  ASSERT_EQ(inst.activate(true), VST3_RESULT_OK);
  // Reset because set-up ran with a null allowed lock, so any locks it took were counted as
  // foreign.
  foreign_locks = 0;
  // The lock address is taken by treating the component pointer as the plug-in struct.
  const void *engine_lock = &((zvk_vst3_plugin *)inst.comp)->engine_lock;
  std::string chunk_a = inst.state();

  std::atomic<bool> stop{false};
  std::atomic<long> state_rounds{0};
  // Contends for the engine with process: it saves, loads either that save or the first chunk,
  // sets a random parameter, and converts a value to text.
  std::thread other([&] {
    std::mt19937 r(2);
    while (!stop.load()) {
      std::string s = inst.state();
      inst.load(r() % 2 ? s : chunk_a);
      inst.ctrl->vtbl->set_param_normalized(inst.ctrl, r() % PARAM_COUNT, (r() % 1000) / 999.0);
      inst.text(r() % PARAM_COUNT, 0.5);
      state_rounds.fetch_add(1);
    }
  });

  std::mt19937 rng(1);
  stereo in = sines(4096, 48000.0, 300.0, 500.0, 0.9), out(4096);
  std::vector<float *> in_ch = {in.l.data(), in.r.data()}, out_ch = {out.l.data(), out.r.data()};
  vst3_audio_bus_buffers in_bus{}, out_bus{};
  in_bus.num_channels = 2;
  in_bus.channel_buffers32 = in_ch.data();
  out_bus.num_channels = 2;
  out_bus.channel_buffers32 = out_ch.data();
  param_changes changes, reports;
  prepare_reports(reports);
  // Each of these ids gets a queue with 8 points reserved; the loop below refills them without
  // growing them.
  const uint32_t ids[] = {0, 4, 10, 17, 58, 63, 72, ID_BYPASS, ID_PROGRAM, proxy_id(0, 20), proxy_id(1, 7),
                          proxy_id(0, 129), proxy_id(0, 99), proxy_id(0, 98), proxy_id(0, 6)};
  for (uint32_t id : ids) changes.queue_for(id)->points.reserve(8);
  event_list events;
  events.events.reserve(64);

  audio_watch watch;
  for (int call = 0; call < 4000; ++call) {
    // Each queue gets one point with a probability of 1 in 3, at an offset of 0 to 63 and a value
    // from 0 to 1 in steps of 1/999.
    for (param_queue *q : changes.queues) {
      q->points.clear();
      if (rng() % 3 == 0) q->points.emplace_back((int32_t)(rng() % 64), (rng() % 1000) / 999.0);
    }
    events.events.clear();
    // One note-on every fifth call; events had 64 slots reserved.
    if (call % 5 == 0) events.note_on((int)(rng() % 64), (int)(rng() % 16), 60, 0.8f);
    clear_reports(reports);
    vst3_process_data data{};
    data.process_mode = VST3_MODE_REALTIME;
    data.symbolic_sample_size = VST3_SAMPLE_32;
    // Every 50th call has zero samples; the others have 64 to 1063, within the 4096-sample buffers
    // and the 4096 maximum given to setup.
    data.num_samples = call % 50 == 0 ? 0 : 64 + (int)(rng() % 1000);
    data.num_inputs = 1;
    data.num_outputs = 1;
    data.inputs = &in_bus;
    data.outputs = &out_bus;
    data.input_parameter_changes = (vst3_parameter_changes *)&changes;
    data.output_parameter_changes = (vst3_parameter_changes *)&reports;
    data.input_events = (vst3_event_list *)&events;
    vst3_result r = VST3_RESULT_FALSE;
    // Only the process call is watched; the lists are filled outside the watch.
    watch.run(engine_lock, [&] { r = inst.proc->vtbl->process(inst.proc, &data); });
    ASSERT_EQ(r, VST3_RESULT_OK);
  }
  stop = true;
  other.join();
  EXPECT_EQ(watch.allocations, 0) << "in " << watch.calls << " process calls";
  EXPECT_EQ(foreign_locks.load(), 0);
  // A positive count shows that the lock interposition reaches the module at all.
  EXPECT_GT(engine_locks.load(), 0);  // the watch sees the module's locks at all
  EXPECT_GT(state_rounds.load(), 0);
  printf("vst3: %ld process calls, %ld engine_lock takes, %ld state rounds on the other thread\n", watch.calls,
         engine_locks.load(), state_rounds.load());
  // Cleared so that later tests start from zero.
  foreign_locks = 0;
  engine_locks = 0;
}

// Counts calls from the plug-in to the host, from any thread.
std::atomic<long> host_callbacks{0};
// Returns 2400 for opcode 1 and 0 for every other opcode.
intptr_t counting_host(vst2_effect *, int32_t opcode, int32_t, intptr_t, void *, float) {
  host_callbacks.fetch_add(1);
  return opcode == 1 ? 2400 : 0;
}

TEST(rt_safety, vst2_audio_callbacks_allocate_nothing_and_lock_only_the_engine) {
  void *handle = dlopen(TANDOR_VST2_MODULE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto entry = (vst2_effect * (*)(vst2_host_callback)) dlsym(handle, "VSTPluginMain");
  ASSERT_NE(entry, nullptr);
  vst2_effect *e = nullptr;
  audio_watch create_watch;
  // Creation runs under the watch to show the counter sees the module's allocations, just as
  // set-up does for VST3.
  create_watch.run(nullptr, [&] { e = entry(counting_host); });
  ASSERT_NE(e, nullptr);
  EXPECT_GT(create_watch.allocations, 0);  // the counter sees the module's allocations
  foreign_locks = 0;
  // The lock address is taken by treating the effect pointer as the plug-in struct.
  const void *engine_lock = &((zvk_vst2_plugin *)e)->engine_lock;

  char *chunk = nullptr;
  intptr_t n = e->dispatcher(e, VST2_EFF_GET_CHUNK, 0, 0, &chunk, 0.0f);
  ASSERT_GT(n, 0);
  std::string chunk_a(chunk, (size_t)n);

  std::atomic<bool> stop{false};
  std::atomic<long> other_rounds{0};
  // It sets and reads parameters and asks for display text, and in one round in eight it loads the
  // first chunk.
  std::thread other([&] {
    std::mt19937 r(4);
    char text[64];
    while (!stop.load()) {
      int row = (int)(r() % PARAM_COUNT);
      e->set_parameter(e, row, (r() % 1000) / 999.0f);
      e->get_parameter(e, (int)(r() % PARAM_COUNT));
      e->dispatcher(e, VST2_EFF_GET_PARAM_DISPLAY, row, 0, text, 0.0f);
      if (r() % 8 == 0) e->dispatcher(e, VST2_EFF_SET_CHUNK, 0, (intptr_t)chunk_a.size(), (void *)chunk_a.data(), 0.0f);
      other_rounds.fetch_add(1);
    }
  });

  // MIDI: controllers 20 and 21, an NRPN to "eq_mode", a note.
  vst2_midi_event midi[6] = {};
  const uint8_t bytes[6][3] = {{0xB0, 20, 0}, {0xB0, 21, 0}, {0xB0, 99, 0}, {0xB0, 98, 10}, {0xB0, 6, 0}, {0x90, 60, 100}};
  // Room for the list header plus 8 event pointers, of which 6 are used.
  std::vector<char> storage(offsetof(vst2_events, events) + sizeof(vst2_event *) * 8);
  vst2_events *list = (vst2_events *)storage.data();
  list->num_events = 6;
  for (int i = 0; i < 6; ++i) {
    midi[i].type = VST2_EVENT_MIDI;
    midi[i].byte_size = sizeof midi[i];
    list->events[i] = (vst2_event *)&midi[i];
  }
  std::vector<float> in_l(256), in_r(256), out_l(256), out_r(256);
  for (int i = 0; i < 256; ++i) {
    in_l[(size_t)i] = 0.8f * (float)std::sin(i * 0.1);
    in_r[(size_t)i] = 0.8f * (float)std::cos(i * 0.07);
  }
  float *ins[2] = {in_l.data(), in_r.data()}, *outs[2] = {out_l.data(), out_r.data()};
  std::mt19937 rng(3);
  audio_watch watch;
  for (int call = 0; call < 6000; ++call) {
    // Every third call rewrites all six messages and randomizes the third byte of entries 0, 1 and
    // 4 before handing the list over.
    if (call % 3 == 0) {
      for (int i = 0; i < 6; ++i) {
        for (int b = 0; b < 3; ++b) midi[i].midi_data[b] = (char)bytes[i][b];
        if (i == 0 || i == 1 || i == 4) midi[i].midi_data[2] = (char)(rng() % 128);
      }
      watch.run(engine_lock, [&] { e->dispatcher(e, VST2_EFF_PROCESS_EVENTS, 0, 0, list, 0.0f); });
    }
    // Blocks alternate between 128 and 100 frames, within the 256-frame buffers.
    int frames = call % 2 ? 128 : 100;
    if (call % 7 == 0) e->set_parameter(e, P_DIAG_RST, 1.0f);  // momentary release on the audio thread
    watch.run(engine_lock, [&] {
      // Every fourth call uses process instead of process_replacing, so both audio entry points
      // are watched.
      if (call % 4 == 3)
        e->process(e, ins, outs, frames);
      else
        e->process_replacing(e, ins, outs, frames);
    });
  }
  stop = true;
  other.join();
  // The effect is closed only after the other thread has joined, since that thread calls into it.
  e->dispatcher(e, VST2_EFF_CLOSE, 0, 0, nullptr, 0.0f);
  EXPECT_EQ(watch.allocations, 0) << "in " << watch.calls << " audio calls";
  EXPECT_EQ(foreign_locks.load(), 0);
  EXPECT_GT(engine_locks.load(), 0);
  // Shows that the plug-in called back into the host during the run.
  EXPECT_GT(host_callbacks.load(), 0);
  printf("vst2: %ld audio and MIDI calls, %ld engine_lock takes, %ld rounds on the other thread\n", watch.calls,
         engine_locks.load(), other_rounds.load());
  foreign_locks = 0;
  engine_locks = 0;
}

#if defined(TANDOR_CLAP_MODULE)
// Output events into fixed storage: the host side allocates nothing either.
struct fixed_sink {
  long pushed = 0;
  // ctx is this object's own address, so the sink must stay where it was constructed while the
  // plug-in holds out.
  clap_output_events out{this, push};
  // Counts each event and accepts it without storing anything.
  static bool CLAP_CALL push(const clap_output_events *l, const clap_event_header *) {
    ++((fixed_sink *)l->ctx)->pushed;
    return true;
  }
};

// CLAP: process on the audio thread with param values at random offsets,
// Bypass and MIDI (controllers, an NRPN, notes) while the main thread saves
// and loads the state and reads values and texts.
TEST(rt_safety, clap_process_allocates_nothing_and_locks_only_the_engine) {
  clap_test::instance inst;
  ASSERT_NE(inst.params, nullptr);
  audio_watch setup_watch;
  setup_watch.run(nullptr, [&] { ASSERT_TRUE(inst.activate(48000.0)); });
  EXPECT_GT(setup_watch.allocations, 0);
  foreign_locks = 0;
  engine_locks = 0;
  // The engine lock is reached through the plugin_data pointer.
  const void *engine_lock = &((tandor_clap *)inst.p->plugin_data)->engine_lock;
  std::vector<uint8_t> state_a = inst.save();

  // All event lists are built before the audio thread starts, so the watched loop builds nothing.
  const int calls = 4000;
  std::vector<clap_test::event_list> lists(calls);
  std::mt19937 rng(5);
  const clap_id ids[] = {0, 4, 10, 17, 30, 72, 85, clap_test::BYPASS_ID};
  for (int call = 0; call < calls; ++call) {
    clap_test::event_list &l = lists[call];
    uint32_t t = 0;
    for (clap_id id : ids)
      if (rng() % 3 == 0) l.param(t += rng() % 32, id, id == clap_test::BYPASS_ID ? rng() % 2 : (rng() % 6) / 5.0);
    if (call % 5 == 0) l.midi(t += rng() % 16, 0x90, 60, 100);
    if (call % 7 == 0) l.midi(t += 1, 0xB0, 20, (uint8_t)(rng() % 128));
    if (call % 11 == 0) {
      // The three controller messages share one time, so they arrive together in that order.
      l.midi(t, 0xB0, 99, 0);
      l.midi(t, 0xB0, 98, 10);
      l.midi(t, 0xB0, 6, (uint8_t)(rng() % 2 * 127));
    }
  }
  stereo in = sines(4096, 48000.0, 300.0, 500.0, 0.9), out(4096);

  std::atomic<bool> stop{false};
  audio_watch watch;
  fixed_sink sink;
  // The audio thread marks itself with audio_role, brackets the loop with start and stop, and then
  // sets stop to end the main-thread loop.
  std::thread audio([&] {
    clap_test::audio_role = true;
    EXPECT_TRUE(inst.p->start_processing(inst.p));
    for (int call = 0; call < calls; ++call) {
      // Sizes are deterministic: call 1 gives 64 + 7919 % 1000 = 983. Every 50th call gives 0, and
      // the largest size is 1063.
      uint32_t n = call % 50 == 0 ? 0 : 64 + (uint32_t)(call * 7919 % 1000);
      clap_process_status r = CLAP_PROCESS_ERROR;
      watch.run(engine_lock, [&] {
        r = inst.process_lists(in.l.data(), in.r.data(), out.l.data(), out.r.data(), n, &lists[call].in, &sink.out);
      });
      ASSERT_EQ(r, CLAP_PROCESS_CONTINUE);
    }
    inst.p->stop_processing(inst.p);
    stop = true;
  });
  long state_rounds = 0;
  // Runs for as long as the audio thread does. Even rounds load state_a and odd rounds load the
  // save just taken.
  while (!stop.load()) {
    std::vector<uint8_t> s = inst.save();
    EXPECT_TRUE(inst.load(state_rounds % 2 ? s : state_a));
    inst.value((clap_id)(rng() % 30));
    inst.text(P_IN_GAIN, 0.5);
    ++state_rounds;
  }
  audio.join();
  // Shows that the plug-in sent values back through the sink during processing.
  EXPECT_GT(sink.pushed, 0);  // values sent back: MIDI controllers, snapping, loads
  EXPECT_EQ(watch.allocations, 0) << "in " << watch.calls << " process calls";
  EXPECT_EQ(foreign_locks.load(), 0);
  EXPECT_GT(engine_locks.load(), 0);
  EXPECT_GT(state_rounds, 0);
  // Any rule break recorded by the test host fails the test.
  for (const std::string &v : inst.h.violations) ADD_FAILURE() << v;
  printf("clap: %ld process calls, %ld engine_lock takes, %ld state rounds on the main thread\n", watch.calls,
         engine_locks.load(), state_rounds);
  foreign_locks = 0;
  engine_locks = 0;
}
#endif

#if defined(TANDOR_LV2_BUNDLE)
// run with port changes, triggers, bypass switches, MIDI and runs of no
// frames, while another thread saves the state (LV2 allows save beside run).
TEST(rt_safety, lv2_run_allocates_nothing_and_locks_only_the_engine) {
  lv2_test::instance lv(48000);
  ASSERT_NE(lv.inst, nullptr);
  // The engine lock is reached through the instance handle.
  const void *engine_lock = &((tandor_lv2 *)lilv_instance_get_handle(lv.inst))->engine_lock;
  foreign_locks = 0;
  engine_locks = 0;
  std::atomic<bool> stop{false};
  std::atomic<long> saves{0};
  // Only saves run beside run.
  std::thread other([&] {
    lv2_test::property_store s;
    while (!stop.load()) {
      lv.save(&s);
      saves.fetch_add(1);
    }
  });
  std::mt19937 rng(3);
  std::vector<float> l(4096), r(4096), ol(4096), orr(4096);
  // Both input channels carry the same sine.
  for (size_t i = 0; i < l.size(); ++i) l[i] = r[i] = 0.5f * (float)std::sin(0.01 * (double)i);
  const char *keys[] = {"in_gain", "width", "eq_mode", "lp_curve", "lp_crv", "cp_on", "sig_rst", "diag_rst"};
  audio_watch watch;
  for (int call = 0; call < 3000; ++call) {
    for (const char *k : keys)
      if (rng() % 3 == 0) lv.port(k) = (float)(rng() % 6) / 5.0f;
    if (call % 7 == 0) lv.control[LV2_PORT_ENABLED] = (float)(rng() % 2);
    if (call % 5 == 0) {
      lv.midi(0, 0xB0, 21, (uint8_t)(rng() % 128));
      lv.midi(1, 0x90, 60, 100);
    }
    // Every 50th run has no frames; the others have 1 to 4096, within the 4096-sample buffers.
    uint32_t n = call % 50 == 0 ? 0 : 1 + (uint32_t)(rng() % 4096);
    // The audio ports are connected before each run.
    lilv_instance_connect_port(lv.inst, LV2_PORT_IN_L, l.data());
    lilv_instance_connect_port(lv.inst, LV2_PORT_IN_R, r.data());
    lilv_instance_connect_port(lv.inst, LV2_PORT_OUT_L, ol.data());
    lilv_instance_connect_port(lv.inst, LV2_PORT_OUT_R, orr.data());
    // Only lilv_instance_run is watched; port writes and MIDI queuing happen outside.
    watch.run(engine_lock, [&] { lilv_instance_run(lv.inst, n); });
    // Queued MIDI is cleared after each run, so events are not delivered again.
    lv.clear_midi();
  }
  stop = true;
  other.join();
  EXPECT_EQ(watch.allocations, 0) << "in " << watch.calls << " runs";
  EXPECT_EQ(foreign_locks.load(), 0);
  EXPECT_GT(engine_locks.load(), 0);
  EXPECT_GT(saves.load(), 0);
  printf("lv2: %ld runs, %ld engine_lock takes, %ld saves on the other thread\n", watch.calls, engine_locks.load(),
         saves.load());
  foreign_locks = 0;
  engine_locks = 0;
}
#endif

}  // namespace
