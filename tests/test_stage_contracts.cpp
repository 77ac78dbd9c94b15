// The contract every stage keeps, over the stage table: an empty or negative
// count changes nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine_test_util.h"

namespace {

// Settings that put every stage to work and leave its glides running.
const char *const busy_settings[][2] = {
    {"in_gain", "0.8"}, {"ph_inv", "on"},   {"width", "0.3"},      {"bm_on", "on"},      {"bm_freq", "0.9"},
    {"balance", "0.3"}, {"ts_on", "on"},    {"ts_att", "0.9"},     {"ts_sus", "0.2"},    {"ts_pump", "0.5"},
    {"gt_thr", "0.2"},  {"eq_mode", "EQ"},  {"eq_low", "0.7"},     {"lp_cut", "0.8"},    {"lp_res", "0.5"},
    {"lp_curve", "48"}, {"hp_cut", "0.1"},  {"hp_curve", "BRICK"}, {"cp_on", "on"},      {"cp_thr", "0.3"},
    {"cp_ratio", "0.5"}, {"cp_rms", "on"},  {"mx_thr", "0.5"},     {"mx_out", "0.9"},
};

std::string stage_name(const ::testing::TestParamInfo<int> &p) { return stage_rows[p.param].name; }

class stage_contract : public ::testing::TestWithParam<int> {};

// As the engine leaves a stage: right after new settings (glides pending) and
// between blocks of a loud signal.
TEST_P(stage_contract, empty_or_negative_count_changes_nothing) {
  const int type = GetParam();
  engine_handle h;
  auto check = [&](const char *when) {
    const std::vector<unsigned char> before = stage_record_bytes(h.e, type);
    float l[2] = {0.3f, -0.6f}, r[2] = {-0.2f, 0.9f};
    stage_rows[type].process(h.e, l, r, 0);
    stage_rows[type].process(h.e, l, r, -3);
    EXPECT_TRUE(stage_record_bytes(h.e, type) == before) << when;
    EXPECT_EQ(l[0], 0.3f) << when;
    EXPECT_EQ(r[0], -0.2f) << when;
  };
  for (const auto &kv : busy_settings) h.set(kv[0], kv[1]);
  check("settings gliding");
  h.feed(26000, -21000, 300 * ENGINE_BLOCK);
  h.set("cp_thr", "0.6");
  h.feed(-9000, 30000, 10 * ENGINE_BLOCK);
  check("after signal");
}

INSTANTIATE_TEST_SUITE_P(stages, stage_contract, ::testing::Range(0, (int)STAGE_COUNT), stage_name);

}  // namespace
