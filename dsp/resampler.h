// Stereo windowed-sinc sample-rate converter between the host rate and the
// Engine rate, and the fixed latency of the conversion chain around the Engine.
//
// Contract
// - resampler_init sets up one direction (from_rate -> to_rate). Rates within
//   1e-6 of each other give a pass-through that holds no kernel. Otherwise a
//   kernel of RESAMPLER_KERNEL_SIZE floats is allocated with malloc, and on
//   processors with the wide path, for ratios whose read fractions repeat
//   within a few hundred frames, the rows of kernel values, made here for the
//   fractions of one period and those just beside them.
//   init fails (returns false, nothing held) when an allocation fails,
//   when a rate is not a positive finite number, or when the ratio is so large
//   that the filter could never fit in the buffers. A caller that pushes
//   blocks checks resampler_rate_ok for its block size first.
// - The record holds at most RESAMPLER_BUFFER frames of input, including
//   half_taps frames of history. push takes at most the free space and returns
//   the frames taken; pull produces frames only while the input reaches
//   half_taps frames beyond the read position, and returns what it produced.
//   Neither ever writes outside the record's buffers or the caller's range.
// - The filter is linear-phase around the read position: output frame k of a
//   fresh converter is the input at time k * step (input frames), so a chain
//   of two converters adds no delay of its own beyond buffering.
// - push and pull allocate nothing and make no system call. [audio-thread]
//   init and free allocate and release. [main-thread]
#pragma once
#include <cstdint>

enum {
  RESAMPLER_BUFFER = 8192,          // frames per channel
  RESAMPLER_KERNEL_SIZE = 16386,    // floats in the kernel table
  RESAMPLER_KERNEL_PER_UNIT = 512,  // table entries per unit of sinc argument
  RESAMPLER_KERNEL_CENTRE = 8192,   // table entry of argument 0
  RESAMPLER_READ_PAD = 32,          // frames after each channel buffer that vector loads may read (silence)
};

struct zvk_resampler {
  double step;       // input frames advanced per output frame
  double phase;      // read position in the buffers, in input frames
  int32_t half_taps; // half the filter length in input frames; 0: pass-through
  float cutoff;      // relative to the input rate's Nyquist frequency
  float *kernel;     // absent in pass-through
  float buf_l[RESAMPLER_BUFFER + RESAMPLER_READ_PAD];
  float buf_r[RESAMPLER_BUFFER + RESAMPLER_READ_PAD];
  int32_t fill;      // frames held in buf_l and buf_r
  // Unused in pass-through:
  // Fractions of the read position above which the first and second tap
  // (j = 1 - half_taps, 2 - half_taps) lie before the kernel table, and at or
  // below which the last and second-last tap (j = half_taps, half_taps - 1)
  // lie past its end.
  double trim_lo[2], trim_hi[2];
  float buf_lr[2 * RESAMPLER_BUFFER];  // the frames of buf_l and buf_r interleaved, left first
  // Rows of interpolated kernel values by read fraction, for the wide path
  // where the fractions repeat (null otherwise): row_slots rows of row_len
  // taps from j = 1 - half_taps; fraction frac uses row (int)(frac * row_slots)
  // when it lies in the row's interval of fractions known to give the same
  // values (row_fracs: lowest and highest, two per row), else the row is made
  // afresh for it.
  float *row_values;
  double *row_fracs;
  int32_t row_slots, row_len;
};

// Whether a converter between these rates can run in RESAMPLER_BUFFER frames
// with blocks of max_block frames pushed at once: both rates positive and
// finite, and 2 * half_taps + max_block <= RESAMPLER_BUFFER (for blocks of
// 128, from_rate / to_rate below about 239.4). [any thread]
bool resampler_rate_ok(double from_rate, double to_rate, int max_block);

// Clears the record and prepares it for from_rate -> to_rate, with half_taps
// frames of silent history. false on failure (record cleared, nothing held).
// [main-thread]
bool resampler_init(zvk_resampler *r, double from_rate, double to_rate);

// Frees the kernel and clears the pointer; safe on a cleared record and
// twice in a row. [main-thread]
void resampler_free(zvk_resampler *r);

// Appends up to n frames after fill, at most RESAMPLER_BUFFER - fill; a null
// channel pointer pushes silence on that channel. Returns the frames taken.
// [audio-thread]
int resampler_push(zvk_resampler *r, const float *l, const float *r_, int n);

// Produces up to max output frames into out_l/out_r and drops the input that
// is no longer needed. Returns the frames produced. [audio-thread]
int resampler_pull(zvk_resampler *r, float *out_l, float *out_r, int max);

// Host frames of delay of the chain host -> `in` -> blocks of `block` frames
// at engine_rate -> `out` -> host: `block` when both converters are
// pass-through, else
// ceil((out.half_taps + block) * sample_rate / engine_rate + in.half_taps + 2).
// [any thread]
int resampler_latency(const zvk_resampler *in, const zvk_resampler *out, double sample_rate, double engine_rate,
                      int block);
