// Test build of the VST2 module: engine_get_ops is wrapped at link time
// (--wrap=engine_get_ops) so the shell talks to a recording table that logs
// every set and midi call, can fail creation and can replace get results.
// The test host reads the log through the probe_* exports.
#include <pthread.h>

#include <cstdio>
#include <cstring>

#include "engine/engine.h"

extern "C" const engine_ops *__real_engine_get_ops(void);

namespace {

enum { LOG_SIZE = 4096, OVERRIDES = 8 };

struct probe_call {
  char op;  // 's' set, 'm' midi
  char key[64];
  char value[128];  // first characters of the value (midi: hex bytes)
  int value_len;    // full length of the value
};

struct get_override {
  char key[64];
  char text[64];
  int fail;
};

pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
probe_call calls[LOG_SIZE];
int call_count;
int fail_create;
get_override overrides[OVERRIDES];
int override_count;
engine_ops table;

void record(char op, const char *key, const char *value) {
  pthread_mutex_lock(&lock);
  if (call_count < LOG_SIZE) {
    probe_call &c = calls[call_count++];
    c.op = op;
    snprintf(c.key, sizeof c.key, "%s", key);
    snprintf(c.value, sizeof c.value, "%s", value);
    c.value_len = (int)strlen(value);
  }
  pthread_mutex_unlock(&lock);
}

engine *probe_create(int unused) { return fail_create ? nullptr : __real_engine_get_ops()->create(unused); }

void probe_set(engine *e, const char *key, const char *value) {
  record('s', key, value);
  __real_engine_get_ops()->set(e, key, value);
}

void probe_midi(engine *e, const uint8_t *bytes, int count) {
  char hex[16] = {};
  for (int i = 0; i < count && i < 4; ++i) snprintf(hex + 3 * i, sizeof hex - 3 * i, "%02x ", bytes[i]);
  record('m', "", hex);
  __real_engine_get_ops()->midi(e, bytes, count);
}

int probe_get(engine *e, const char *key, char *buf, int size) {
  pthread_mutex_lock(&lock);
  for (int i = 0; i < override_count; ++i) {
    if (strcmp(overrides[i].key, key) != 0) continue;
    int fail = overrides[i].fail;
    char text[64];
    memcpy(text, overrides[i].text, sizeof text);
    pthread_mutex_unlock(&lock);
    if (fail || size <= 0) return 0;
    return snprintf(buf, (size_t)size, "%s", text);
  }
  pthread_mutex_unlock(&lock);
  return __real_engine_get_ops()->get(e, key, buf, size);
}

}  // namespace

extern "C" const engine_ops *__wrap_engine_get_ops(void) {
  table = *__real_engine_get_ops();
  table.create = probe_create;
  table.set = probe_set;
  table.midi = probe_midi;
  table.get = probe_get;
  return &table;
}

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

PROBE_EXPORT void probe_reset(void) {
  pthread_mutex_lock(&lock);
  call_count = 0;
  override_count = 0;
  fail_create = 0;
  pthread_mutex_unlock(&lock);
}

PROBE_EXPORT void probe_fail_create(int fail) { fail_create = fail; }

// get(key) answers text, or fails when text is null.
PROBE_EXPORT void probe_override_get(const char *key, const char *text) {
  pthread_mutex_lock(&lock);
  if (override_count < OVERRIDES) {
    get_override &o = overrides[override_count++];
    snprintf(o.key, sizeof o.key, "%s", key);
    snprintf(o.text, sizeof o.text, "%s", text ? text : "");
    o.fail = text == nullptr;
  }
  pthread_mutex_unlock(&lock);
}

PROBE_EXPORT int probe_count(void) {
  pthread_mutex_lock(&lock);
  int n = call_count;
  pthread_mutex_unlock(&lock);
  return n;
}

// Copies call i; returns 0 when there is no such call.
PROBE_EXPORT int probe_call_at(int i, char *op, char key[64], char value[128], int *value_len) {
  pthread_mutex_lock(&lock);
  int ok = i >= 0 && i < call_count;
  if (ok) {
    *op = calls[i].op;
    memcpy(key, calls[i].key, 64);
    memcpy(value, calls[i].value, 128);
    *value_len = calls[i].value_len;
  }
  pthread_mutex_unlock(&lock);
  return ok;
}
