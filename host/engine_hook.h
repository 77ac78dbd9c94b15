// The optional hook of the hosting process (Linux builds):
//   extern "C" int zvk_engine_changed(engine *e, char *buf, int size);
// writes the key of one Engine value changed outside the plug-in into buf
// and returns > 0, or returns <= 0 when no key is left. The modules bind it
// weakly: it is absent when the process does not define it, and always on
// Windows, where a module has no weak imports.
//
// The VST3 and VST2 shells poll it once per call. The LV2 shell does not: a
// changed control row could only be reported by writing its input port, which
// belongs to the host, and the read-out rows are re-read on display_rev anyway.
#pragma once
#include "engine/engine.h"
#include "host/host_controls.h"

// Called with each changed key that names a parameter row.
typedef void (*engine_changed_fn)(void *ctx, int row);

// Asks the hook for at most max_calls keys, with the Engine's lock held over
// the whole poll, and hands every key naming a row to on_row. Keys naming no
// row are skipped. Returns at once when the hook is absent. [audio-thread]
void poll_engine_changed(engine *e, host_lock *l, int max_calls, engine_changed_fn on_row, void *ctx);
