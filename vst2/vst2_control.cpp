// Change reporting: the "vst-rev" control thread automates every reportable
// row that moved after a display revision; the per-callback housekeeping
// reports momentary releases, MIDI and hook changes and paces updateDisplay.
#include <time.h>

#include <cmath>
#include <cstring>
#include <mutex>

#include "engine/formatters.h"
#include "host/engine_hook.h"
#include "vst2/vst2_plugin.h"

void vst2_automate(zvk_vst2_plugin *p, int32_t row, float value) {
  if (p->audio_master) p->audio_master(&p->effect, VST2_HOST_AUTOMATE, row, 0, nullptr, value);
}

static bool thread_reportable(int row) {
  const host_param &hp = host_params[row];
  return !hp.momentary && hp.hidden < 0 && !hp.from_on_key;
}

static void report_moved_rows(zvk_vst2_plugin *p) {
  for (int row = 0; row < PARAM_COUNT; ++row) {
    if (!thread_reportable(row)) continue;
    float v = vst2_read_param(p, row);
    if (std::fabs(v - p->thread_reported[row]) > 1e-4f) {
      p->thread_reported[row] = v;
      vst2_automate(p, row, v);
    }
  }
}

static void *control_thread(void *arg) {
  zvk_vst2_plugin *p = (zvk_vst2_plugin *)arg;
  pthread_setname_np(pthread_self(), "vst-rev");
  while (!__atomic_load_n(&p->stop, __ATOMIC_ACQUIRE)) {
    timespec period = {0, 100000000};
    nanosleep(&period, nullptr);
    if (__atomic_load_n(&p->stop, __ATOMIC_ACQUIRE)) break;
    char rev[16];
    if (vst2_engine_get(p, "display_rev", rev, sizeof rev) <= 0) continue;
    if (strcmp(rev, p->display_rev_text) == 0) continue;
    format_text(p->display_rev_text, sizeof p->display_rev_text, "%s", rev);
    report_moved_rows(p);
  }
  return nullptr;
}

// Instances whose control thread runs.
static std::mutex running_lock;
static zvk_vst2_plugin *running;

static void link_running(zvk_vst2_plugin *p) {
  std::lock_guard<std::mutex> g(running_lock);
  p->next_running = running;
  p->prev_running = &running;
  if (running) running->prev_running = &p->next_running;
  running = p;
}

// Takes p out of the list; false when the destructor took it first.
static bool unlink_running(zvk_vst2_plugin *p) {
  std::lock_guard<std::mutex> g(running_lock);
  if (!p->prev_running) return false;
  *p->prev_running = p->next_running;
  if (p->next_running) p->next_running->prev_running = p->prev_running;
  p->prev_running = nullptr;
  p->next_running = nullptr;
  return true;
}

bool vst2_thread_start(zvk_vst2_plugin *p) {
  pthread_attr_t a;
  if (pthread_attr_init(&a) != 0) return false;
  sched_param prio = {};
  prio.sched_priority = 0;
  bool ok = pthread_attr_setinheritsched(&a, PTHREAD_EXPLICIT_SCHED) == 0 &&
            pthread_attr_setschedpolicy(&a, SCHED_OTHER) == 0 && pthread_attr_setschedparam(&a, &prio) == 0 &&
            pthread_create(&p->thread, &a, control_thread, p) == 0;
  pthread_attr_destroy(&a);
  if (ok) link_running(p);
  return ok;
}

void vst2_thread_stop(zvk_vst2_plugin *p) {
  if (!unlink_running(p)) return;
  __atomic_store_n(&p->stop, 1, __ATOMIC_RELEASE);
  pthread_join(p->thread, nullptr);
}

// Unload (or exit) with instances the host never closed: their threads end
// here. A thread held up inside the host's callback for over a second is
// left to the host (at exit the process ends it anyway).
__attribute__((destructor)) static void stop_threads_at_unload(void) {
  for (;;) {
    zvk_vst2_plugin *p;
    {
      std::lock_guard<std::mutex> g(running_lock);
      p = running;
    }
    if (!p) return;
    if (!unlink_running(p)) continue;  // closed by the host meanwhile
    __atomic_store_n(&p->stop, 1, __ATOMIC_RELEASE);
    timespec limit;
    clock_gettime(CLOCK_REALTIME, &limit);
    limit.tv_sec += 1;
    pthread_timedjoin_np(p->thread, nullptr, &limit);
  }
}

// Scans the rows only after a press raised pulses_pending; taking the flag
// before the scan means a pulse stored meanwhile raises it again.
static void release_pulses(zvk_vst2_plugin *p, int32_t frames) {
  if (!__atomic_load_n(&p->pulses_pending, __ATOMIC_RELAXED)) return;
  if (!__atomic_exchange_n(&p->pulses_pending, 0, __ATOMIC_ACQUIRE)) return;
  bool running = false;
  for (int row = 0; row < PARAM_COUNT; ++row) {
    int32_t left = relaxed_load(&p->pulse[row]);
    if (left <= 0) continue;
    left -= frames;
    relaxed_store(&p->pulse[row], left > 0 ? left : 0);
    if (left > 0) running = true;
    else vst2_automate(p, row, 0.0f);
  }
  if (running) __atomic_store_n(&p->pulses_pending, 1, __ATOMIC_RELAXED);
}

static void refresh_hook_row(void *ctx, int row) {
  zvk_vst2_plugin *p = (zvk_vst2_plugin *)ctx;
  relaxed_store(&p->last_raw[row], -1.0f);
  relaxed_store(&p->midi_refresh[row], (uint8_t)1);
  if (host_params[row].steps > 1) relaxed_store(&p->update_display, (uint8_t)1);
}

static void poll_hook(zvk_vst2_plugin *p) {
  poll_engine_changed(p->engine, &p->engine_lock, VST2_HOOK_CALLS, refresh_hook_row, p);
}

static void serve_refresh(zvk_vst2_plugin *p, int32_t frames) {
  p->refresh_countdown -= frames;
  if (p->refresh_countdown > 0) return;
  p->refresh_countdown = VST2_REFRESH_FRAMES;
  for (int row = 0; row < PARAM_COUNT; ++row) {
    if (!relaxed_load(&p->midi_refresh[row])) continue;
    relaxed_store(&p->midi_refresh[row], (uint8_t)0);
    vst2_automate(p, row, vst2_read_param(p, row));
  }
}

static void pace_update_display(zvk_vst2_plugin *p, int32_t frames) {
  if (p->display_countdown > 0) {
    p->display_countdown -= frames;
    if (p->display_countdown > 0) return;
  }
  if (!relaxed_load(&p->update_display)) return;
  relaxed_store(&p->update_display, (uint8_t)0);
  p->display_countdown = VST2_DISPLAY_SPACING;
  if (p->audio_master) p->audio_master(&p->effect, VST2_HOST_UPDATE_DISPLAY, 0, 0, nullptr, 0.0f);
}

void vst2_block_tick(zvk_vst2_plugin *p, int32_t frames) {
  release_pulses(p, frames);
  poll_hook(p);
  serve_refresh(p, frames);
  pace_update_display(p, frames);
}
