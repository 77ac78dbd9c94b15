// Meter records: bar meters with a falling peak, a gain-reduction bar with a
// hold, numeric read-outs with a hold, and the digit codes of a dB value.
#pragma once

// Bar meter with a 24 dB/s falling peak.
struct level_meter {
  float rate;
  float peak_left, peak_right;
};
// Gain-reduction bar with a 0.3 s hold.
struct gr_meter {
  float rate;
  float level_db;
  float hold_s;
};
// Numeric dB display with a one-second hold.
struct peak_hold {
  float rate;
  float shown;
  float pending;
  float hold_s;
};

void level_meter_init(level_meter *m, float rate);
void level_meter_update(level_meter *m, const float *left, const float *right, int n);
// Falls by 24 dB/s over n frames, then takes the block peaks bl, br.
void level_meter_take(level_meter *m, float bl, float br, int n);
// Bar readings 0..1: a level meter spans LEVEL_BAR_FLOOR_DB..0 dB, a gain
// reduction meter GR_BAR_LOW_DB..GR_BAR_LOW_DB + GR_BAR_SPAN_DB.
constexpr float LEVEL_BAR_FLOOR_DB = -60.0f;
constexpr float GR_BAR_LOW_DB = -2.0f, GR_BAR_SPAN_DB = 20.0f;
float level_meter_reading(const level_meter *m, int channel);
// Bar code of a reading: round_half_away(20 * reading), 0..LEVEL_BAR_CODES - 1.
enum { LEVEL_BAR_CODES = 21 };
int level_bar_code(float reading);
// The same code of a level meter's channel, found without a logarithm.
int level_meter_code(const level_meter *m, int channel);
// A value the channel's reading is a function of, found without a logarithm:
// the peak limited to the bar's span (0 below LEVEL_BAR_FLOOR_DB, 1 from full
// scale up).
float level_meter_follows(const level_meter *m, int channel);

void gr_meter_init(gr_meter *m, float rate);
void gr_meter_update(gr_meter *m, float x_db, int n);
float gr_meter_reading(const gr_meter *m);

void peak_hold_init(peak_hold *h, float rate, float shown);
void peak_hold_update(peak_hold *h, float x_db, int n);

// A held dB value as two read-out digits: whole 1 is -60 (and below, to
// -60.05), DIGIT_NEG_ZERO - n is -n, DIGIT_NEG_ZERO + 1 + n is +n up to
// DIGIT_WHOLE_MAX (+24); tenth 0..9. Below range: whole 0, tenth DIGIT_BLANK.
enum { DIGIT_NEG_ZERO = 61, DIGIT_WHOLE_MAX = 86, DIGIT_BLANK = 10 };
struct digit_code {
  int whole;  // 0..DIGIT_WHOLE_MAX
  int tenth;  // 0..DIGIT_BLANK
};
digit_code digit_code_of(float db);
int round_half_away(double x);
