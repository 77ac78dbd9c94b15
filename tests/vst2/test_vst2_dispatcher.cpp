// Entry record, dispatcher answers, refused indexes and sizes, the chunk.
#include <climits>
#include <cstdint>

#include "tests/vst2/vst2_test_host.h"

using namespace vst2_test;

namespace {

const int32_t BAD_ROWS[] = {-1, -86, INT32_MIN, 86, INT32_MAX};

TEST(vst2_entry, deliverable_record_and_build_text) {
  const module &m = real_module();
  ASSERT_NE(m.entry, nullptr);
  vst2_effect *e = create(m);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->magic, 0x56737450);
  EXPECT_EQ(e->num_programs, 1);
  EXPECT_EQ(e->num_params, 86);
  EXPECT_EQ(e->num_inputs, 2);
  EXPECT_EQ(e->num_outputs, 2);
  EXPECT_EQ(e->flags, 0x30);
  EXPECT_EQ(e->initial_delay, 0);
  EXPECT_EQ(e->unique_id, 0x446A5553);
  EXPECT_EQ(e->version, 2200);
  EXPECT_EQ(e->object, (void *)e);
  EXPECT_NE(e->process, nullptr);
  EXPECT_NE(e->process_replacing, nullptr);
  EXPECT_EQ(e->process_double_replacing, nullptr);
  EXPECT_EQ(text_of(e, VST2_EFF_GET_PARAM_DISPLAY, 57), "2.2.0 ZOL 2");
  EXPECT_EQ(dispatch(e, VST2_EFF_CLOSE), 1);
}

TEST(vst2_entry, engine_failure_gives_no_effect_and_no_thread) {
  const module &m = probe_module();
  auto control_threads = [] {
    int n = 0;
    for (const std::string &name : thread_names()) n += name == "vst-rev";
    return n;
  };
  int before = control_threads();
  m.reset();
  m.fail_create(1);
  EXPECT_EQ(create(m), nullptr);
  m.reset();
  EXPECT_EQ(control_threads(), before);
}

using vst2_dispatch = probe_fixture;

TEST_F(vst2_dispatch, can_do) {
  const struct {
    const char *what;
    intptr_t answer;
  } cases[] = {{"receiveVstEvents", 1},  {"receiveVstMidiEvent", 1}, {"receiveVstTimeInfo", 1},
               {"sendVstEvents", -1},    {"sendVstMidiEvent", -1},   {"receiveVstTimeinfo", -1},
               {"", -1},                 {"bypass", -1}};
  for (const auto &c : cases) EXPECT_EQ(dispatch(e, VST2_EFF_CAN_DO, 0, 0, (void *)c.what), c.answer) << c.what;
  EXPECT_EQ(dispatch(e, VST2_EFF_CAN_DO), -1);
}

TEST_F(vst2_dispatch, names_versions_and_programs) {
  EXPECT_EQ(text_of(e, VST2_EFF_GET_EFFECT_NAME), "NOLK Tandor");
  EXPECT_EQ(text_of(e, VST2_EFF_GET_PRODUCT_STRING), "NOLK Tandor");
  EXPECT_EQ(text_of(e, VST2_EFF_GET_VENDOR_STRING), "NOLK");
  EXPECT_EQ(dispatch(e, VST2_EFF_GET_VENDOR_VERSION), 2200);
  EXPECT_EQ(dispatch(e, VST2_EFF_GET_VST_VERSION), 2400);
  EXPECT_EQ(dispatch(e, VST2_EFF_GET_PLUG_CATEGORY), 1);
  EXPECT_EQ(dispatch(e, VST2_EFF_OPEN), 1);
  EXPECT_EQ(dispatch(e, VST2_EFF_SET_SAMPLE_RATE), 1);
  EXPECT_EQ(dispatch(e, VST2_EFF_SET_BLOCK_SIZE, 0, 512), 1);
  EXPECT_EQ(dispatch(e, VST2_EFF_MAINS_CHANGED, 0, 1), 1);
  EXPECT_EQ(dispatch(e, 9999), 0);
  EXPECT_EQ(dispatch(e, VST2_EFF_GET_PROGRAM), 0);
  EXPECT_EQ(dispatch(e, VST2_EFF_SET_PROGRAM, 0, 0), 1);
  EXPECT_EQ(dispatch(e, VST2_EFF_GET_PROGRAM), 0);
  EXPECT_EQ(text_of(e, VST2_EFF_GET_PROGRAM_NAME), "Init");
  EXPECT_EQ(text_of(e, VST2_EFF_GET_PROGRAM_NAME_INDEXED, 0), "Init");
  EXPECT_EQ(text_of(e, VST2_EFF_GET_PROGRAM_NAME_INDEXED, 1), "");
  char buf[32];
  EXPECT_EQ(dispatch(e, VST2_EFF_GET_PROGRAM_NAME_INDEXED, 0, 0, buf), 1);
  EXPECT_EQ(dispatch(e, VST2_EFF_GET_PROGRAM_NAME_INDEXED, 1, 0, buf), 0);
  // Selecting the one program changes no parameter.
  EXPECT_TRUE(m.engine_calls().empty());
}

// Fixed-size texts end with a zero at their last byte and write nothing past it.
TEST_F(vst2_dispatch, texts_terminated_at_their_limit) {
  const struct {
    int32_t opcode, index, limit;
    const char *text;
  } cases[] = {{VST2_EFF_GET_PROGRAM_NAME, 0, 23, "Init"},
               {VST2_EFF_GET_PROGRAM_NAME_INDEXED, 0, 23, "Init"},
               {VST2_EFF_GET_PROGRAM_NAME_INDEXED, 3, 23, ""},
               {VST2_EFF_GET_PARAM_LABEL, 4, 7, ""},
               {VST2_EFF_GET_PARAM_NAME, 64, 31, "Trans Attack"},
               {VST2_EFF_GET_EFFECT_NAME, 0, 31, "NOLK Tandor"},
               {VST2_EFF_GET_VENDOR_STRING, 0, 31, "NOLK"},
               {VST2_EFF_GET_PRODUCT_STRING, 0, 31, "NOLK Tandor"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.opcode);
    char buf[64];
    memset(buf, 'X', sizeof buf);
    dispatch(e, c.opcode, c.index, 0, buf);
    EXPECT_STREQ(buf, c.text);
    EXPECT_EQ(buf[c.limit], 0);
    EXPECT_EQ(buf[c.limit + 1], 'X');
  }
}

TEST_F(vst2_dispatch, parameter_names_labels_and_flags) {
  EXPECT_EQ(text_of(e, VST2_EFF_GET_PARAM_NAME, 0), "In Gain");
  EXPECT_EQ(text_of(e, VST2_EFF_GET_PARAM_NAME, 64), "Trans Attack");
  EXPECT_EQ(text_of(e, VST2_EFF_GET_PARAM_NAME, 85), "Max On");
  EXPECT_EQ(text_of(e, VST2_EFF_GET_PARAM_LABEL, 4), "");
  EXPECT_EQ(dispatch(e, VST2_EFF_CAN_BE_AUTOMATED, 0), 1);
  EXPECT_EQ(dispatch(e, VST2_EFF_CAN_BE_AUTOMATED, 85), 1);
  for (int row = 0; row < 86; ++row)
    EXPECT_EQ(dispatch(e, 0x7F01, row), row == 58 || row == 63 ? 1 : 0) << row;
}

// Out-of-range rows, negative ones included, are refused by every callback
// and opcode: nothing is written, read, sent or indexed.
TEST_F(vst2_dispatch, bad_rows_refused_everywhere) {
  for (int32_t row : BAD_ROWS) {
    SCOPED_TRACE(row);
    char buf[64];
    memset(buf, 'X', sizeof buf);
    EXPECT_EQ(dispatch(e, VST2_EFF_GET_PARAM_NAME, row, 0, buf), 1);
    EXPECT_EQ(dispatch(e, VST2_EFF_GET_PARAM_LABEL, row, 0, buf), 1);
    EXPECT_EQ(dispatch(e, VST2_EFF_GET_PARAM_DISPLAY, row, 0, buf), 0);
    for (char c : buf) ASSERT_EQ(c, 'X');
    EXPECT_EQ(dispatch(e, VST2_EFF_CAN_BE_AUTOMATED, row), 0);
    EXPECT_EQ(dispatch(e, 0x7F01, row), 0);
    EXPECT_EQ(e->get_parameter(e, row), 0.0f);
    e->set_parameter(e, row, 1.0f);
    e->set_parameter(e, row, 0.3f);
  }
  // Events that name a bad row through an NRPN are forwarded, not applied.
  send_midi(e, {{0xB0, 99, 127}, {0xB0, 98, 127}, {0xB0, 6, 64}});
  run_block(e, 128);
  for (const engine_call &c : m.engine_calls()) EXPECT_NE(c.op, 's') << c.key;
}

TEST_F(vst2_dispatch, chunk_sizes_refused) {
  std::vector<char> chunk(9000, ';');
  memcpy(chunk.data(), "zvkdj:2;ph_inv=1000000;", 23);
  const intptr_t refused[] = {8193, 0, -1, -8192, INTPTR_MIN, INTPTR_MAX};
  for (intptr_t size : refused) EXPECT_EQ(dispatch(e, VST2_EFF_SET_CHUNK, 0, size, chunk.data()), 0) << size;
  EXPECT_EQ(dispatch(e, VST2_EFF_SET_CHUNK, 0, 100, nullptr), 0);
  EXPECT_TRUE(m.sets_of("state").empty());
  EXPECT_EQ(e->get_parameter(e, 2), 0.0f);
}

TEST_F(vst2_dispatch, chunk_of_8192_bytes_is_cut_at_its_last_byte) {
  std::vector<char> chunk(8192, ';');
  memcpy(chunk.data(), "zvkdj:2;ph_inv=1000000;", 23);
  chunk[8191] = 'Z';
  EXPECT_EQ(dispatch(e, VST2_EFF_SET_CHUNK, 0, 8192, chunk.data()), 1);
  std::vector<engine_call> calls = m.engine_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].key, "state");
  EXPECT_EQ(calls[0].value_len, 8191);
  EXPECT_EQ(e->get_parameter(e, 2), 1.0f);
}

TEST_F(vst2_dispatch, chunk_round_trip) {
  e->set_parameter(e, 2, 1.0f);
  e->set_parameter(e, 4, 0.25f);
  e->set_parameter(e, 21, 1.0f);  // hp_curve "BRICK"
  e->set_parameter(e, 0, 0.9f);   // pending gain: getChunk applies it first
  void *data = nullptr;
  intptr_t size = dispatch(e, VST2_EFF_GET_CHUNK, 0, 0, &data);
  ASSERT_GT(size, 8);
  ASSERT_NE(data, nullptr);
  std::string text((const char *)data);
  EXPECT_EQ((intptr_t)text.size() + 1, size);
  EXPECT_EQ(text.rfind("zvkdj:2;in_gain=900000;", 0), 0u) << text;
  EXPECT_EQ(m.sets_of("in_gain"), std::vector<std::string>{"0.9"});

  std::vector<char> saved((const char *)data, (const char *)data + size);
  vst2_effect *other = create(m);
  ASSERT_NE(other, nullptr);
  other->set_parameter(other, 0, 0.1f);  // dropped by the chunk
  EXPECT_EQ(dispatch(other, VST2_EFF_SET_CHUNK, 0, size, saved.data()), 1);
  for (int row = 0; row < 86; ++row) EXPECT_EQ(other->get_parameter(other, row), e->get_parameter(e, row)) << row;
  m.reset();
  run_block(other, 128);
  EXPECT_TRUE(m.sets_of("in_gain").empty());
  EXPECT_EQ(other->get_parameter(other, 0), 0.9f);
  dispatch(other, VST2_EFF_CLOSE);
}

TEST_F(vst2_dispatch, chunk_refused_when_engine_gives_no_state) {
  m.override_get("state", nullptr);
  void *data = (void *)&data;
  EXPECT_EQ(dispatch(e, VST2_EFF_GET_CHUNK, 0, 0, &data), 0);
  EXPECT_EQ(data, (void *)&data);
  EXPECT_EQ(dispatch(e, VST2_EFF_GET_CHUNK, 0, 0, nullptr), 0);
}

}  // namespace
