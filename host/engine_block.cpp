#include "host/engine_block.h"

void engine_block_run(void *runner, int pos) {
  engine_block_runner *r = (engine_block_runner *)runner;
  r->dispatch_midi(r, pos);
  host_lock_enter(r->lock);
  r->ops->process(r->eng, r->chain->engine_in, r->chain->engine_out, ENGINE_BLOCK);
  host_lock_leave(r->lock);
  r->chain->engine_in_fill = 0;
  r->after_block(r->shell);
  rate_chain_convert_output(r->chain);
}
