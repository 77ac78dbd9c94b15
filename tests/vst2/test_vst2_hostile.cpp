// Host calls outside the usual pattern: closing while the control thread is
// inside the host callback, a full-size chunk without terminator, audio and
// parameter calls with odd arguments, malformed event lists.
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/vst2/vst2_test_host.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

using namespace vst2_test;

namespace {

std::atomic<int> inside_callback{0};
std::atomic<long> thread_callbacks{0};

// Holds the control thread inside the callback for a while.
intptr_t slow_host(vst2_effect *, int32_t opcode, int32_t, intptr_t, void *, float) {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  if (std::string(name) == "vst-rev") {
    thread_callbacks.fetch_add(1);
    inside_callback = 1;
    usleep(3 * 1000);
    inside_callback = 0;
  }
  return opcode == 1 ? 2400 : 0;
}

TEST(vst2_hostile, close_while_the_control_thread_is_in_the_host_callback) {
  for (int round = 0; round < 3; ++round) {
    vst2_effect *e = real_module().entry(slow_host);
    ASSERT_NE(e, nullptr);
    for (int t = 0; t < 300 && !inside_callback.load(); ++t) usleep(10 * 1000);
    ASSERT_TRUE(inside_callback.load()) << "the control thread never called the host";
    EXPECT_EQ(dispatch(e, VST2_EFF_CLOSE), 1);
    // effClose returned after the thread left the callback and ended.
    EXPECT_EQ(inside_callback.load(), 0);
    long after_close = thread_callbacks.load();
    usleep(250 * 1000);
    EXPECT_EQ(thread_callbacks.load(), after_close);
  }
}

// A scanner probing a second instance unloads the module without closing it:
// the control thread must be gone before the module's code is (else the
// process crashes here within a tenth of a second).
TEST(vst2_hostile, unloaded_with_an_instance_never_closed) {
  // A copy of its own, so the unload is not held back by the shared module.
  char path[] = "/tmp/tandor_vst2_unload_XXXXXX.so";
  int fd = mkstemps(path, 3);
  ASSERT_GE(fd, 0);
  close(fd);
  ASSERT_EQ(std::system(("cp '" TANDOR_VST2_MODULE "' " + std::string(path)).c_str()), 0);
  void *handle = nullptr;
  {
#if defined(__SANITIZE_ADDRESS__)
    // The instances are never closed, and the copy's own runtime goes with
    // it: what they hold is left behind on purpose.
    __lsan::ScopedDisabler left_behind;
#endif
    handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto entry = (vst2_effect * (*)(vst2_host_callback)) dlsym(handle, "VSTPluginMain");
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry(slow_host), nullptr);
    ASSERT_NE(entry(slow_host), nullptr);
  }
  for (int t = 0; t < 300 && !inside_callback.load(); ++t) usleep(10 * 1000);
  EXPECT_TRUE(inside_callback.load()) << "the control threads never called the host";
  dlclose(handle);
  EXPECT_EQ(dlopen(path, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the module is unloaded";
  long after_unload = thread_callbacks.load();
  usleep(300 * 1000);
  EXPECT_EQ(thread_callbacks.load(), after_unload);
  std::remove(path);
}

// A chunk of exactly 8192 bytes without a terminator: its last byte gives way
// to the terminator, everything before it loads.
TEST(vst2_hostile, full_size_chunk_without_terminator) {
  vst2_effect *source = create(real_module());
  ASSERT_NE(source, nullptr);
  source->set_parameter(source, 4, 0.25f);   // width
  source->set_parameter(source, 10, 0.0f);   // eq_mode
  char *data = nullptr;
  intptr_t n = dispatch(source, VST2_EFF_GET_CHUNK, 0, 0, &data);
  ASSERT_GT(n, 0);
  std::string chunk(data, (size_t)n - 1);
  dispatch(source, VST2_EFF_CLOSE);
  chunk.resize(8192, ';');

  vst2_effect *e = create(real_module());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(dispatch(e, VST2_EFF_SET_CHUNK, 0, 8192, (void *)chunk.data()), 1);
  EXPECT_NEAR(e->get_parameter(e, 4), 0.25f, 1e-6);
  EXPECT_EQ(e->get_parameter(e, 10), 0.0f);
  EXPECT_EQ(chunk[8191], ';') << "the host's buffer is not written";
  dispatch(e, VST2_EFF_CLOSE);
}

TEST(vst2_hostile, audio_calls_with_odd_arguments) {
  vst2_effect *e = create(real_module());
  ASSERT_NE(e, nullptr);
  std::vector<float> l(100000, 0.5f), r(100000, -0.5f), ol(100000, 9.0f), orr(100000, 9.0f);
  float *ins[2] = {l.data(), r.data()}, *outs[2] = {ol.data(), orr.data()};
  float *half_in[2] = {l.data(), nullptr}, *half_out[2] = {ol.data(), nullptr};
  // Nothing happens without both output channels, or without frames.
  e->process_replacing(e, ins, nullptr, 256);
  e->process_replacing(e, ins, half_out, 256);
  e->process_replacing(e, ins, outs, 0);
  e->process_replacing(e, ins, outs, -5);
  EXPECT_EQ(ol[0], 9.0f);
  // One input channel missing, or no inputs: silence goes in.
  e->process_replacing(e, half_in, outs, 256);
  e->process_replacing(e, nullptr, outs, 256);
  EXPECT_EQ(ol[255], 0.0f);
  // A very long call, then odd sizes, then whole blocks again.
  e->process_replacing(e, ins, outs, 100000);
  e->process(e, ins, outs, 77);
  e->process_replacing(e, ins, outs, 1000);
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(std::isfinite(ol[(size_t)i]) && std::isfinite(orr[(size_t)i]));
  EXPECT_NE(ol[500], 0.0f) << "signal comes through";
  dispatch(e, VST2_EFF_CLOSE);
}

TEST(vst2_hostile, parameters_and_events_out_of_range) {
  vst2_effect *e = create(real_module());
  ASSERT_NE(e, nullptr);
  const float values[] = {NAN, INFINITY, -INFINITY, -1.0f, 2.0f, 1e30f};
  for (int row = -2; row < 90; ++row)
    for (float v : values) e->set_parameter(e, row, v);
  e->set_parameter(e, 2147483647, 0.5f);
  e->set_parameter(e, -2147483647 - 1, 0.5f);
  for (int row = 0; row < 86; ++row) {
    float v = e->get_parameter(e, row);
    EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << row << ": " << v;
  }
  EXPECT_EQ(dispatch(e, VST2_EFF_GET_PARAM_DISPLAY, 4, 0, nullptr), 0);

  // Event lists: none, a negative count, null entries, foreign types.
  EXPECT_EQ(dispatch(e, VST2_EFF_PROCESS_EVENTS, 0, 0, nullptr), 1);
  std::vector<char> storage(offsetof(vst2_events, events) + sizeof(vst2_event *) * 4);
  vst2_events *list = (vst2_events *)storage.data();
  list->num_events = -3;
  EXPECT_EQ(dispatch(e, VST2_EFF_PROCESS_EVENTS, 0, 0, list), 1);
  vst2_midi_event foreign = {};
  foreign.type = 6;  // sysex
  foreign.byte_size = -1;
  // The record declares two pointers; hosts append as many as they need.
  vst2_event *entries[3] = {nullptr, (vst2_event *)&foreign, nullptr};
  list->num_events = 3;
  memcpy(list->events, entries, sizeof entries);
  EXPECT_EQ(dispatch(e, VST2_EFF_PROCESS_EVENTS, 0, 0, list), 1);
  run_block(e, 256);
  dispatch(e, VST2_EFF_CLOSE);
}

}  // namespace
