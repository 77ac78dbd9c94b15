// The conversion chain a shell puts around the Engine at any host rate: host
// float audio -> input converter -> 128-frame int16 Engine blocks -> output
// converter -> output FIFO, one fixed latency later; plus the Bypass delay
// line of the same length, whose delayed input lines up with the processed
// output it replaces.
//
// Contract
// - rate_chain_alloc makes every buffer for one host rate and starts afresh:
//   silent converter history, a FIFO and the ceiling guard together holding
//   latency_samples silent frames, a silent delay line. On failure the caller frees (rate_chain_free).
//   [main-thread]
// - Everything else allocates nothing and makes no system call. [audio-thread]
// - The shell runs the Engine itself: after rate_chain_gather_input reports a
//   full block it processes engine_in into engine_out, clears engine_in_fill
//   and calls rate_chain_convert_output.
#pragma once
#include <cstdint>

#include "dsp/ceiling_guard.h"
#include "dsp/resampler.h"
#include "engine/engine.h"

enum {
  HOST_CHUNK = 4096,  // host frames handled per piece of a block
  FIFO_HEADROOM = 9216,
};

struct host_rate_chain {
  int32_t latency_samples;
  zvk_resampler *in_resampler;   // host rate -> ENGINE_RATE
  zvk_resampler *out_resampler;  // ENGINE_RATE -> host rate
  int16_t engine_in[2 * ENGINE_BLOCK];
  int16_t engine_out[2 * ENGINE_BLOCK];
  int32_t engine_in_fill;
  float engine_in_l[ENGINE_BLOCK];
  float engine_in_r[ENGINE_BLOCK];
  // Keeps the converted output within the maximizer's output ceiling while
  // the maximizer is on (linear; the shell sets it from the Engine when a
  // setting changed, 1 after alloc; infinite while the maximizer is off, an
  // exact delay then); pass-through at ENGINE_RATE.
  ceiling_guard guard;
  float ceiling;
  float *out_fifo_l;
  float *out_fifo_r;
  int32_t out_fifo_fill;
  int32_t out_fifo_capacity;
  float *bypass_delay_l;
  float *bypass_delay_r;
  int32_t bypass_delay_pos;
  // Delayed dry frames of the current chunk, taken before any output of the
  // chunk is written, so in-place host buffers still give the dry input.
  float *bypass_out_l;
  float *bypass_out_r;
};

// Buffers for host `rate`; false when the rate cannot be served or memory
// runs out (the caller then frees what was made). [main-thread]
bool rate_chain_alloc(host_rate_chain *c, double rate);
// Frees everything rate_chain_alloc made and clears the pointers; safe twice.
void rate_chain_free(host_rate_chain *c);
// Free, then alloc; on failure nothing is held. [main-thread]
bool rate_chain_reallocate(host_rate_chain *c, double rate);
// The ceiling the guard holds the output to: the maximizer's linear output
// gain for its "mx_out" value (0..1) while "mx_on" is on; infinity while it
// is off, when the stages before it may exceed any ceiling at every rate and
// the guard only delays. [any thread]
float rate_chain_output_ceiling(double mx_out, bool mx_on);
// Whether buffers are held (process may run). [any thread]
inline bool rate_chain_ready(const host_rate_chain *c) { return c->in_resampler && c->out_resampler; }

// Pushes host input [pos, end) and pulls into engine_in; returns the new pos
// once an engine block is ready (engine_in_fill == ENGINE_BLOCK) or the input
// is used up. A null channel reads as silence. [audio-thread]
int rate_chain_gather_input(host_rate_chain *c, const float *in_l, const float *in_r, int pos, int end);
// Moves the finished engine_out block through the output converter into the
// out_fifo. [audio-thread]
void rate_chain_convert_output(host_rate_chain *c);
// Takes n frames from the out_fifo into the host output (zeros where short).
// [audio-thread]
void rate_chain_take_output(host_rate_chain *c, float *out_l, float *out_r, int n);
// Runs the Bypass delay line over n input frames (null: silence), writing the
// delayed frames to bypass_out_l/r[0..n). n <= HOST_CHUNK. [audio-thread]
void rate_chain_bypass_delay(host_rate_chain *c, const float *in_l, const float *in_r, int n);

// One piece [start, end) of a host block, end - start <= HOST_CHUNK: the
// delay line takes the input first (hosts may pass one buffer for input and
// output), the input is gathered into engine blocks, `run_block`(ctx, pos)
// processes each ready block (pos: host frames of the block pushed so far)
// and moves it on with rate_chain_convert_output, then the output is taken
// (null channels: nothing written). [audio-thread]
void rate_chain_run_chunk(host_rate_chain *c, const float *in_l, const float *in_r, float *out_l, float *out_r,
                          int start, int end, void (*run_block)(void *ctx, int pos), void *ctx);
