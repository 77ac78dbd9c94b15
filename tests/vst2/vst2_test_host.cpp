#include "tests/vst2/vst2_test_host.h"

#include <dirent.h>
#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace vst2_test {

namespace {

std::mutex calls_lock;
std::vector<host_call> recorded;
std::mutex hook_lock;
std::deque<std::string> hook_keys;

intptr_t recording_host(vst2_effect *effect, int32_t opcode, int32_t index, intptr_t, void *, float opt) {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  host_call c{effect, opcode, index, opt, strcmp(name, "vst-rev") == 0, sched_getscheduler(0)};
  std::lock_guard<std::mutex> g(calls_lock);
  recorded.push_back(c);
  return opcode == VST2_HOST_GET_VERSION ? 2400 : 0;
}

template <typename F>
void resolve(void *handle, const char *name, F &fn) {
  fn = (F)dlsym(handle, name);
}

module load(const char *path, bool probe) {
  module m;
  m.handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!m.handle) {
    ADD_FAILURE() << "dlopen " << path << ": " << dlerror();
    return m;
  }
  resolve(m.handle, "VSTPluginMain", m.entry);
  if (probe) {
    resolve(m.handle, "probe_reset", m.reset);
    resolve(m.handle, "probe_fail_create", m.fail_create);
    resolve(m.handle, "probe_override_get", m.override_get);
    resolve(m.handle, "probe_count", m.count);
    resolve(m.handle, "probe_call_at", m.call_at);
  }
  return m;
}

}  // namespace

// The hosting process's optional hook: hands out queued keys one per call.
extern "C" int zvk_engine_changed(void *, char *buf, int size) {
  std::lock_guard<std::mutex> g(hook_lock);
  if (hook_keys.empty() || size <= 0) return 0;
  snprintf(buf, (size_t)size, "%s", hook_keys.front().c_str());
  hook_keys.pop_front();
  return 1;
}

void queue_hook_key(const char *key) {
  std::lock_guard<std::mutex> g(hook_lock);
  hook_keys.push_back(key);
}

void clear_hook_keys() {
  std::lock_guard<std::mutex> g(hook_lock);
  hook_keys.clear();
}

size_t hook_keys_left() {
  std::lock_guard<std::mutex> g(hook_lock);
  return hook_keys.size();
}

std::vector<host_call> host_calls() {
  std::lock_guard<std::mutex> g(calls_lock);
  return recorded;
}

void clear_host_calls() {
  std::lock_guard<std::mutex> g(calls_lock);
  recorded.clear();
}

std::vector<host_call> calls_of(int32_t opcode, bool only_audio) {
  std::vector<host_call> out;
  for (const host_call &c : host_calls())
    if (c.opcode == opcode && !(only_audio && c.from_control_thread)) out.push_back(c);
  return out;
}

std::vector<engine_call> module::engine_calls() const {
  std::vector<engine_call> out;
  int n = count ? count() : 0;
  for (int i = 0; i < n; ++i) {
    char op = 0, key[64], value[128];
    int len = 0;
    if (call_at(i, &op, key, value, &len)) out.push_back({op, key, value, len});
  }
  return out;
}

std::vector<std::string> module::sets_of(const char *key) const {
  std::vector<std::string> out;
  for (const engine_call &c : engine_calls())
    if (c.op == 's' && c.key == key) out.push_back(c.value);
  return out;
}

// TANDOR_VST2_MODULE in the environment names another copy of the deliverable
// (an installed or packaged one) to test in place of the built module.
const module &real_module() {
  static module m = [] {
    const char *path = getenv("TANDOR_VST2_MODULE");
    if (!path || !*path) return load(TANDOR_VST2_MODULE, false);
    fprintf(stderr, "vst2 test host: deliverable from %s\n", path);
    return load(path, false);
  }();
  return m;
}

const module &probe_module() {
  static module m = load(TANDOR_VST2_PROBE, true);
  return m;
}

vst2_effect *create(const module &m) { return m.entry ? m.entry(recording_host) : nullptr; }

intptr_t dispatch(vst2_effect *e, int32_t opcode, int32_t index, intptr_t value, void *ptr) {
  return e->dispatcher(e, opcode, index, value, ptr, 0.0f);
}

std::string text_of(vst2_effect *e, int32_t opcode, int32_t index) {
  char buf[256];
  memset(buf, 'X', sizeof buf);
  buf[255] = 0;
  dispatch(e, opcode, index, 0, buf);
  return buf;
}

void run_block(vst2_effect *e, int frames, const float *in_l, const float *in_r, float *out_l, float *out_r) {
  std::vector<float> zero((size_t)frames), ol((size_t)frames), or_((size_t)frames);
  float *ins[2] = {(float *)(in_l ? in_l : zero.data()), (float *)(in_r ? in_r : zero.data())};
  float *outs[2] = {out_l ? out_l : ol.data(), out_r ? out_r : or_.data()};
  e->process_replacing(e, ins, outs, frames);
}

void send_midi(vst2_effect *e, const std::vector<std::vector<uint8_t>> &messages) {
  std::vector<vst2_midi_event> events(messages.size());
  std::vector<vst2_event *> pointers;
  for (size_t i = 0; i < messages.size(); ++i) {
    vst2_midi_event &m = events[i];
    memset(&m, 0, sizeof m);
    m.type = VST2_EVENT_MIDI;
    m.byte_size = sizeof m;
    for (size_t b = 0; b < messages[i].size() && b < 3; ++b) m.midi_data[b] = (char)messages[i][b];
    pointers.push_back((vst2_event *)&m);
  }
  // The list is a header followed by the event pointers.
  std::vector<char> storage(offsetof(vst2_events, events) + sizeof(vst2_event *) * (pointers.size() + 2));
  vst2_events *list = (vst2_events *)storage.data();
  list->num_events = (int32_t)pointers.size();
  memcpy(list->events, pointers.data(), sizeof(vst2_event *) * pointers.size());
  dispatch(e, VST2_EFF_PROCESS_EVENTS, 0, 0, list);
}

std::vector<std::string> thread_names() {
  std::vector<std::string> names;
  DIR *d = opendir("/proc/self/task");
  if (!d) return names;
  while (dirent *ent = readdir(d)) {
    if (ent->d_name[0] == '.') continue;
    std::ifstream f(std::string("/proc/self/task/") + ent->d_name + "/comm");
    std::string name;
    if (std::getline(f, name)) names.push_back(name);
  }
  closedir(d);
  return names;
}

}  // namespace vst2_test
