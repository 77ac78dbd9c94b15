// Largest magnitude of a block of samples, for meters and peak read-outs.
// [audio-thread]
#pragma once

// Largest magnitude in x[0..n), 0 when n <= 0; NaN samples are ignored.
// block_abs_max works on four-lane vectors where the compiler has them (eight
// on the wide path); block_abs_max_scalar is its reference and gives the same
// bits.
float block_abs_max(const float *x, int n);
float block_abs_max_scalar(const float *x, int n);
