// The engine record: one zero-filled block holding every stage, meter and counter.
#pragma once
#include "engine/sample_format.h"
#include <cstdint>

#include "dsp/compressor_stage.h"
#include "dsp/eq_stage.h"
#include "dsp/filter_stage.h"
#include "dsp/gate_stage.h"
#include "dsp/input_stages.h"
#include "dsp/maximizer_stage.h"
#include "dsp/transient_stage.h"
#include "engine/engine.h"
#include "engine/meters.h"
#include "engine/params.h"
#include "engine/stages.h"

// Slots of shown_codes: ten bar codes, then six pairs of digit codes (whole
// dB, tenth).
enum display_code_slot {
  CODE_IN_L, CODE_IN_R, CODE_OUT_L, CODE_OUT_R, CODE_MAX_IN_L, CODE_MAX_IN_R, CODE_MAX_GR,
  CODE_FILTER_IN_L, CODE_FILTER_IN_R, CODE_COMP_GR,
  CODE_IN_DB, CODE_OUT_DB = CODE_IN_DB + 2, CODE_MAX_IN_DB = CODE_OUT_DB + 2, CODE_MAX_GR_DB = CODE_MAX_IN_DB + 2,
  CODE_FILTER_IN_DB = CODE_MAX_GR_DB + 2, CODE_COMP_GR_DB = CODE_FILTER_IN_DB + 2,
  DISPLAY_CODES = CODE_COMP_GR_DB + 2
};
static_assert(DISPLAY_CODES == 22, "22 display codes");

// Filter view code: cut step (0..VIEW_CUT_STEPS) * VIEW_RES_STEPS + resonance
// step (0..VIEW_RES_STEPS - 1); VIEW_OFF while the stage is inactive.
enum { VIEW_OFF = 200, VIEW_CUT_STEPS = 39, VIEW_RES_STEPS = 5 };

struct stage_fade {
  float mix;
  float mix_target;
  float mix_step;
};

struct engine {
  double values[PARAM_COUNT];

#define TANDOR_STAGE_RECORD(name, member, record, ...) record member;
  TANDOR_STAGE_ROWS(TANDOR_STAGE_RECORD)
#undef TANDOR_STAGE_RECORD

  stage_fade fade[STAGE_COUNT];
  int32_t stage_idle[STAGE_COUNT];

  level_meter meter_in, meter_out, meter_max_in, meter_filter_in;
  gr_meter meter_max_gr, meter_comp_gr;
  peak_hold hold_in, hold_out, hold_max_in, hold_max_gr, hold_filter_in, hold_comp_gr;

  int32_t shown_codes[DISPLAY_CODES];
  // The bars' readings as last published: their rows read them exactly, finer
  // than the bar codes.
  float shown_readings[CODE_COMP_GR + 1];
  // Moves whenever anything a meter or read-out row reads may have changed.
  uint32_t display_rev;
  int32_t lp_view, hp_view;

  double load;
  int32_t dsp_load, dsp_peak;
  int32_t load_frames;
  uint32_t overloads, clips;
  float max_in, max_out;
  float max_gr_db;
  int32_t in_peak, out_peak, max_gr;
};

// Frame (engine_frame.cpp).
// One stage behind its 6 ms on/off cross-fade. n <= ENGINE_BLOCK.
void run_stage(engine *e, int type, float *left, float *right, int n);


// Parameter-to-stage update (update.cpp).
void apply_param(engine *e, int index);
// View code of the low-pass (which 0) or high-pass (1) filter from its stored
// settings; a pure function of e. [any, locked]
int compute_view(const engine *e, int which);
// Recomputes lp_view and hp_view; adds 1 to display_rev for each that changed.
void update_views(engine *e);

// Text interface (text_interface.cpp).
void engine_set(engine *e, const char *key, const char *value);
int engine_get(engine *e, const char *key, char *buf, int size);

// Platform label of the build read-out ("DESKTOP" or "ZOL 2").
extern const char engine_platform_label[];
#define ENGINE_VERSION "2.2.0"
