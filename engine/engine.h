// Engine: the host-independent channel strip.
//
// Contract
// - Audio is interleaved signed 16-bit stereo at ENGINE_RATE; shells call
//   process with ENGINE_BLOCK frames, but any count works (cut into sub-blocks
//   of at most ENGINE_BLOCK internally).
// - Everything else goes through text keys: set(key, value) and
//   get(key, buffer, size). See engine/text_interface.cpp for the keys.
// - An engine is not safe for concurrent calls; the owning shell serialises
//   every call with its engine_lock.
//
// Thread tags, the one set used on every operation in this code:
//   [main-thread]            the host's main (UI) thread only
//   [audio-thread]           the host's processing thread only
//   [audio-thread, locked]   the processing thread, holding engine_lock
//   [any, locked]            any thread holding engine_lock (state loads and
//                            VST2 parameter calls come from the host's threads)
//   [any thread]             any thread, no lock needed
#pragma once
#include <cstddef>
#include <cstdint>

enum { ENGINE_RATE = 44100, ENGINE_BLOCK = 128 };

struct engine;

// The operation table, in slot order. Shells call only through this table.
struct engine_ops {
  engine *(*create)(int unused);                                   // [main-thread]
  void (*destroy)(engine *e);                                      // [main-thread]
  void (*midi)(engine *e, const uint8_t *bytes, int count);        // [any, locked]
  void (*set)(engine *e, const char *key, const char *value);      // [any, locked]
  int (*get)(engine *e, const char *key, char *buf, int size);     // [any, locked]
  void (*silence)(engine *e, int16_t *buf, int frames);            // [any, locked]
  void (*process)(engine *e, const int16_t *in, int16_t *out, int frames);  // [audio-thread, locked]
};

// Address of the one static table; never null in this build.
extern "C" const engine_ops *engine_get_ops(void);

// Whether text begins as a state string the "state" key loads (this format or
// an older one). [any thread]
bool engine_state_text_known(const char *text, size_t len);
