/*
 * Converts whole arrays between dB, gain ratios and scaled log10 values, N elements per vector.
 * Each public function uses the eight-lane form when the wide path is compiled in and
 * wide_path_in_use is set, and the four-lane form otherwise. Both forms evaluate the same per-lane
 * expression.
 */
#include "dsp/gain_lanes.h"

#include <cstring>

#include "dsp/gain_math.h"
#include "dsp/primitives.h"
#include "dsp/wide_path.h"

namespace {

// Loads and stores through memcpy, so x needs no vector alignment. Because n is a multiple of 8,
// both N = 4 and N = 8 cover every element with no tail. For example, 20 dB becomes e^(ln 10) =
// 10.
template <int N>
__attribute__((always_inline)) inline void gains_of_db_n(float *x, int n) {
  typedef typename det::fvec<N>::f F;
  for (int i = 0; i < n; i += N) {
    F v;
    std::memcpy(&v, x + i, sizeof v);
    v = gain_math::exp_n<N>(v * LN10_OVER_20);
    std::memcpy(x + i, &v, sizeof v);
  }
}

template <int N>
__attribute__((always_inline)) inline void db_of_ratios_n(float *x, int n, float top) {
  typedef typename det::fvec<N>::f F;
  for (int i = 0; i < n; i += N) {
    F v;
    std::memcpy(&v, x + i, sizeof v);
    v = gain_math::log10_n<N>(v) * 20.0f;
    v = v > top ? F{} + top : v;
    std::memcpy(x + i, &v, sizeof v);
  }
}

template <int N>
__attribute__((always_inline)) inline void scaled_log10_n(double *x, const double *scale, double floor_db, int n) {
  typedef typename det::vec<N>::d D;
  for (int i = 0; i < n; i += N) {
    D v, k;
    std::memcpy(&v, x + i, sizeof v);
    std::memcpy(&k, scale + i, sizeof k);
    const D db = k * det::log10_any<N>(v);
    // The log is computed in every lane and then discarded where the scale is 0, so floor_db
    // replaces it whatever x holds in that lane.
    v = k != 0.0 ? db : D{} + floor_db;
    std::memcpy(x + i, &v, sizeof v);
  }
}

#if TANDOR_WIDE_PATH
TANDOR_WIDE_BEGIN
void gains_of_db_wide(float *x, int n) { gains_of_db_n<8>(x, n); }
void db_of_ratios_wide(float *x, int n, float top) { db_of_ratios_n<8>(x, n, top); }
void scaled_log10_wide(double *x, const double *scale, double floor_db, int n) {
  scaled_log10_n<8>(x, scale, floor_db, n);
}
TANDOR_WIDE_END
#endif

}  // namespace

void gains_of_db(float *x, int n) {
#if TANDOR_WIDE_PATH
  if (wide_path_in_use) return gains_of_db_wide(x, n);
#endif
  gains_of_db_n<4>(x, n);
}

void db_of_ratios(float *x, int n, float top) {
#if TANDOR_WIDE_PATH
  if (wide_path_in_use) return db_of_ratios_wide(x, n, top);
#endif
  db_of_ratios_n<4>(x, n, top);
}

void scaled_log10(double *x, const double *scale, double floor_db, int n) {
#if TANDOR_WIDE_PATH
  if (wide_path_in_use) return scaled_log10_wide(x, scale, floor_db, n);
#endif
  scaled_log10_n<4>(x, scale, floor_db, n);
}
