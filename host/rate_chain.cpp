// The conversion chain around the Engine: allocation for the host rate, input
// gathering into engine blocks, output conversion into the out_fifo, taking
// output, and the Bypass delay line.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "host/rate_chain.h"

#include "dsp/maximizer_stage.h"
#include "engine/params.h"
#include "engine/sample_format.h"

static float *alloc_frames(int n) { return (float *)std::calloc((size_t)(n > 0 ? n : 1), sizeof(float)); }

// Whether the converter record keeps room for its filter history plus the
// input one pull step needs: history of 2 * half_taps + 1 frames, plus one
// engine block on the output side or one output frame's worth of input on the
// input side.
static bool converter_fits(const zvk_resampler *r, double input_per_step) {
  return 2.0 * r->half_taps + 2.0 + input_per_step <= (double)RESAMPLER_BUFFER;
}

float rate_chain_output_ceiling(double mx_out, bool mx_on) {
  return mx_on ? maximizer_output_gain(max_output_db((float)mx_out)) : HUGE_VALF;
}

bool rate_chain_alloc(host_rate_chain *p, double rate) {
  if (!resampler_rate_ok(ENGINE_RATE, rate, ENGINE_BLOCK) || !resampler_rate_ok(rate, ENGINE_RATE, ENGINE_BLOCK))
    return false;
  p->out_resampler = (zvk_resampler *)std::calloc(1, sizeof(zvk_resampler));
  if (!p->out_resampler || !resampler_init(p->out_resampler, ENGINE_RATE, rate)) return false;
  p->engine_in_fill = 0;
  p->in_resampler = (zvk_resampler *)std::calloc(1, sizeof(zvk_resampler));
  if (!p->in_resampler || !resampler_init(p->in_resampler, rate, ENGINE_RATE)) return false;
  if (!converter_fits(p->out_resampler, ENGINE_BLOCK) ||
      !converter_fits(p->in_resampler, std::ceil(p->in_resampler->step)))
    return false;

  // The output of a converted rate can peak between the Engine's samples.
  int guard = p->out_resampler->half_taps ? ceiling_guard_lookahead(rate) : 0;
  if (!ceiling_guard_init(&p->guard, guard, rate)) return false;
  p->ceiling = 1.0f;
  int latency = resampler_latency(p->in_resampler, p->out_resampler, rate, ENGINE_RATE, ENGINE_BLOCK);
  if (latency <= 0) return false;
  latency += guard;
  p->latency_samples = latency;
  p->out_fifo_capacity = latency + FIFO_HEADROOM;

  p->bypass_delay_l = alloc_frames(latency);
  p->bypass_delay_r = alloc_frames(latency);
  p->bypass_delay_pos = 0;
  p->bypass_out_l = alloc_frames(HOST_CHUNK);
  p->bypass_out_r = alloc_frames(HOST_CHUNK);
  p->out_fifo_l = alloc_frames(p->out_fifo_capacity);
  p->out_fifo_r = alloc_frames(p->out_fifo_capacity);
  p->out_fifo_fill = latency - guard;  // the guard's delay line holds the rest
  return p->bypass_delay_l && p->bypass_delay_r && p->bypass_out_l && p->bypass_out_r && p->out_fifo_l &&
         p->out_fifo_r;
}

static void free_resampler(zvk_resampler **r) {
  if (*r) resampler_free(*r);
  std::free(*r);
  *r = nullptr;
}

static void free_frames(float **f) {
  std::free(*f);
  *f = nullptr;
}

void rate_chain_free(host_rate_chain *p) {
  free_resampler(&p->in_resampler);
  free_resampler(&p->out_resampler);
  ceiling_guard_free(&p->guard);
  free_frames(&p->bypass_delay_l);
  free_frames(&p->bypass_delay_r);
  free_frames(&p->bypass_out_l);
  free_frames(&p->bypass_out_r);
  free_frames(&p->out_fifo_l);
  free_frames(&p->out_fifo_r);
  p->out_fifo_fill = 0;
  p->out_fifo_capacity = 0;
  p->bypass_delay_pos = 0;
  p->engine_in_fill = 0;
}

int rate_chain_gather_input(host_rate_chain *p, const float *in_l, const float *in_r, int pos, int end) {
  zvk_resampler *r = p->in_resampler;
  for (;;) {
    int fill = p->engine_in_fill;
    int got = resampler_pull(r, p->engine_in_l + fill, p->engine_in_r + fill, ENGINE_BLOCK - fill);
    engine_block_to_int16(p->engine_in_l + fill, p->engine_in_r + fill, p->engine_in + 2 * fill, got);
    p->engine_in_fill = fill + got;
    if (p->engine_in_fill >= ENGINE_BLOCK || pos >= end) return pos;
    int taken = resampler_push(r, in_l ? in_l + pos : nullptr, in_r ? in_r + pos : nullptr, end - pos);
    pos += taken;
    if (taken == 0 && got == 0) return end;  // no progress possible: drop the rest
  }
}

void rate_chain_convert_output(host_rate_chain *p) {
  float l[ENGINE_BLOCK], r[ENGINE_BLOCK];
  const float scale = 1.0f / 32768.0f;
  for (int i = 0; i < ENGINE_BLOCK; ++i) {
    l[i] = p->engine_out[2 * i] * scale;
    r[i] = p->engine_out[2 * i + 1] * scale;
  }
  zvk_resampler *out = p->out_resampler;
  resampler_push(out, l, r, ENGINE_BLOCK);
  int fill = p->out_fifo_fill;
  int got = resampler_pull(out, p->out_fifo_l + fill, p->out_fifo_r + fill, p->out_fifo_capacity - fill);
  ceiling_guard_process(&p->guard, p->out_fifo_l + fill, p->out_fifo_r + fill, got, p->ceiling);
  p->out_fifo_fill = fill + got;
}

void rate_chain_take_output(host_rate_chain *p, float *out_l, float *out_r, int n) {
  int have = p->out_fifo_fill < n ? p->out_fifo_fill : n;
  size_t bytes = (size_t)have * sizeof(float);
  if (out_l) {
    std::memcpy(out_l, p->out_fifo_l, bytes);
    std::memset(out_l + have, 0, (size_t)(n - have) * sizeof(float));
  }
  if (out_r) {
    std::memcpy(out_r, p->out_fifo_r, bytes);
    std::memset(out_r + have, 0, (size_t)(n - have) * sizeof(float));
  }
  int rest = p->out_fifo_fill - have;
  std::memmove(p->out_fifo_l, p->out_fifo_l + have, (size_t)rest * sizeof(float));
  std::memmove(p->out_fifo_r, p->out_fifo_r + have, (size_t)rest * sizeof(float));
  p->out_fifo_fill = rest;
}

void rate_chain_bypass_delay(host_rate_chain *p, const float *in_l, const float *in_r, int n) {
  int len = p->latency_samples;
  int pos = p->bypass_delay_pos;
  float *dl = p->bypass_delay_l, *dr = p->bypass_delay_r;
  for (int f = 0; f < n; ++f) {
    p->bypass_out_l[f] = dl[pos];
    p->bypass_out_r[f] = dr[pos];
    dl[pos] = in_l ? in_l[f] : 0.0f;
    dr[pos] = in_r ? in_r[f] : 0.0f;
    if (++pos >= len) pos = 0;
  }
  p->bypass_delay_pos = pos;
}

void rate_chain_run_chunk(host_rate_chain *p, const float *in_l, const float *in_r, float *out_l, float *out_r,
                          int start, int end, void (*run_block)(void *ctx, int pos), void *ctx) {
  int n = end - start;
  rate_chain_bypass_delay(p, in_l ? in_l + start : nullptr, in_r ? in_r + start : nullptr, n);
  int pos = start;
  for (;;) {
    pos = rate_chain_gather_input(p, in_l, in_r, pos, end);
    if (p->engine_in_fill < ENGINE_BLOCK) break;
    run_block(ctx, pos);
  }
  rate_chain_take_output(p, out_l ? out_l + start : nullptr, out_r ? out_r + start : nullptr, n);
}

bool rate_chain_reallocate(host_rate_chain *p, double rate) {
  rate_chain_free(p);
  if (rate_chain_alloc(p, rate)) return true;
  rate_chain_free(p);
  return false;
}
