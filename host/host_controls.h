// The host layer both plug-in shells (and the editor) share: the MIDI
// controller map and NRPN decoding, the "Init" program, conversions between
// normalised host values and Engine texts, display decimals, list snapping,
// momentary pulse lengths and the lock that guards an Engine.
// Everything here is a pure function of its arguments unless said otherwise.
// [any thread]
#pragma once
#include <cmath>
#include <cstdint>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

#include "dsp/primitives.h"
#include "engine/engine.h"
#include "engine/params.h"

// --- MIDI controllers ------------------------------------------------------------

// Row of host_params driven by MIDI controller cc (20..35), or -1.
int cc_param_map(int cc);

enum {
  MIDI_CC_COUNT = 128,          // controller numbers 0..127
  MIDI_DATA_ENTRY = 6,          // NRPN data entry, high part
  MIDI_DATA_ENTRY_LOW = 38,     // NRPN data entry, low part (14-bit entry)
  MIDI_NRPN_LOW = 98,
  MIDI_NRPN_HIGH = 99,
  MIDI_RPN_LOW = 100,
  MIDI_RPN_HIGH = 101,
};

enum cc_action_kind {
  CC_OTHER,   // not a parameter control: the shell forwards it
  CC_SELECT,  // NRPN number byte: taken, nothing to set
  CC_CANCEL,  // RPN number byte: NRPN selection dropped
  CC_SET,     // set `row` to amount / full_scale
};
struct cc_action {
  int kind;
  int row;
  int32_t amount;
  int32_t full_scale;
};

// NRPN selection and data entry state of one plug-in instance.
struct nrpn_state {
  int32_t param;  // NRPN number being addressed; -1 when none
  int32_t msb;    // last data-entry high value (14-bit entry)
};

// Decodes a control change (cc and value 0..127) into a parameter action.
// Data entry differs between the shells: VST3 takes controller 6 alone as a
// 7-bit value (14-bit off); VST2 also takes controller 38 as the low part of a
// 14-bit value after 6 (14-bit on). Whether the row may be set (exposed,
// hidden) is the shell's check.
cc_action decode_param_cc(nrpn_state *s, int cc, int value, bool data_entry_14bit);

// --- the "Init" program -------------------------------------------------------------

struct program_pair {
  int row;
  const char *text;
};
constexpr int settable_row_count() {
  int n = 0;
  for (int row = 0; row < PARAM_COUNT; ++row) n += param_kind_settable(param_rows[row].engine.kind);
  return n;
}
enum { INIT_PROGRAM_PAIRS = settable_row_count() };
// The one program, "Init": every settable row with its default text, applied
// pair by pair through the engine's set.
extern const program_pair (&init_program)[INIT_PROGRAM_PAIRS];

// --- values and texts --------------------------------------------------------------

// Engine text for row at normalised x (clamped to 0..1): "%ld" of the step for
// list rows, "%g" of min + (max - min) * x otherwise. Returns the length.
int param_value_to_text(int row, double x, char *buf, int size);

// Normalised value of an Engine or user text for row. List rows: with
// labels_first off a text starting with a digit is a step index, else the
// first label equal to it ignoring case; with labels_first on the labels are
// tried first. No match or an index out of range gives step 0. Other rows:
// (number - min) / (max - min) clamped to 0..1, 0 when max <= min.
double param_text_to_value(int row, const char *text, bool labels_first);

// ASCII texts equal ignoring case.
bool text_equal_nocase(const char *a, const char *b);

// Discrete steps of a row for stepping controls (editor drag and wheel):
// steps - 1 for a list, lroundf(max - min) for an integer row with max > min,
// 0 otherwise (momentary rows included).
int param_step_count(int row);

// Decimals of a row's fallback display text. The shells differ on purpose:
// VST3 shows min + (max - min) * x with 0 decimals over a range above 20, 1
// above 2, else 2; VST2 re-prints the Engine's value text with 1 decimal up to
// a range of 20, else 0.
enum display_rule { DISPLAY_RULE_VST3, DISPLAY_RULE_VST2 };
int param_display_decimals(int row, display_rule rule);

// Press length of a momentary row in engine frames: pulse_ms at the engine
// rate, or 1 frame (released after the next block) when pulse_ms is 0.
inline int32_t momentary_pulse_frames(int row) {
  int32_t ms = host_params[row].pulse_ms;
  return ms <= 0 ? 1 : (int32_t)(ms * (ENGINE_RATE / 1000.0));
}

// Index a list control moving to t (in steps) lands on: an exact index as it
// is, else the next index in the direction of travel (from the previous raw
// position when it is near, else from the current index). previous < 0: none.
float snap_list_index(float t, float current, float previous);

// Engine text getter of a shell (its locked get). [any, locked]
typedef int (*engine_text_get)(void *shell, const char *key, char *buf, int size);

// Current normalised value of a non-momentary row read back from the Engine;
// the row's default when the Engine gives no text.
double param_read_back(int row, engine_text_get get, void *shell);

// Display text of row at normalised x: the Engine's "<key>_display" text when
// x is the row's current value (`current`) and the row has one, else the step
// label of a list, On/Off of a trigger, or min + (max - min) * x with the
// VST3 rule's decimals. Returns the length (0: nothing written but "").
int param_display_text(int row, double x, double current, engine_text_get get, void *shell, char *buf, int size);

// --- the Engine lock -------------------------------------------------------------------

// Recursive lock guarding one Engine; taken per Engine call, never across a
// block or a loop over rows. VST2 asks for priority inheritance (its audio
// thread may wait on the host's threads holding it); the VST3 shell runs on
// Windows too, where the critical section has no such option.
#if defined(_WIN32)
typedef CRITICAL_SECTION host_lock;
inline bool host_lock_init(host_lock *l, bool) {
  InitializeCriticalSection(l);
  return true;
}
inline void host_lock_destroy(host_lock *l) { DeleteCriticalSection(l); }
inline void host_lock_enter(host_lock *l) { EnterCriticalSection(l); }
inline void host_lock_leave(host_lock *l) { LeaveCriticalSection(l); }
#else
typedef pthread_mutex_t host_lock;
inline bool host_lock_init(host_lock *l, bool priority_inherit) {
  pthread_mutexattr_t a;
  if (pthread_mutexattr_init(&a) != 0) return false;
  pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
  if (priority_inherit) pthread_mutexattr_setprotocol(&a, PTHREAD_PRIO_INHERIT);
  bool ok = pthread_mutex_init(l, &a) == 0;
  pthread_mutexattr_destroy(&a);
  return ok;
}
inline void host_lock_destroy(host_lock *l) { pthread_mutex_destroy(l); }
inline void host_lock_enter(host_lock *l) { pthread_mutex_lock(l); }
inline void host_lock_leave(host_lock *l) { pthread_mutex_unlock(l); }
#endif

// The Engine's set and get with its lock held for the one call. [any thread]
inline void locked_engine_set(const engine_ops *ops, engine *e, host_lock *l, const char *key, const char *value) {
  host_lock_enter(l);
  ops->set(e, key, value);
  host_lock_leave(l);
}
inline int locked_engine_get(const engine_ops *ops, engine *e, host_lock *l, const char *key, char *buf, int size) {
  host_lock_enter(l);
  int n = ops->get(e, key, buf, size);
  host_lock_leave(l);
  return n;
}
