// Engine read-outs of the compressor and maximizer: what the bars and the
// numeric displays receive, and how the stage's peak fields restart.
#include <gtest/gtest.h>

#include <cmath>

#include "engine_test_util.h"

namespace {

TEST(dynamics_readout, compressor_takes_peaks_and_restarts_from_present_reduction) {
  struct comp_case {
    bool on;
    float gr_peak, over_peak;
    float bar_db, hold_db;  // value given to meter_comp_gr and hold_comp_gr
  } cases[] = {
      {true, 3.0f, 5.0f, 5.0f, 3.0f},      // compressing: larger of the two
      {true, 7.0f, 5.0f, 7.0f, 7.0f},
      {true, 0.04f, -1.5f, -1.5f, 0.04f},  // not compressing: how far over
      {true, 0.0f, -100.0f, -100.0f, 0.0f},
      {false, 9.0f, 4.0f, -100.0f, 0.0f},  // stage fully off
  };
  for (const comp_case &c : cases) {
    engine_handle h;
    stage_fade &f = h.e->fade[STAGE_COMPRESSOR];
    f.mix = f.mix_target = c.on ? 1.0f : 0.0f;
    compressor_stage &s = h.e->compressor;
    s.gr_peak_db = c.gr_peak;
    s.over_peak_db = c.over_peak;
    s.gain_reduction_db = 1.25;
    metering_comp_readout(h.e, 128);
    EXPECT_EQ(h.e->meter_comp_gr.level_db, c.bar_db) << c.gr_peak << " " << c.over_peak;
    // The hold starts at 0 dB shown and jumps only upward.
    EXPECT_EQ(h.e->hold_comp_gr.shown, c.hold_db > 0.0f ? c.hold_db : 0.0f) << c.gr_peak;
    if (c.on) {
      EXPECT_EQ(s.over_peak_db, -100.0f);
      EXPECT_EQ(s.gr_peak_db, 1.25f);
    } else {
      EXPECT_EQ(s.over_peak_db, c.over_peak);
      EXPECT_EQ(s.gr_peak_db, c.gr_peak);
    }
  }
}

TEST(dynamics_readout, maximizer_shows_drive_or_reduction) {
  const float r6 = (float)(-20.0 * std::log10(0.5));
  struct max_case {
    float peak_left, peak_right;
    double min_gain;
    float bar_db, reduction_db;
  } cases[] = {
      {0.5f, 1.5f, 0.5, r6, r6},                         // reduction above the driven peak
      {4.0f, 0.25f, 0.5, 20.0f * log10f(4.0f), r6},      // driven peak above the reduction
      {0.1f, 0.0f, 1.0, 20.0f * log10f(0.1f), 0.0f},     // not limiting: driven level
      {0.0f, 0.0f, 1.0, -100.0f, 0.0f},                  // silence: -1000 floors at -100
      {0.0f, 0.0f, 0.5, r6, r6},
      {2.0f, 2.0f, 1e-6, 200.0f, 200.0f},                // below -96 dB of gain reads 200
  };
  for (const max_case &c : cases) {
    engine_handle h;
    maximizer_stage &s = h.e->maximizer;
    s.peak_left = c.peak_left;
    s.peak_right = c.peak_right;
    s.min_gain = c.min_gain;
    s.limiter_gain = 0.75;
    metering_max_readout(h.e, 128);
    EXPECT_FLOAT_EQ(h.e->meter_max_gr.level_db, c.bar_db) << c.peak_left << " " << c.min_gain;
    EXPECT_FLOAT_EQ(h.e->hold_max_gr.shown, c.reduction_db) << c.min_gain;
    EXPECT_FLOAT_EQ(h.e->max_gr_db, c.reduction_db) << c.min_gain;
    EXPECT_EQ(s.peak_left, 0.0f);
    EXPECT_EQ(s.peak_right, 0.0f);
    EXPECT_EQ(s.min_gain, 0.75);  // next period starts from the present gain
  }
}

}  // namespace
