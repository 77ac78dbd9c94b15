// One Engine block inside the conversion chain, as both sample-rate shells
// (VST3, LV2) run it: the shell's events due before the block, the block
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
  void (*before_block)(void *shell, int pos);  // hands on what is due before host frame pos
  void (*after_block)(void *shell);            // per-block countdowns
  void *shell;
};

// The run_block of rate_chain_run_chunk, with ctx an engine_block_runner.
// [audio-thread]
void engine_block_run(void *runner, int pos);
