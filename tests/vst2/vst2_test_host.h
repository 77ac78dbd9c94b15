// In-project VST2 host for the tests: loads a module with dlopen, creates
// effects through VSTPluginMain with a recording host callback, and reads the
// probe module's log of Engine calls.
#pragma once
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/vst2/vst2_abi.h"

namespace vst2_test {

struct host_call {
  vst2_effect *effect;
  int32_t opcode;
  int32_t index;
  float opt;
  bool from_control_thread;  // made by the thread named "vst-rev"
  int sched_policy;          // of the calling thread
};

struct engine_call {
  char op;  // 's' set, 'm' midi
  std::string key, value;
  int value_len;
};

// Calls the module made into the host, in order.
std::vector<host_call> host_calls();
void clear_host_calls();
// Host callback calls of one opcode; only_audio excludes the control thread.
std::vector<host_call> calls_of(int32_t opcode, bool only_audio);

// Keys the test's zvk_engine_changed hook hands out, one per call.
void queue_hook_key(const char *key);
void clear_hook_keys();
size_t hook_keys_left();

// A loaded module.
struct module {
  void *handle = nullptr;
  vst2_effect *(*entry)(vst2_host_callback) = nullptr;
  // Probe exports (probe module only).
  void (*reset)() = nullptr;
  void (*fail_create)(int) = nullptr;
  void (*override_get)(const char *, const char *) = nullptr;
  int (*count)() = nullptr;
  int (*call_at)(int, char *, char *, char *, int *) = nullptr;

  std::vector<engine_call> engine_calls() const;
  // Engine sets of one key, in order.
  std::vector<std::string> sets_of(const char *key) const;
};

const module &real_module();   // the deliverable
const module &probe_module();  // the same sources with the recording Engine table

vst2_effect *create(const module &m);
intptr_t dispatch(vst2_effect *e, int32_t opcode, int32_t index = 0, intptr_t value = 0, void *ptr = nullptr);
std::string text_of(vst2_effect *e, int32_t opcode, int32_t index = 0);
// One replacing audio call of frames silent (or given) frames.
void run_block(vst2_effect *e, int frames, const float *in_l = nullptr, const float *in_r = nullptr,
               float *out_l = nullptr, float *out_r = nullptr);
void send_midi(vst2_effect *e, const std::vector<std::vector<uint8_t>> &messages);
// Names of this process's threads.
std::vector<std::string> thread_names();

// Fresh effect on the probe module with a clean log; closed at the end.
struct probe_fixture : ::testing::Test {
  const module &m = probe_module();
  vst2_effect *e = nullptr;
  void SetUp() override {
    m.reset();
    clear_hook_keys();
    e = create(m);
    ASSERT_NE(e, nullptr);
    clear_host_calls();
  }
  void TearDown() override {
    if (e) dispatch(e, VST2_EFF_CLOSE);
    clear_hook_keys();
  }
};

}  // namespace vst2_test
