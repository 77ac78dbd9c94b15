// One Engine block inside the conversion chain, as both sample-rate shells
// (VST3, LV2) run it: the shell's MIDI due before the block, the block
// under the Engine's lock, the shell's per-block countdowns, then the block
// moved on through the output converter.
#pragma once
#include "engine/engine.h"
#include "host/host_controls.h"
#include "host/rate_chain.h"

struct engine_block_runner {
  host_rate_chain *chain;
  const engine_ops *ops;
  engine *eng;
  host_lock *lock;
  // Hands the shell's queued MIDI messages from midi_next on that fall before
  // host frame pos to the Engine, advancing midi_next.
  void (*dispatch_midi)(engine_block_runner *r, int pos);
  void (*after_block)(void *shell);  // per-block countdowns
  void *shell;
  int midi_next;  // first queued message not yet handed on
};

// The run_block of rate_chain_run_chunk, with ctx an engine_block_runner.
// [audio-thread]
void engine_block_run(void *runner, int pos);
