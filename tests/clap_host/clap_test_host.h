// The in-project CLAP host: loads the module by path, checks what a strict
// host checks (thread of every host call it gets, latency changed only in
// activate, flush requests not from the audio thread), and drives instances
// through the CLAP tables only.
//
// Threads: the test's own thread is the main thread; on_audio runs a piece of
// work on a thread the host calls its audio thread.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/params.h"
#include "platform/clap/clap_audio_ports.h"
#include "platform/clap/clap_context_menu.h"
#include "platform/clap/clap_core.h"
#include "platform/clap/clap_latency.h"
#include "platform/clap/clap_note_ports.h"
#include "platform/clap/clap_params.h"
#include "platform/clap/clap_render.h"
#include "platform/clap/clap_state.h"
#include "platform/clap/clap_tail.h"
#include "platform/clap/clap_thread_check.h"
#include "platform/module_loader.h"
#include "tests/host_blocks.h"

namespace clap_test {

// Set true only on the thread on_audio starts; being thread_local, every other thread, the main
// one included, sees false. is_audio answers from it, and request_flush records a violation when
// it is set.
inline thread_local bool audio_role = false;

// Runs f on a fresh thread the host treats as its audio thread.
inline void on_audio(const std::function<void()> &f) {
  // The lambda takes f by reference; that holds because join returns only after f has finished, so
  // f outlives its use.
  std::thread t([&] {
    audio_role = true;
    f();
  });
  t.join();
}

// Runs f on a thread that is neither main nor audio.
inline void on_other(const std::function<void()> &f) {
  // audio_role stays false here and the thread's id differs from main_id, so this thread's calls
  // are neither main nor audio to the host's checks.
  std::thread t(f);
  t.join();
}

// Each step runs only if the one before succeeded: a failed open, a missing clap_entry symbol or a
// false init leaves factory null, which instance checks before creating a plug-in.
struct loaded_module {
  void *handle = nullptr;
  const clap_plugin_entry *entry = nullptr;
  const clap_plugin_factory *factory = nullptr;
  explicit loaded_module(const char *path) {
    handle = module_loader::open(path);
    if (!handle) return;
    entry = (const clap_plugin_entry *)module_loader::symbol(handle, "clap_entry");
    if (!entry || !entry->init(path)) return;
    factory = (const clap_plugin_factory *)entry->get_factory(CLAP_PLUGIN_FACTORY_ID);
  }
};

// A function-local static: the module is loaded and init is called once per program, on the first
// call.
inline loaded_module &the_module() {
  static loaded_module m(TANDOR_CLAP_MODULE);
  return m;
}

// The extension tables are members so the pointers get_extension hands out stay valid as long as
// the host does. Copying is deleted because host.host_data points at this object; a copy would
// route every callback to the original.
struct test_host {
  clap_host host;
  clap_host_thread_check thread_check;
  clap_host_params params;
  clap_host_latency latency;
  clap_host_state state;
  clap_host_context_menu context_menu;
  struct popup {
    uint32_t kind;
    clap_id id;
    int32_t x, y;
  };
  std::vector<popup> popups;
  // The thread that constructs the host counts as its main thread from then on.
  std::thread::id main_id = std::this_thread::get_id();
  bool offer_thread_check = true;
  // Raised only around p->activate by instance::activate; latency_changed reports a violation when
  // it is false.
  bool in_activate = false;
  // Atomic because the plug-in may call these counters from the audio thread or other threads as
  // well as the main one.
  std::atomic<int> rescans{0}, rescan_values{0}, flush_requests{0}, callbacks{0}, restarts{0}, latency_changes{0},
      dirty_marks{0};
  // violation may be called from any thread, so pushes into violations are serialized by this
  // mutex.
  std::mutex violations_lock;
  std::vector<std::string> violations;

  test_host() {
    // Aggregate order: version, host_data set to this, name, vendor, url, version string, then the
    // four core callbacks.
    host = clap_host{CLAP_VERSION_OURS, this, "tandor test host", "NOLK", "", "1.0",
                     get_extension, request_restart, request_process, request_callback};
    thread_check = {is_main, is_audio};
    params = {rescan, clear, request_flush};
    latency = {latency_changed};
    state = {mark_dirty};
    context_menu = {menu_populate, menu_perform, menu_can_popup, menu_popup};
  }
  test_host(const test_host &) = delete;

  // Recovers the test_host from any callback, relying on host_data having been set to this in the
  // constructor.
  static test_host *of(const clap_host *h) { return (test_host *)h->host_data; }
  bool main_thread() const { return std::this_thread::get_id() == main_id; }
  void violation(const std::string &what) {
    std::lock_guard<std::mutex> g(violations_lock);
    violations.push_back(what);
  }
  void require_main(const char *call) {
    if (!main_thread()) violation(std::string(call) + " off the main thread");
  }

  static const void *CLAP_CALL get_extension(const clap_host *h, const char *id) {
    test_host *t = of(h);
    // With offer_thread_check false the plug-in sees no thread-check extension and must do without
    // it.
    if (!std::strcmp(id, CLAP_EXT_THREAD_CHECK)) return t->offer_thread_check ? &t->thread_check : nullptr;
    if (!std::strcmp(id, CLAP_EXT_PARAMS)) return &t->params;
    if (!std::strcmp(id, CLAP_EXT_LATENCY)) return &t->latency;
    if (!std::strcmp(id, CLAP_EXT_STATE)) return &t->state;
    if (!std::strcmp(id, CLAP_EXT_CONTEXT_MENU)) return &t->context_menu;
    return nullptr;
  }
  static void CLAP_CALL request_restart(const clap_host *h) { ++of(h)->restarts; }
  static void CLAP_CALL request_process(const clap_host *) {}
  static void CLAP_CALL request_callback(const clap_host *h) { ++of(h)->callbacks; }
  static bool CLAP_CALL is_main(const clap_host *h) { return of(h)->main_thread(); }
  // Answers from the calling thread's own audio_role, not from any state in the host.
  static bool CLAP_CALL is_audio(const clap_host *) { return audio_role; }
  static void CLAP_CALL rescan(const clap_host *h, uint32_t flags) {
    of(h)->require_main("params.rescan");
    ++of(h)->rescans;
    if (flags & CLAP_PARAM_RESCAN_VALUES) ++of(h)->rescan_values;
  }
  static void CLAP_CALL clear(const clap_host *h, clap_id, uint32_t) { of(h)->require_main("params.clear"); }
  // A flush request is counted even when it is also recorded as a violation, so flush_requests
  // counts every call, from any thread.
  static void CLAP_CALL request_flush(const clap_host *h) {
    if (audio_role) of(h)->violation("params.request_flush from the audio thread");
    ++of(h)->flush_requests;
  }
  static void CLAP_CALL latency_changed(const clap_host *h) {
    test_host *t = of(h);
    t->require_main("latency.changed");
    if (!t->in_activate) t->violation("latency.changed outside activate");
    ++t->latency_changes;
  }
  static void CLAP_CALL mark_dirty(const clap_host *h) { of(h)->require_main("state.mark_dirty"); }
  // populate and perform refuse and can_popup always agrees, so only popup leaves a trace the
  // tests can read.
  static bool CLAP_CALL menu_populate(const clap_host *, const clap_context_menu_target *,
                                      const clap_context_menu_builder *) {
    return false;
  }
  static bool CLAP_CALL menu_perform(const clap_host *, const clap_context_menu_target *, clap_id) { return false; }
  static bool CLAP_CALL menu_can_popup(const clap_host *) { return true; }
  // The unnamed int32_t is the screen index, which is ignored; kind, id and the x, y position go
  // into popups.
  static bool CLAP_CALL menu_popup(const clap_host *h, const clap_context_menu_target *t, int32_t, int32_t x,
                                   int32_t y) {
    of(h)->require_main("context_menu.popup");
    of(h)->popups.push_back({t->kind, t->id, x, y});
    return true;
  }
};

// --- event lists ----------------------------------------------------------------------

struct event_list {
  // Each event is kept as a byte copy of header->size bytes, so any event type is stored whole;
  // at() reinterprets those bytes as a header.
  std::vector<std::vector<uint8_t>> events;
  // Both tables carry this as ctx, so the list must stay at its address while the plug-in uses in
  // or out.
  clap_input_events in{this, size, get};
  clap_output_events out{this, try_push};

  void add(const clap_event_header *h) {
    const uint8_t *b = (const uint8_t *)h;
    events.emplace_back(b, b + h->size);
  }
  // note_id, port_index, channel and key are all -1, the CLAP wildcard, so the value applies to
  // the param as a whole; time is a sample offset in the block.
  void param(uint32_t time, clap_id id, double value) {
    clap_event_param_value e{};
    e.header = {sizeof e, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    e.param_id = id;
    e.note_id = -1;
    e.port_index = e.channel = e.key = -1;
    e.value = value;
    add(&e.header);
  }
  void midi(uint32_t time, uint8_t b0, uint8_t b1, uint8_t b2) {
    clap_event_midi e{};
    e.header = {sizeof e, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
    e.data[0] = b0;
    e.data[1] = b1;
    e.data[2] = b2;
    add(&e.header);
  }
  const clap_event_header *at(size_t i) const { return (const clap_event_header *)events[i].data(); }
  // Values of the param value events for id, in order.
  std::vector<double> values_of(clap_id id) const {
    std::vector<double> v;
    for (size_t i = 0; i < events.size(); ++i)
      if (at(i)->type == CLAP_EVENT_PARAM_VALUE && ((const clap_event_param_value *)at(i))->param_id == id)
        v.push_back(((const clap_event_param_value *)at(i))->value);
    return v;
  }
  // Collects value and gesture events for id in order; other event types map to CLAP_INVALID_ID
  // and are skipped. Three edits of one param flushed together yield begin, value, value, value,
  // end.
  std::vector<uint16_t> types_of(clap_id id) const {
    std::vector<uint16_t> v;
    for (size_t i = 0; i < events.size(); ++i) {
      uint16_t t = at(i)->type;
      clap_id eid = t == CLAP_EVENT_PARAM_VALUE ? ((const clap_event_param_value *)at(i))->param_id
                    : (t == CLAP_EVENT_PARAM_GESTURE_BEGIN || t == CLAP_EVENT_PARAM_GESTURE_END)
                        ? ((const clap_event_param_gesture *)at(i))->param_id
                        : CLAP_INVALID_ID;
      if (eid == id) v.push_back(t);
    }
    return v;
  }

  static uint32_t CLAP_CALL size(const clap_input_events *l) {
    return (uint32_t)((event_list *)l->ctx)->events.size();
  }
  static const clap_event_header *CLAP_CALL get(const clap_input_events *l, uint32_t i) {
    event_list *e = (event_list *)l->ctx;
    // An index past the end gives nullptr rather than reading outside the vector.
    return i < e->events.size() ? e->at(i) : nullptr;
  }
  static bool CLAP_CALL try_push(const clap_output_events *l, const clap_event_header *h) {
    const event_list *e = (const event_list *)l->ctx;
    // An event earlier than the last stored one is refused and not stored; equal times are
    // accepted. After an event at time 10, a push at 5 returns false and one at 10 succeeds.
    if (!e->events.empty() && h->time < e->at(e->events.size() - 1)->time) return false;  // out of order
    ((event_list *)l->ctx)->add(h);
    return true;
  }
};

// --- streams ---------------------------------------------------------------------------

struct out_stream {
  std::vector<uint8_t> data;
  clap_ostream s{this, write};
  // Returns the count actually taken, so the plug-in must loop: a 20-byte write needs calls taking
  // 7, 7 and 6 bytes.
  static int64_t CLAP_CALL write(const clap_ostream *s, const void *b, uint64_t n) {
    // Takes at most 7 bytes a call, as a picky host may.
    uint64_t k = n < 7 ? n : 7;
    auto &d = ((out_stream *)s->ctx)->data;
    d.insert(d.end(), (const uint8_t *)b, (const uint8_t *)b + k);
    return (int64_t)k;
  }
};

struct in_stream {
  std::vector<uint8_t> data;
  size_t pos = 0;
  uint64_t chunk = 5;  // bytes handed out per read at most
  clap_istream s{this, read};
  explicit in_stream(std::vector<uint8_t> d) : data(std::move(d)) {}
  static int64_t CLAP_CALL read(const clap_istream *s, void *b, uint64_t n) {
    in_stream *t = (in_stream *)s->ctx;
    // k is the smallest of the request, chunk and what remains; with 12 bytes and chunk 5 the
    // reads yield 5, 5, 2, then 0, which marks the end of the stream.
    uint64_t k = std::min<uint64_t>({n, t->chunk, t->data.size() - t->pos});
    if (k == 0) return 0;
    std::memcpy(b, t->data.data() + t->pos, k);
    t->pos += k;
    return (int64_t)k;
  }
};

// --- signals -----------------------------------------------------------------------------

struct stereo {
  std::vector<float> l, r;
  explicit stereo(size_t n = 0) : l(n), r(n) {}
  size_t size() const { return l.size(); }
};

// Left a 440 Hz sine, right a 1234.5 Hz sine offset by 0.3 rad, both at amplitude amp; rate is in
// Hz.
inline stereo test_sines(size_t n, double rate, double amp = 0.5) {
  stereo s(n);
  for (size_t i = 0; i < n; ++i) {
    s.l[i] = (float)(amp * std::sin(2 * M_PI * 440.0 * (double)i / rate));
    s.r[i] = (float)(amp * std::sin(2 * M_PI * 1234.5 * (double)i / rate + 0.3));
  }
  return s;
}

// --- an instance -----------------------------------------------------------------------

struct instance {
  test_host h;
  const clap_plugin *p = nullptr;
  const clap_plugin_params *params = nullptr;
  const clap_plugin_state *state = nullptr;
  const clap_plugin_latency *latency = nullptr;

  // From the loaded module, or from `factory` where given.
  explicit instance(bool init = true, bool offer_thread_check = true, const clap_plugin_factory *factory = nullptr) {
    h.offer_thread_check = offer_thread_check;
    const clap_plugin_factory *f = factory ? factory : the_module().factory;
    if (!f) return;
    p = f->create_plugin(f, &h.host, "audio.nolk.tandor");
    if (!p) return;
    if (init && !p->init(p)) return;
    params = (const clap_plugin_params *)p->get_extension(p, CLAP_EXT_PARAMS);
    state = (const clap_plugin_state *)p->get_extension(p, CLAP_EXT_STATE);
    latency = (const clap_plugin_latency *)p->get_extension(p, CLAP_EXT_LATENCY);
  }
  ~instance() {
    if (p) p->destroy(p);
  }
  instance(const instance &) = delete;

  // in_activate brackets the call so a latency change announced from inside activate is not
  // reported as a violation.
  bool activate(double rate, uint32_t min_frames = 1, uint32_t max_frames = 4096) {
    h.in_activate = true;
    bool ok = p->activate(p, rate, min_frames, max_frames);
    h.in_activate = false;
    return ok;
  }
  // Yields NaN, together with a failed expectation, when get_value refuses the id.
  double value(clap_id id) {
    double v = NAN;
    EXPECT_TRUE(params->get_value(p, id, &v)) << id;
    return v;
  }
  std::string text(clap_id id, double v) {
    char buf[256];
    // A refusal gives the marker text instead of whatever the buffer holds.
    if (!params->value_to_text(p, id, v, buf, sizeof buf)) return "<refused>";
    return buf;
  }
  // Applies events through flush (no audio); the plug-in's output events land in out.
  void flush(event_list &in, event_list *out = nullptr) {
    // A local sink gives the plug-in a valid output table when the caller does not want the
    // events.
    event_list sink;
    params->flush(p, &in.in, out ? &out->out : &sink.out);
  }
  void set(clap_id id, double v) {
    event_list e;
    e.param(0, id, v);
    flush(e);
  }
  std::vector<uint8_t> save() {
    out_stream o;
    EXPECT_TRUE(state->save(p, &o.s));
    return o.data;
  }
  // chunk sets how many bytes each read may yield at most; 5 by default, as in in_stream.
  bool load(const std::vector<uint8_t> &data, uint64_t chunk = 5) {
    in_stream i(data);
    i.chunk = chunk;
    return state->load(p, &i.s);
  }

  // One process call on the calling thread (which must be the audio role).
  clap_process_status process(const float *in_l, const float *in_r, float *out_l, float *out_r, uint32_t n,
                              event_list *in = nullptr, event_list *out = nullptr) {
    // Empty lists stand in for omitted event arguments, so the plug-in always gets valid tables.
    event_list none, sink;
    return process_lists(in_l, in_r, out_l, out_r, n, in ? &in->in : &none.in, out ? &out->out : &sink.out);
  }
  clap_process_status process_lists(const float *in_l, const float *in_r, float *out_l, float *out_r, uint32_t n,
                                    const clap_input_events *in, const clap_output_events *out) {
    float *in_ch[2] = {(float *)in_l, (float *)in_r};
    float *out_ch[2] = {out_l, out_r};
    // One stereo buffer with 32-bit data only: no 64-bit pointers, zero latency, no
    // constant-channel mask.
    clap_audio_buffer ib{in_ch, nullptr, 2, 0, 0};
    clap_audio_buffer ob{out_ch, nullptr, 2, 0, 0};
    // steady_time -1 tells the plug-in there is no steady sample counter; no transport, one input
    // and one output port.
    clap_process pr{-1, n, nullptr, &ib, &ob, 1, 1, in, out};
    return p->process(p, &pr);
  }

  // Streams `in` through the instance in the given blocks on an audio thread
  // (start_processing first, stop_processing last). `before` may add input
  // events to call i; output events of every call gather in *out.
  stereo render(const stereo &in, const std::vector<int> &blocks,
                const std::function<void(int, event_list &)> &before = nullptr, event_list *out = nullptr,
                bool in_place = false) {
    // Output is sized like the input; the block sizes must add up to no more than in.size(), since
    // pos advances through both buffers unchecked.
    stereo o(in.size());
    on_audio([&] {
      EXPECT_TRUE(p->start_processing(p));
      size_t pos = 0;
      int call = 0;
      for (int n : blocks) {
        event_list ev, outs;
        if (before) before(call, ev);
        float *ol = o.l.data() + pos, *orr = o.r.data() + pos;
        const float *il = in.l.data() + pos, *ir = in.r.data() + pos;
        // In place: the input is copied into the output slice first and the output passed as input
        // too, so the plug-in reads and writes the same memory.
        if (in_place) {
          std::memcpy(ol, il, (size_t)n * sizeof(float));
          std::memcpy(orr, ir, (size_t)n * sizeof(float));
          il = ol;
          ir = orr;
        }
        EXPECT_EQ(process(il, ir, ol, orr, (uint32_t)n, &ev, &outs), CLAP_PROCESS_CONTINUE);
        // Output events are appended in call order; their times are offsets within their own
        // block, so times in *out restart at each block.
        if (out)
          for (auto &e : outs.events) out->events.push_back(e);
        pos += (size_t)n;
        ++call;
      }
      p->stop_processing(p);
    });
    return o;
  }
};

// Rows that are CLAP params: the settable ones.
inline bool row_is_param(int row) { return param_row_saved(row); }
constexpr clap_id BYPASS_ID = 0x10000;

}  // namespace clap_test
