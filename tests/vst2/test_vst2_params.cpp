// Parameter callbacks: deferred "in_gain", momentary debounce, list snapping,
// display texts, MIDI controllers and NRPNs.
#include <unistd.h>

#include "tests/vst2/vst2_test_host.h"

using namespace vst2_test;

namespace {

using vst2_params = probe_fixture;
using strings = std::vector<std::string>;

TEST_F(vst2_params, deferred_gain_reaches_engine_once_with_last_value) {
  e->set_parameter(e, 0, 0.8f);
  e->set_parameter(e, 0, 0.9f);
  EXPECT_TRUE(m.sets_of("in_gain").empty());
  run_block(e, 128);
  EXPECT_EQ(m.sets_of("in_gain"), strings{"0.9"});
  run_block(e, 128);
  EXPECT_EQ(m.sets_of("in_gain"), strings{"0.9"});
}

TEST_F(vst2_params, deferred_gain_returning_to_old_value_sends_nothing) {
  e->set_parameter(e, 0, 0.2f);
  EXPECT_FLOAT_EQ(e->get_parameter(e, 0), 0.2f);  // getParameter(0) applies it
  EXPECT_EQ(m.sets_of("in_gain"), strings{"0.2"});
  e->set_parameter(e, 0, 0.5f);
  e->set_parameter(e, 0, 0.2f);
  run_block(e, 128);
  EXPECT_EQ(m.sets_of("in_gain"), strings{"0.2"});
}

TEST_F(vst2_params, deferred_gain_applied_before_other_changes) {
  e->set_parameter(e, 0, 0.3f);
  e->set_parameter(e, 4, 0.5f);
  std::vector<engine_call> calls = m.engine_calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].key + "=" + calls[0].value, "in_gain=0.3");
  EXPECT_EQ(calls[1].key + "=" + calls[1].value, "width=0.5");
  // The display of row 0 and effSetProgram apply it too.
  e->set_parameter(e, 0, 0.6f);
  EXPECT_FALSE(text_of(e, VST2_EFF_GET_PARAM_DISPLAY, 0).empty());
  e->set_parameter(e, 0, 0.65f);
  dispatch(e, VST2_EFF_SET_PROGRAM, 0, 0);
  EXPECT_EQ(m.sets_of("in_gain"), (strings{"0.3", "0.6", "0.65"}));
}

TEST_F(vst2_params, momentary_press_debounced_for_250_ms) {
  e->set_parameter(e, 58, 1.0f);
  e->set_parameter(e, 58, 1.0f);
  e->set_parameter(e, 63, 1.0f);  // each row has its own clock
  EXPECT_EQ(m.sets_of("diag_rst"), strings{"1"});
  EXPECT_EQ(m.sets_of("sig_rst"), strings{"1"});
  usleep(300 * 1000);
  e->set_parameter(e, 58, 1.0f);
  EXPECT_EQ(m.sets_of("diag_rst"), (strings{"1", "1"}));
}

// Sweeping across a list moves to the next index in the direction of travel.
TEST_F(vst2_params, list_snapping_follows_direction) {
  const struct {
    float first, second;
    const char *sent_first, *sent_second;
  } cases[] = {
      {0.3f, 0.5f, "2", "3"},  // up: rounds up
      {0.7f, 0.5f, "4", "2"},  // down: rounds down
      {0.4f, 0.6f, "2", "3"},  // exact indexes stay
      {0.3f, 0.35f, "2", "2"}, // small move up from the last raw position
  };
  for (const auto &c : cases) {
    vst2_effect *fresh = create(m);
    m.reset();
    fresh->set_parameter(fresh, 17, c.first);
    fresh->set_parameter(fresh, 17, c.second);
    EXPECT_EQ(m.sets_of("lp_curve"), (strings{c.sent_first, c.sent_second})) << c.first << " " << c.second;
    dispatch(fresh, VST2_EFF_CLOSE);
  }
}

TEST_F(vst2_params, read_back_and_display_texts) {
  EXPECT_FLOAT_EQ(e->get_parameter(e, 0), 0.7f);
  EXPECT_EQ(e->get_parameter(e, 10), 1.0f);  // eq_mode ISOLATOR
  EXPECT_EQ(text_of(e, VST2_EFF_GET_PARAM_DISPLAY, 10), "ISOLATOR");
  e->set_parameter(e, 21, 1.0f);
  EXPECT_EQ(e->get_parameter(e, 21), 1.0f);
  EXPECT_EQ(text_of(e, VST2_EFF_GET_PARAM_DISPLAY, 21), "BRICK");
  EXPECT_EQ(text_of(e, VST2_EFF_GET_PARAM_DISPLAY, 2), "Off");
  EXPECT_EQ(text_of(e, VST2_EFF_GET_PARAM_DISPLAY, 58), "0.0");  // trigger: no display text

  // A meter has no display text: its value text is shown with one decimal.
  m.override_get("m_in_l", "0.4375");
  EXPECT_EQ(text_of(e, VST2_EFF_GET_PARAM_DISPLAY, 31), "0.4");
  EXPECT_FLOAT_EQ(e->get_parameter(e, 31), 0.4375f);
  m.override_get("m_out_l", nullptr);
  char buf[32] = "unchanged";
  EXPECT_EQ(dispatch(e, VST2_EFF_GET_PARAM_DISPLAY, 33, 0, buf), 1);
  EXPECT_STREQ(buf, "");

  // A failed read gives the row's default; a list text may be a label.
  m.override_get("width", nullptr);
  m.override_get("hp_curve", "brick");
  EXPECT_EQ(e->get_parameter(e, 4), 1.0f);
  EXPECT_EQ(e->get_parameter(e, 21), 1.0f);
}

TEST_F(vst2_params, display_text_cut_to_23_characters) {
  m.override_get("in_gain_display", "abcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(text_of(e, VST2_EFF_GET_PARAM_DISPLAY, 0), "abcdefghijklmnopqrstuvw");
}

TEST_F(vst2_params, midi_controllers_set_rows) {
  send_midi(e, {{0xB3, 21, 127}, {0xB0, 20, 0}, {0xB0, 32, 5}, {0x90, 60, 100}, {0xB0, 10, 1}});
  EXPECT_EQ(m.sets_of("width"), strings{"1"});
  EXPECT_TRUE(m.sets_of("in_gain").empty());  // deferred like a host change
  run_block(e, 128);
  EXPECT_EQ(m.sets_of("in_gain"), strings{"0"});
  strings forwarded;
  for (const engine_call &c : m.engine_calls())
    if (c.op == 'm') forwarded.push_back(c.value);
  EXPECT_EQ(forwarded, (strings{"b0 20 05 ", "90 3c 64 ", "b0 0a 01 "}));
}

TEST_F(vst2_params, nrpn_14_bit) {
  send_midi(e, {{0xB0, 99, 0}, {0xB0, 98, 15}, {0xB0, 6, 64}});
  EXPECT_EQ(m.sets_of("lp_cut"), strings{"0.503937"});  // 64 / 127
  send_midi(e, {{0xB0, 38, 0}});
  EXPECT_EQ(m.sets_of("lp_cut"), (strings{"0.503937", "0.500031"}));  // 8192 / 16383
  // Low byte first, then high byte: row 4 = (0 << 7) + 4.
  send_midi(e, {{0xB0, 98, 4}, {0xB0, 99, 0}, {0xB0, 6, 127}, {0xB0, 38, 127}});
  EXPECT_EQ(m.sets_of("width"), (strings{"1", "1"}));
  // An RPN selection cancels the NRPN and is forwarded; data entry then is too.
  m.reset();
  send_midi(e, {{0xB0, 101, 0}, {0xB0, 6, 10}});
  std::vector<engine_call> calls = m.engine_calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].value, "b0 65 00 ");
  EXPECT_EQ(calls[1].value, "b0 06 0a ");
}

TEST_F(vst2_params, midi_snaps_list_rows_and_skips_other_events) {
  // NRPN 17 (lp_curve): 0.55 of 5 steps rounds to index 3.
  send_midi(e, {{0xB0, 99, 0}, {0xB0, 98, 17}, {0xB0, 6, 70}});
  EXPECT_EQ(m.sets_of("lp_curve"), strings{"3"});
  // Non-MIDI events and a null list are ignored.
  vst2_event sysex = {};
  sysex.type = 6;
  char storage[64] = {};
  vst2_events *list = (vst2_events *)storage;
  list->num_events = 1;
  list->events[0] = &sysex;
  EXPECT_EQ(dispatch(e, VST2_EFF_PROCESS_EVENTS, 0, 0, list), 1);
  EXPECT_EQ(dispatch(e, VST2_EFF_PROCESS_EVENTS, 0, 0, nullptr), 1);
  list->num_events = -5;
  EXPECT_EQ(dispatch(e, VST2_EFF_PROCESS_EVENTS, 0, 0, list), 1);
  EXPECT_EQ(m.engine_calls().size(), 1u);
}

}  // namespace
