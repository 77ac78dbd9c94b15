// Allocation failure at every point an entry point reaches: the n-th
// allocation of the call fails, for every n the call makes. Each must answer
// with its failure result, leave no block behind, and the next call (without a
// failure) must succeed on the same instance.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/faults/alloc_hook.h"
#include "tests/vst3/vst3_fixture.h"
#include "platform/vst2/vst2_abi.h"
#if defined(TANDOR_CLAP_MODULE)
#include "tests/clap_host/clap_test_host.h"
#endif

namespace {

using namespace vst3_test;

// Allocations the call makes when nothing fails.
long allocations_of(const std::function<void()> &call) {
  alloc_hook::begin();
  call();
  return alloc_hook::end();
}

// Runs call with its n-th allocation failing; returns whether it was reached.
bool with_failure(long n, const std::function<void()> &call) {
  alloc_hook::begin(n);
  call();
  alloc_hook::end();
  return alloc_hook::failed();
}

// Whether the instance processes a block of audio and gives finite output.
bool processes(instance &inst) {
  stereo in = sines(512, 44100.0, 440.0, 550.0), out(512);
  block b;
  if (b.run(inst, in.l.data(), in.r.data(), out.l.data(), out.r.data(), 512) != VST3_RESULT_OK) return false;
  for (size_t i = 0; i < 512; ++i)
    if (!std::isfinite(out.l[i]) || !std::isfinite(out.r[i])) return false;
  return true;
}

void print_points(const char *entry, long points) { printf("%s: %ld allocation points\n", entry, points); }

TEST(alloc_faults, vst3_create_instance) {
  module &m = the_module();
  ASSERT_NE(m.factory, nullptr);
  std::vector<uint8_t> cid = m.class_id();
  auto create = [&](void **obj) {
    return m.factory->vtbl->create_instance(m.factory, (const char *)cid.data(), vst3_iid_ptr(VST3_IID_COMPONENT),
                                            obj);
  };
  void *obj = nullptr;
  long points = allocations_of([&] { ASSERT_EQ(create(&obj), VST3_RESULT_OK); });
  ((vst3_component *)obj)->vtbl->release(obj);
  ASSERT_GT(points, 0);
  for (long n = 1; n <= points; ++n) {
    long live = alloc_hook::live_blocks();
    vst3_result r = VST3_RESULT_OK;
    obj = (void *)1;
    ASSERT_TRUE(with_failure(n, [&] { r = create(&obj); }));
    EXPECT_EQ(r, VST3_RESULT_FALSE) << "allocation " << n;
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(alloc_hook::live_blocks(), live) << "allocation " << n;
    // The next creation works.
    ASSERT_EQ(create(&obj), VST3_RESULT_OK);
    ((vst3_component *)obj)->vtbl->release(obj);
    EXPECT_EQ(alloc_hook::live_blocks(), live);
  }
  print_points("createInstance", points);
}

#if defined(TANDOR_CLAP_MODULE)
// CLAP: create_plugin with init, and activate (which makes the rate chain).
TEST(alloc_faults, clap_create_init_and_activate) {
  clap_test::loaded_module &m = clap_test::the_module();
  ASSERT_NE(m.factory, nullptr);
  clap_test::test_host h;
  auto create_init = [&]() -> const clap_plugin * {
    const clap_plugin *p = m.factory->create_plugin(m.factory, &h.host, "audio.nolk.tandor");
    if (p && !p->init(p)) {
      p->destroy(p);
      p = nullptr;
    }
    return p;
  };
  const clap_plugin *p = nullptr;
  long points = allocations_of([&] { p = create_init(); });
  ASSERT_NE(p, nullptr);
  p->destroy(p);
  ASSERT_GT(points, 0);
  for (long n = 1; n <= points; ++n) {
    long live = alloc_hook::live_blocks();
    p = (const clap_plugin *)1;
    ASSERT_TRUE(with_failure(n, [&] { p = create_init(); }));
    EXPECT_EQ(p, nullptr) << "allocation " << n;
    EXPECT_EQ(alloc_hook::live_blocks(), live) << "allocation " << n;
  }
  print_points("clap create_plugin + init", points);

  p = create_init();
  ASSERT_NE(p, nullptr);
  bool ok = false;
  long activate_points = allocations_of([&] { ok = p->activate(p, 48000.0, 1, 4096); });
  ASSERT_TRUE(ok);
  p->deactivate(p);
  ASSERT_GT(activate_points, 0);
  // Activates and processes a block on an audio thread.
  auto activate_and_process = [&] {
    ASSERT_TRUE(p->activate(p, 48000.0, 1, 4096));
    float buf[256] = {};
    clap_test::on_audio([&] {
      float *ch[2] = {buf, buf};
      clap_audio_buffer io{ch, nullptr, 2, 0, 0};
      clap_process pr{-1, 256, nullptr, &io, &io, 1, 1, nullptr, nullptr};
      EXPECT_TRUE(p->start_processing(p));
      EXPECT_EQ(p->process(p, &pr), CLAP_PROCESS_CONTINUE);
      p->stop_processing(p);
    });
    p->deactivate(p);
  };
  activate_and_process();  // the test's own first-thread allocations happen here
  for (long n = 1; n <= activate_points; ++n) {
    long live = alloc_hook::live_blocks();
    ASSERT_TRUE(with_failure(n, [&] { ok = p->activate(p, 48000.0, 1, 4096); }));
    EXPECT_FALSE(ok) << "allocation " << n;
    EXPECT_EQ(alloc_hook::live_blocks(), live) << "allocation " << n;
    activate_and_process();  // the next activation works
    EXPECT_EQ(alloc_hook::live_blocks(), live);
  }
  p->destroy(p);
  print_points("clap activate", activate_points);
  for (const std::string &v : h.violations) ADD_FAILURE() << v;
}
#endif

TEST(alloc_faults, vst3_factory_and_state_calls_allocate_nothing) {
  module &m = the_module();
  instance inst(m);
  ASSERT_NE(inst.comp, nullptr);
  std::string chunk = inst.state();
  vst3_factory_info fi;
  vst3_class_info ci;
  vst3_class_info2 ci2;
  stream in(chunk), out;
  long n = allocations_of([&] {
    m.factory->vtbl->get_factory_info(m.factory, &fi);
    m.factory->vtbl->count_classes(m.factory);
    m.factory->vtbl->get_class_info(m.factory, 0, &ci);
    m.factory->vtbl->get_class_info2(m.factory, 0, &ci2);
    inst.comp->vtbl->set_state(inst.comp, (vst3_bstream *)&in);
  });
  EXPECT_EQ(n, 0);
  out.data.reserve(1 << 17);
  EXPECT_EQ(allocations_of([&] { inst.comp->vtbl->get_state(inst.comp, (vst3_bstream *)&out); }), 0);
  print_points("factory calls, setState, getState", n);
}

// setupProcessing and setActive(true) both build the conversion chain: every
// failure refuses, process refuses until the next call succeeds, nothing leaks.
TEST(alloc_faults, vst3_setup_processing_and_set_active) {
  const double rates[] = {44100.0, 48000.0, 96000.0};
  for (double rate : rates) {
    for (int via_activate = 0; via_activate < 2; ++via_activate) {
      auto call = [&](instance &inst) {
        if (!via_activate) return inst.setup(rate, 1024);
        inst.activate(false);
        return inst.activate(true);
      };
      long points;
      {
        instance inst(the_module());
        ASSERT_EQ(inst.setup(rate, 1024), VST3_RESULT_OK);
        points = allocations_of([&] { ASSERT_EQ(call(inst), VST3_RESULT_OK); });
      }
      ASSERT_GT(points, 0);
      for (long n = 1; n <= points; ++n) {
        long live = alloc_hook::live_blocks();
        {
          instance inst(the_module());
          ASSERT_EQ(inst.setup(rate, 1024), VST3_RESULT_OK);
          vst3_result r = VST3_RESULT_OK;
          ASSERT_TRUE(with_failure(n, [&] { r = call(inst); }));
          EXPECT_EQ(r, VST3_RESULT_FALSE) << rate << " Hz, allocation " << n;
          EXPECT_FALSE(processes(inst));
          inst.activate(false);
          ASSERT_EQ(inst.setup(rate, 1024), VST3_RESULT_OK);
          ASSERT_EQ(inst.activate(true), VST3_RESULT_OK);
          EXPECT_TRUE(processes(inst)) << rate << " Hz, allocation " << n;
        }
        EXPECT_EQ(alloc_hook::live_blocks(), live) << rate << " Hz, allocation " << n;
      }
      print_points(via_activate ? "setActive" : "setupProcessing", points);
    }
  }
}

// The module loaded afresh in a child process, its n-th allocation failing
// (dlopen, ModuleEntry, GetPluginFactory): either the load fails cleanly or
// the module works; a second load in the same process then works.
struct child_result {
  long seen;
  int reached;
  int loaded;
  int usable;
};

// A copy of the module file, so that the child loads it afresh even when this
// process has the module loaded already.
const std::string &module_copy() {
  static std::string path;
  if (path.empty()) {
    char dir[] = "/tmp/tandor_faults_XXXXXX";
    if (!mkdtemp(dir)) return path;
    std::string to = std::string(dir) + "/module.so";
    std::string cmd = std::string("cp '") + TANDOR_VST3_MODULE + "' '" + to + "'";
    if (system(cmd.c_str()) == 0) path = to;
  }
  return path;
}

// The module is mapped first with nothing failing: allocations inside the
// dynamic loader (its own bookkeeping and the start-up of cairo, FreeType,
// Xlib and the libraries they pull in) are not the module's to handle, and a
// failed one can leave the loader unable to map the file again. The n-th
// allocation of ModuleEntry and GetPluginFactory then fails, in a child
// process each time so every run starts from a freshly mapped module.
child_result load_in_child(long fail_at) {
  const char *path = module_copy().c_str();
  int fds[2];
  child_result res{-1, 0, 0, 0};
  if (pipe(fds) != 0) return res;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    child_result c{0, 0, 0, 0};
    void *h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    auto entry = h ? (bool (*)(void *))dlsym(h, "ModuleEntry") : nullptr;
    auto get = h ? (vst3_plugin_factory * (*)()) dlsym(h, "GetPluginFactory") : nullptr;
    if (!entry || !get) _exit(3);
    vst3_plugin_factory *f = nullptr;
    alloc_hook::begin(fail_at);
    if (entry(h)) f = get();
    c.seen = alloc_hook::end();
    c.reached = alloc_hook::failed();
    c.loaded = f != nullptr;
    // After a refusal the host may try again.
    if (!f && entry(h)) f = get();
    if (f) {
      vst3_class_info info{};
      void *obj = nullptr;
      c.usable = f->vtbl->get_class_info(f, 0, &info) == VST3_RESULT_OK &&
                 f->vtbl->create_instance(f, (const char *)info.cid, vst3_iid_ptr(VST3_IID_COMPONENT), &obj) ==
                     VST3_RESULT_OK;
      if (obj) ((vst3_component *)obj)->vtbl->release(obj);
    }
    if (write(fds[1], &c, sizeof c) != (ssize_t)sizeof c) _exit(2);
    _exit(0);
  }
  close(fds[1]);
  if (read(fds[0], &res, sizeof res) != (ssize_t)sizeof res) res.seen = -1;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) res.seen = -1;
  return res;
}

TEST(alloc_faults, vst3_module_load) {
  ASSERT_FALSE(module_copy().empty());
  child_result clean = load_in_child(0);
  ASSERT_GE(clean.seen, 0);
  ASSERT_TRUE(clean.loaded && clean.usable);
  int refused = 0;
  for (long n = 1; n <= clean.seen; ++n) {
    child_result r = load_in_child(n);
    ASSERT_GE(r.seen, 0) << "child crashed, allocation " << n;
    EXPECT_TRUE(r.reached);
    EXPECT_TRUE(r.usable) << "allocation " << n;
    refused += !r.loaded;
  }
  printf("module load: %ld allocation points (%d refused the load)\n", clean.seen, refused);
  std::string dir = module_copy().substr(0, module_copy().rfind('/'));
  unlink(module_copy().c_str());
  rmdir(dir.c_str());
}

// --- VST2 ---------------------------------------------------------------------

intptr_t quiet_host(vst2_effect *, int32_t opcode, int32_t, intptr_t, void *, float) { return opcode == 1 ? 2400 : 0; }

vst2_effect *(*vst2_entry())(vst2_host_callback) {
  static void *h = dlopen(TANDOR_VST2_MODULE, RTLD_NOW | RTLD_LOCAL);
  return h ? (vst2_effect * (*)(vst2_host_callback)) dlsym(h, "VSTPluginMain") : nullptr;
}

bool vst2_usable(vst2_effect *e) {
  std::vector<float> l(256, 0.25f), r(256, -0.25f), ol(256), orr(256);
  float *ins[2] = {l.data(), r.data()}, *outs[2] = {ol.data(), orr.data()};
  e->process_replacing(e, ins, outs, 256);
  char *chunk = nullptr;
  intptr_t n = e->dispatcher(e, VST2_EFF_GET_CHUNK, 0, 0, &chunk, 0.0f);
  if (n <= 0 || e->dispatcher(e, VST2_EFF_SET_CHUNK, 0, n, chunk, 0.0f) != 1) return false;
  for (int i = 0; i < 256; ++i)
    if (!std::isfinite(ol[(size_t)i])) return false;
  return true;
}

TEST(alloc_faults, vst2_creation_and_chunk) {
  auto entry = vst2_entry();
  ASSERT_NE(entry, nullptr);
  // The first creation of the process may also make one-time allocations of
  // the thread library; the count is taken from the second.
  vst2_effect *e = entry(quiet_host);
  ASSERT_NE(e, nullptr);
  e->dispatcher(e, VST2_EFF_CLOSE, 0, 0, nullptr, 0.0f);
  long points = allocations_of([&] { e = entry(quiet_host); });
  ASSERT_NE(e, nullptr);
  e->dispatcher(e, VST2_EFF_CLOSE, 0, 0, nullptr, 0.0f);
  ASSERT_GT(points, 0);
  int refused = 0;
  for (long n = 1; n <= points; ++n) {
    long live = alloc_hook::live_blocks();
    e = (vst2_effect *)1;
    ASSERT_TRUE(with_failure(n, [&] { e = entry(quiet_host); }));
    // The object and the Engine are required; a failure inside the control
    // thread's start leaves a working plug-in without that thread.
    if (e) {
      EXPECT_TRUE(vst2_usable(e)) << "allocation " << n;
      e->dispatcher(e, VST2_EFF_CLOSE, 0, 0, nullptr, 0.0f);
    } else {
      ++refused;
    }
    e = entry(quiet_host);
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(vst2_usable(e));
    e->dispatcher(e, VST2_EFF_CLOSE, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(alloc_hook::live_blocks(), live) << "allocation " << n;
  }
  EXPECT_GE(refused, 2);  // the object and the Engine
  print_points("VSTPluginMain", points);

  e = entry(quiet_host);
  ASSERT_NE(e, nullptr);
  char *chunk = nullptr;
  intptr_t n = e->dispatcher(e, VST2_EFF_GET_CHUNK, 0, 0, &chunk, 0.0f);
  std::string copy(chunk, (size_t)n);
  long set_points = allocations_of([&] {
    EXPECT_EQ(e->dispatcher(e, VST2_EFF_SET_CHUNK, 0, (intptr_t)copy.size(), (void *)copy.data(), 0.0f), 1);
  });
  EXPECT_EQ(set_points, 0);
  print_points("effSetChunk", set_points);
  e->dispatcher(e, VST2_EFF_CLOSE, 0, 0, nullptr, 0.0f);
}

}  // namespace
