// Natural values of the continuous rows: per row the number its display text
// prints (dB, Hz, ms, percent, ratio ...), the unit that prints it, and the
// way back to the stored (normalised) value. The Engine's display texts and
// the LV2 ports both use it. [any thread]
#pragma once
#include <cstdint>

enum param_unit : uint8_t {
  UNIT_NONE,
  UNIT_GAIN_DB,         // "+1.5 dB"; "-inf dB" at or below -100
  UNIT_LEVEL_DB,        // "-12.0 dB"; "-inf dB" at or below -100
  UNIT_BAND_DB,         // "+1.5 dB"; "KILL" at or below -100
  UNIT_GATE_DB,         // "-40.0 dB"; "Off" at or below -80
  UNIT_HZ,              // "100 Hz", "1.50 kHz"
  UNIT_MS,              // "0.10 ms", "25 ms", "1.20 s"
  UNIT_PERCENT,         // "50 %"
  UNIT_SIGNED_PERCENT,  // "+20 %", "0 %"
  UNIT_BALANCE,         // -100..100: "L 20", "C", "R 20"
  UNIT_RATIO,           // "4.0:1", "12:1"
  UNIT_CURVE,           // a slope step index: "12 dB" .. "BRICK"
};

struct param_natural {
  double (*value)(double x);    // stored x -> natural value; null: the row has none
  double (*inverse)(double v);  // closed inverse (clamped to 0..1 by the caller); null: solved on the curve
  param_unit unit;
  bool logarithmic;             // an exponential curve (frequencies, times, ratio)
};

// The row's curve; .value is null for rows without one (lists, switches,
// meters ...). Every curve rises with x.
const param_natural &param_natural_of(int row);
inline bool param_has_natural(int row) { return param_natural_of(row).value != nullptr; }

// Natural value of the row at stored x; 0 for rows without one.
double param_natural_value(int row, double x);
// Range of the natural values: the curve's ends to 1e-4, the bottom raised
// to the unit's named floor ("-inf", "KILL", "Off") where the curve reaches
// below.
double param_natural_min(int row);
double param_natural_max(int row);
// Named floor of a unit (-100 dB, -80 dB for the gate), or -HUGE_VAL.
double param_unit_floor(param_unit unit);

// The natural value in single precision, as a port carries it: clamped to
// the range, and where a whole percentage's float would round onto the half
// (1.49999996 -> 1.5f) one float nearer, so it prints as the display does.
float param_natural_port_value(int row, double x);

// Stored value whose natural value is v (clamped to the range). A closed
// inverse where the curve has one, checked against the port values
// (param_natural_port_value) and, where it misses v, the x whose port value
// is nearest to v, by bisection. At or below the floor: 0.
double param_natural_to_normalised(int row, double v);

// Text of natural value v in unit's format.
int format_natural(param_unit unit, char *buf, int size, double v);

// Slope step (0..5) a curve mirror row ("lp_crv", "hp_crv") at x shows.
int curve_step_of(double x);
// A band's gain in dB on the ISOLATOR scale (-200 at KILL), the scale of the
// band rows' natural values whatever the EQ mode.
float isolator_band_db(float position);
