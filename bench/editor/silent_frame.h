// The plug frame the editor benchmarks hand a view: it grants every resize,
// and its run loop takes handlers and timers but never calls back, so a view
// draws only when the benchmark drives it.
#pragma once
#include "platform/vst3/vst3_host.h"

namespace silent_frame {

using vst3_host::fixed_ref;
using vst3_host::no_query;

inline vst3_result VST3_CALL reg_handler(void *, vst3_event_handler *, int) { return VST3_RESULT_OK; }
inline vst3_result VST3_CALL unreg_handler(void *, vst3_event_handler *) { return VST3_RESULT_OK; }
inline vst3_result VST3_CALL reg_timer(void *, vst3_timer_handler *, uint64_t) { return VST3_RESULT_OK; }
inline vst3_result VST3_CALL unreg_timer(void *, vst3_timer_handler *) { return VST3_RESULT_OK; }
inline const vst3_run_loop_vtbl loop_vtbl = {no_query,      fixed_ref, fixed_ref,  reg_handler,
                                             unreg_handler, reg_timer, unreg_timer};
inline vst3_run_loop loop = {&loop_vtbl};
inline vst3_result VST3_CALL frame_query(void *, const char *iid, void **obj) {
  *obj = vst3_iid_equal(iid, VST3_IID_RUN_LOOP) ? &loop : nullptr;
  return *obj ? VST3_RESULT_OK : VST3_NO_INTERFACE;
}
inline vst3_result VST3_CALL frame_resize(void *, vst3_plug_view *, vst3_view_rect *) { return VST3_RESULT_OK; }
inline const vst3_plug_frame_vtbl frame_vtbl = {frame_query, fixed_ref, fixed_ref, frame_resize};
inline vst3_plug_frame frame = {&frame_vtbl};

}  // namespace silent_frame
