#include "host/engine_hook.h"

#include <cstring>

#include "engine/params.h"

#if !defined(_WIN32)
extern "C" int zvk_engine_changed(engine *e, char *buf, int size) __attribute__((weak));
#endif

enum { HOOK_KEY_BUFFER = 64 };

void poll_engine_changed(engine *e, host_lock *l, int max_calls, engine_changed_fn on_row, void *ctx) {
#if !defined(_WIN32)
  if (!zvk_engine_changed) return;
  char key[HOOK_KEY_BUFFER];
  host_lock_enter(l);
  for (int call = 0; call < max_calls; ++call) {
    std::memset(key, 0, sizeof key);
    if (zvk_engine_changed(e, key, HOOK_KEY_BUFFER) <= 0) break;
    key[HOOK_KEY_BUFFER - 1] = '\0';
    int row = param_find(key);
    if (row >= 0) on_row(ctx, row);
  }
  host_lock_leave(l);
#else
  (void)e, (void)l, (void)max_calls, (void)on_row, (void)ctx;
#endif
}
