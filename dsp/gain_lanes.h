// Per-sample logarithms and gains of the dynamics stages over whole arrays in
// vector lanes: four lanes, or eight on the wide path. Each element gets
// exactly the bits of the scalar expression named below. n is a multiple of
// 8. [audio-thread]
#pragma once

// x[i] = gain_math::expf(x[i] * LN10_OVER_20), the gain of x[i] dB.
void gains_of_db(float *x, int n);
// x[i] = 20 gain_math::log10f(x[i]) limited to at most top.
void db_of_ratios(float *x, int n, float top);
// x[i] = scale[i] * det_log10(x[i]) where scale[i] is not 0, else floor_db.
void scaled_log10(double *x, const double *scale, double floor_db, int n);
