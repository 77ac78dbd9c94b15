// The VST3 module called from several threads at once, as hosts do: process
// with parameter changes and MIDI proxies at varying block sizes on the audio
// thread; parameter queries, texts and state on the UI thread; activation and
// rate changes on a third thread, serialised with process as a host must;
// snapshots of the skin on a fourth. A second run keeps the editor view open
// on its own repaint thread in a window of an Xvfb started here.
// Each test checks what the host ends up with; under ThreadSanitizer it also
// proves the shell race-free.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "editor/skin.h"
#include "engine/params.h"
#include "tests/stress/host_traffic.h"
#include "tests/vst3/vst3_fixture.h"
// Last: Xlib's macros clash with gtest's names.
#include "tests/editor_x11/x11_test_host.h"

// cairo's own atomics are not instrumented, so objects it recycles between
// threads drawing on separate surfaces (the view's repaint, snapshots) show
// up as races inside it. Only reports with a cairo frame are dropped.
extern "C" const char *__tsan_default_suppressions() { return "race:libcairo.so.2\n"; }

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

// The shipped skin as desktop.skin describes it.
struct skin_info {
  int width = 0, height = 0, tabs = 0;
};
skin_info shipped_skin() {
  skin_info s;
  std::ifstream f(std::string(TANDOR_SKIN_DIR) + "/desktop.skin");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind("size\t", 0) == 0)
      std::sscanf(line.c_str(), "size\tw=%d\th=%d", &s.width, &s.height);
    else if (line.rfind("tab\t", 0) == 0)
      ++s.tabs;
  }
  return s;
}

// The file is a PNG image of w x h pixels.
bool png_of_size(const std::string &path, int w, int h) {
  static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  unsigned char b[24];
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  size_t n = std::fread(b, 1, sizeof b, f);
  std::fclose(f);
  if (n != sizeof b || std::memcmp(b, signature, 8) != 0 || std::memcmp(b + 12, "IHDR", 4) != 0) return false;
  auto be32 = [&](int o) { return (int)((uint32_t)b[o] << 24 | (uint32_t)b[o + 1] << 16 | (uint32_t)b[o + 2] << 8 | b[o + 3]); };
  return be32(16) == w && be32(20) == h;
}

using snapshot_fn = int (*)(void *, int, const char *);

// The editor view of an instance, created through createView and attached to
// a top-level window without a run loop, so it repaints on its own thread.
struct open_editor {
  x11_test::host_window win{1400, 800};
  x11_test::plug_frame frame;
  vst3_plug_view *view = nullptr;

  explicit open_editor(instance &inst) {
    if (!win.d) return;
    view = inst.ctrl->vtbl->create_view(inst.ctrl, "editor");
    if (!view) return;
    view->vtbl->set_frame(view, (vst3_plug_frame *)&frame);
  }
  ~open_editor() {
    if (!view) return;
    view->vtbl->removed(view);
    view->vtbl->release(view);
  }
  open_editor(const open_editor &) = delete;
  open_editor &operator=(const open_editor &) = delete;
  vst3_result attach() { return view->vtbl->attached(view, (void *)(uintptr_t)win.top, "X11EmbedWindowID"); }
  // Waits up to `ms` for a repaint after the ones counted so far.
  bool repainted_within(int ms) {
    int seen = win.drain();
    for (double end = x11_test::now_ms() + ms; x11_test::now_ms() < end; x11_test::sleep_ms(10))
      if (win.drain() > seen) return true;
    return false;
  }
};

// Audio, UI, rate-change and snapshot threads on one instance until 2000
// process calls and 4 snapshots, or 30 s, then a quiet phase that loads a chunk and sends edits
// and checks the state the host reads back. With `editor`, the view repaints
// through all of it; the caller checks the view afterwards.
void run_traffic(instance &inst, open_editor *editor) {
  std::mt19937 rng(3);
  std::vector<std::string> chunks;
  for (int i = 0; i < 4; ++i) {
    instance fresh(the_module());
    ASSERT_NE(fresh.comp, nullptr);
    chunks.push_back(expected_state(fresh.state(), random_edits(rng, 30)));
    ASSERT_EQ(chunks.back().rfind(STATE_MAGIC_TEXT, 0), 0u);
  }

  auto snapshot = (snapshot_fn)dlsym(the_module().handle, "zvk_vst3_snapshot");
  ASSERT_NE(snapshot, nullptr);
  skin_info skin = shipped_skin();
  ASSERT_GT(skin.tabs, 0) << TANDOR_SKIN_DIR;
  ASSERT_GT(skin.width, 0);
  char dir_template[] = "/tmp/tandor_stress_XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;

  ASSERT_EQ(inst.setup(44100.0, 4096), VST3_RESULT_OK);
  ASSERT_EQ(inst.activate(true), VST3_RESULT_OK);

  // The host never runs process during setActive/setupProcessing.
  std::mutex host_lock;
  std::atomic<bool> stop{false}, automate{true};
  std::atomic<long> audio_calls{0}, ui_rounds{0}, rate_changes{0}, snapshots{0};
  std::atomic<long> bad_results{0}, bad_values{0}, bad_output{0}, bad_texts{0}, bad_snapshots{0};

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

  // Every tab in turn, two file names in turn.
  std::thread snapshotter([&] {
    for (long i = 0; !stop.load(); ++i) {
      std::string path = dir + "/tab" + std::to_string(i % 2) + ".png";
      if (snapshot(inst.comp, (int)(i % skin.tabs), path.c_str()) != 1 ||
          !png_of_size(path, skin.width, skin.height + HEADER_HEIGHT))
        bad_snapshots.fetch_add(1);
      unlink(path.c_str());
      snapshots.fetch_add(1);
    }
  });

  int repaints = 0;
  if (editor) editor->win.watch_repaints();
  for (int t = 0; t < 3000 && (audio_calls.load() < 2000 || snapshots.load() < 4); ++t) {
    usleep(10000);
    if (editor) repaints = editor->win.drain();
  }
  stop = true;
  audio.join();
  ui.join();
  rates.join();
  snapshotter.join();
  rmdir(dir.c_str());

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
  if (editor) {
    EXPECT_TRUE(editor->repainted_within(5000)) << "the view shows the loaded chunk and edits";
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
  EXPECT_EQ(bad_snapshots.load(), 0);
  EXPECT_GT(rate_changes.load(), 0);
  EXPECT_GE(snapshots.load(), 4);
  if (editor) {
    EXPECT_GE(repaints, 2) << "the view kept repainting while the host automated";
  }
  printf("vst3 stress: audio %ld calls, UI thread %ld rounds, %ld rate changes, %ld snapshots", audio_calls.load(),
         ui_rounds.load(), rate_changes.load(), snapshots.load());
  if (editor) printf(", %d view repaints", repaints);
  printf("\n");
}

TEST(vst3_stress, process_controller_state_rate_changes_and_snapshots_at_once) {
  instance inst(the_module());
  ASSERT_NE(inst.comp, nullptr);
  run_traffic(inst, nullptr);
}

// The same traffic with the editor open on its own repaint thread: the view
// attaches, keeps repainting, its thread outlives the run and ends with
// removed, and the last reference goes with release.
TEST(vst3_stress, editor_view_open_through_the_traffic) {
  static x11_test::xvfb server;
  if (!server.ok()) GTEST_SKIP() << "Xvfb did not start: editor view under stress not run";
  instance inst(the_module());
  ASSERT_NE(inst.comp, nullptr);
  auto editor = std::make_unique<open_editor>(inst);
  ASSERT_NE(editor->win.d, nullptr) << "no connection to " << server.display;
  ASSERT_NE(editor->view, nullptr) << "createView(\"editor\")";
  ASSERT_EQ(editor->attach(), VST3_RESULT_OK);
  int threads = x11_test::thread_count();
  ASSERT_NE(editor->win.child(), 0u) << "the view's window inside the host's";

  run_traffic(inst, editor.get());
  if (HasFatalFailure()) return;

  EXPECT_EQ(x11_test::thread_count(), threads) << "the view's thread is still running";
  editor->view->vtbl->removed(editor->view);
  EXPECT_EQ(x11_test::thread_count(), threads - 1) << "removed joins the view's own thread";
  EXPECT_EQ(editor->view->vtbl->release(editor->view), 0u);
  editor->view = nullptr;
  editor.reset();
}

}  // namespace
