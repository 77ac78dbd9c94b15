// The editor's face of the CLAP plug-in (linked in, not loaded): edits reach
// the host as gesture begin, values and gesture end through flush or the next
// process; triggers fire without host events; the host's menu for a param.
#include "tests/clap_host/clap_linked_core.h"

using namespace clap_test;

namespace {

struct face_instance : instance {
  editor_plugin face;
  face_instance() : instance(true, true, linked_factory()), face{&clap_editor_face_ops, p ? p->plugin_data : nullptr} {}
  void edit(int row, int gesture, double x) { face.ops->edit(face.plugin, row, gesture, x, true); }
  std::string display(int row, double x) {
    char buf[128];
    face.ops->param_display(face.plugin, row, x, buf, sizeof buf);
    return buf;
  }
};

TEST(ClapFace, EditsBecomeGesturesThroughFlush) {
  face_instance f;
  ASSERT_NE(f.p, nullptr);
  f.edit(P_WIDTH, EDIT_BEGIN, 0.2);
  f.edit(P_WIDTH, EDIT_PERFORM, 0.3);
  f.edit(P_WIDTH, EDIT_END, 0.4);
  EXPECT_EQ(f.h.flush_requests.load(), 3);
  event_list none, out;
  f.flush(none, &out);
  EXPECT_EQ(out.types_of(P_WIDTH),
            (std::vector<uint16_t>{CLAP_EVENT_PARAM_GESTURE_BEGIN, CLAP_EVENT_PARAM_VALUE, CLAP_EVENT_PARAM_VALUE,
                                   CLAP_EVENT_PARAM_VALUE, CLAP_EVENT_PARAM_GESTURE_END}));
  std::vector<double> values = out.values_of(P_WIDTH);
  ASSERT_EQ(values.size(), 3u);
  EXPECT_NEAR(values[2], 0.4, 1e-9);
  EXPECT_NEAR(f.value(P_WIDTH), 0.4, 1e-6);
  EXPECT_NEAR(f.face.ops->read_param(f.face.plugin, P_WIDTH), 0.4, 1e-6);
  // A list edit is sent as the plain step.
  out.events.clear();
  f.edit(P_LP_CURVE, EDIT_ONCE, 1.0);
  f.flush(none, &out);
  EXPECT_EQ(out.values_of(P_LP_CURVE), std::vector<double>{5.0});
  EXPECT_EQ(f.display(P_LP_CURVE, 1.0), "BRICK");
}

// While processing the edits wait for the next process call (no flush
// request from the editor's thread then), which also sends what the Engine
// changed in answer.
TEST(ClapFace, EditsWhileProcessingGoOutOfProcess) {
  face_instance f;
  ASSERT_TRUE(f.activate(48000));
  stereo in(256);
  event_list out;
  int requests = 0;
  on_audio([&] {
    ASSERT_TRUE(f.p->start_processing(f.p));
    event_list first;
    f.process(in.l.data(), in.r.data(), in.l.data(), in.r.data(), 256, &first, nullptr);
    std::thread gui([&] {
      f.edit(P_CP_ON, EDIT_ONCE, 1.0);
      f.edit(P_CP_RMS, EDIT_ONCE, 1.0);  // switches cp_peak off in the Engine
    });
    gui.join();
    requests = f.h.flush_requests.load();
    event_list ev;
    EXPECT_EQ(f.process(in.l.data(), in.r.data(), in.l.data(), in.r.data(), 256, &ev, &out), CLAP_PROCESS_CONTINUE);
    f.p->stop_processing(f.p);
  });
  EXPECT_EQ(requests, 0);
  EXPECT_EQ(out.types_of(P_CP_ON), (std::vector<uint16_t>{CLAP_EVENT_PARAM_GESTURE_BEGIN, CLAP_EVENT_PARAM_VALUE,
                                                           CLAP_EVENT_PARAM_GESTURE_END}));
  EXPECT_EQ(f.value(P_CP_ON), 1.0);
  EXPECT_EQ(out.values_of(P_CP_PEAK), std::vector<double>{0.0}) << "the Engine's own change, in the same call";
}

// A trigger is no param: it fires in the Engine and the host hears nothing.
TEST(ClapFace, TriggerFiresWithoutHostEvents) {
  face_instance f;
  ASSERT_TRUE(f.activate(44100));
  f.edit(P_DIAG_RST, EDIT_ONCE, 1.0);
  event_list none, out;
  f.flush(none, &out);
  EXPECT_TRUE(out.types_of(P_DIAG_RST).empty());
  EXPECT_EQ(f.face.ops->read_param(f.face.plugin, P_DIAG_RST), 1.0);  // pressed
  stereo in(44100);
  f.render(in, fixed_blocks(in.size(), 512));
  EXPECT_EQ(f.face.ops->read_param(f.face.plugin, P_DIAG_RST), 0.0);  // fell back after its pulse
}

TEST(ClapFace, ContextMenuOfParamsOnly) {
  face_instance f;
  f.face.ops->context_menu(f.face.plugin, nullptr, P_IN_GAIN, 10, 20, true);
  f.face.ops->context_menu(f.face.plugin, nullptr, P_M_IN_L, 10, 20, true);     // a meter: no menu
  f.face.ops->context_menu(f.face.plugin, nullptr, P_IN_GAIN, 10, 20, false);   // not the host's thread
  ASSERT_EQ(f.h.popups.size(), 1u);
  EXPECT_EQ(f.h.popups[0].kind, (uint32_t)CLAP_CONTEXT_MENU_TARGET_KIND_PARAM);
  EXPECT_EQ(f.h.popups[0].id, (clap_id)P_IN_GAIN);
  EXPECT_EQ(f.h.popups[0].x, 10);
  for (const std::string &v : f.h.violations) ADD_FAILURE() << v;
}

}  // namespace
