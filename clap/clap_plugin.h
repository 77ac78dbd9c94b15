// The CLAP plug-in instance: one Engine behind the shared conversion chain,
// reached from clap_plugin::plugin_data.
//
// Scenarios
// - Parameters: every settable row with the row index as its id, plus Bypass
//   (CLAP_BYPASS_ID). Meters, read-outs and triggers are no parameters: the
//   editor reads them itself. Host values are plain values (list step index,
//   min + (max - min) * x otherwise); the Engine gets the row's text.
// - Host events (param values, Bypass, MIDI) are queued by time; process
//   cuts the call at their offsets and applies them between the pieces, so
//   an event at offset k acts as at the start of a call beginning at k.
// - Editor edits go into edit_queue; process or flush applies them and sends
//   the host the gesture and the value as output events.
// - Engine-side changes (MIDI controllers, list snapping, the cp_rms/cp_peak
//   pair, state loads): the rows are marked dirty or display_rev moved; the
//   next process or flush sends every param row whose read-back value moved.
//   A state load also asks for a main-thread callback, which asks the host to
//   rescan the values.
// - State: our header, then the Engine's state string; a load checks all of
//   it before anything changes.
//
// Contract
// - Every Engine call is made with engine_lock held (taken per call).
// - bypass, param_reported, dirty, pulse-free values and the flags below are
//   shared between threads without the lock through the relaxed accessors.
// - activate allocates; process and flush allocate nothing. [audio-thread]
//   for process and flush while processing, [main-thread] for the rest.
#pragma once
#include <cstdint>

#include "editor/plugin_face.h"
#include "engine/engine.h"
#include "engine/params.h"
#include "host/host_controls.h"
#include "host/rate_chain.h"
#include "platform/clap/clap_context_menu.h"
#include "platform/clap/clap_core.h"
#include "platform/clap/clap_latency.h"
#include "platform/clap/clap_params.h"
#include "platform/clap/clap_state.h"
#include "platform/clap/clap_thread_check.h"

enum : uint32_t { CLAP_BYPASS_ID = 0x10000 };  // past every row, never to change
enum {
  CLAP_EVENT_QUEUE_SIZE = 1024,
  CLAP_EDIT_QUEUE_SIZE = 256,
  CLAP_STATE_BUFFER = 65536,
};

// A queued host event: a row value, Bypass or a MIDI message.
enum { QUEUED_ROW, QUEUED_BYPASS, QUEUED_MIDI };
struct clap_queued_event {
  int32_t offset;
  int32_t kind;
  int32_t row;
  double x;  // normalised
  uint8_t bytes[3];
};

struct clap_edit {
  int32_t row;
  int32_t gesture;  // EDIT_*
  double x;
};

struct clap_gui;

struct tandor_clap {
  clap_plugin plugin;
  const clap_host *host;
  const clap_host_params *host_params_ext;
  const clap_host_thread_check *host_thread_check;
  const clap_host_latency *host_latency;
  const clap_host_state *host_state;
  const clap_host_context_menu *host_context_menu;
  // The editor's part (clap_gui.cpp); null until the host asks for a GUI.
  struct clap_gui *gui;

  const engine_ops *ops;
  engine *eng;
  host_lock engine_lock;
  bool initialised;
  bool active;
  bool processing;  // read by the editor's thread too
  double sample_rate;
  int32_t reported_latency;  // latency told to the host; -1 before the first activate
  host_rate_chain chain;
  int32_t ceiling_stale;
  int32_t bypass;
  int32_t rescan_pending;  // a state load awaits the host's rescan

  double param_value[PARAM_COUNT];     // last value set by host or editor (momentary: pressed)
  double param_reported[PARAM_COUNT];  // value the host last heard of
  int32_t pulse[PARAM_COUNT];          // engine frames until a trigger falls back
  uint8_t dirty[PARAM_COUNT];
  char display_rev[16];
  int32_t display_rev_countdown;
  nrpn_state nrpn;

  clap_queued_event events[CLAP_EVENT_QUEUE_SIZE];
  int32_t event_count;

  clap_edit edit_queue[CLAP_EDIT_QUEUE_SIZE];
  int32_t edit_write_count;  // single writer: the editor's thread
  int32_t edit_read_count;   // single reader: process or flush

  char state_buffer[CLAP_STATE_BUFFER];
};

inline tandor_clap *tandor_from(const clap_plugin *p) { return (tandor_clap *)p->plugin_data; }

// Parameter rows (clap_params.cpp). [any]
bool clap_row_is_param(int row);
int clap_param_count(void);
// Row of the index-th parameter (-1 for Bypass, which comes last).
int clap_param_row_at(int index);
double clap_plain_from_normalised(int row, double x);
double clap_normalised_from_plain(int row, double plain);

// Engine text calls with engine_lock held; a set marks the ceiling stale. [any]
void tandor_engine_set(tandor_clap *p, const char *key, const char *value);
int tandor_engine_get(tandor_clap *p, const char *key, char *buf, int size);
// Current normalised value of row (momentary rows: pressed or not). [any, locked]
double tandor_read_param(tandor_clap *p, int row);
// Display text of row at normalised x. [any, locked]
int tandor_param_display(tandor_clap *p, int row, double x, char *buf, int size);

// Parameter flow (clap_params.cpp). [audio-thread] or in flush.
// Queues the host's input events by time (param values, Bypass, MIDI).
void clap_queue_input_events(tandor_clap *p, const clap_input_events *in);
// Applies the queued events from index `from` on with offset <= pos; returns
// the index of the first one left.
int clap_apply_due_events(tandor_clap *p, int from, int pos);
// Applies the editor's queued edits, telling the host through out; returns
// how many there were.
int clap_apply_edits(tandor_clap *p, const clap_output_events *out);
// Counts momentary presses down by one engine block.
void clap_momentary_countdown(tandor_clap *p);
// Polls display_rev (at once when `now`, else every tenth of a second of
// frames) and sends every param row whose value moved.
void clap_report_changes(tandor_clap *p, int frames, bool now, const clap_output_events *out);
// Marks every row for the next report.
void clap_mark_all_dirty(tandor_clap *p);

// Thread rules: whether the host says this is its main (audio) thread; true
// where the host offers no thread check. [any]
bool clap_on_main_thread(const tandor_clap *p);
bool clap_on_audio_thread(const tandor_clap *p);

// The extension tables (clap_extensions.cpp, clap_params.cpp, clap_state.cpp).
extern const clap_plugin_params tandor_clap_params;
extern const clap_plugin_state tandor_clap_state;
const void *clap_core_extension(const char *id);

// The plug-in instance for a host (clap_plugin.cpp). [main-thread]
const clap_plugin *tandor_clap_create(const clap_host *host);
extern const clap_plugin_descriptor tandor_clap_descriptor;

// The editor face (clap_editor_face.cpp): plugin pointer a tandor_clap.
extern const editor_plugin_ops clap_editor_face_ops;
