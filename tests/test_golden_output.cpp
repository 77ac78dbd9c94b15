// Pinned output: the fixed corpus through the Engine under a table of
// settings, block sizes and an automation script, hashed over the 16-bit
// output and every signal read-out after each process call. The hashes were
// recorded from the reference implementation; any change of a single output
// bit or read-out fails here. Load read-outs (dsp_load, dsp_peak, overloads,
// display_rev) depend on timing and are left out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine_internal.h"
#include "engine/metering.h"
#include "tests/golden_corpus.h"

namespace {

// These read-outs depend on timing, so hashing them would make the pins flaky.
bool timing_row(int row) { return row == P_DSP_LOAD || row == P_DSP_PEAK || row == P_OVERLOADS; }

// Hashes every meter and diagnostic row except the timing rows. For diagnostic rows it also hashes
// the text ops->get returns under the row key plus "_display". It then hashes the display codes,
// peak in and out, maximum gain reduction and clip count.
void hash_readouts(golden::fnv1a &h, engine *e) {
  const engine_ops *ops = engine_get_ops();
  for (int row = 0; row < PARAM_COUNT; ++row) {
    uint32_t kind = engine_params[row].kind;
    if ((kind != PARAM_METER && kind != PARAM_DIAG) || timing_row(row)) continue;
    h.f64(metering_readout(e, row));
    if (kind == PARAM_DIAG) {
      char buf[64];
      std::string key = std::string(engine_params[row].key) + "_display";
      // get returns the length written, and only that many bytes of buf are hashed.
      h.text(buf, ops->get(e, key.c_str(), buf, (int)sizeof buf));
    }
  }
  for (int c = 0; c < DISPLAY_CODES; ++c) h.i32(e->shown_codes[c]);
  h.f32(e->max_in);
  h.f32(e->max_out);
  h.f32(e->max_gr_db);
  h.u32(e->clips);
}

// Applied through ops->set as strings, in table order.
struct setting {
  const char *key, *value;
};

// Automation: before process call `call`, set key to value.
struct automation {
  // Zero-based index of the process call before which the entry is applied.
  int call;
  const char *key, *value;
};

// Runs the 44.1 kHz corpus through a fresh engine and returns the hash.
uint64_t render(const std::vector<setting> &settings, const std::vector<int> &blocks,
                const std::vector<automation> &script = {}) {
  // Static, so the corpus is built once and shared by every render.
  static const std::vector<int16_t> in = golden::corpus16(ENGINE_RATE);
  const engine_ops *ops = engine_get_ops();
  // A fresh engine per render keeps state from leaking between cases.
  engine *e = ops->create(0);
  // Settings go in before the first process call, in order, so a later entry for the same key
  // wins.
  for (const setting &s : settings) ops->set(e, s.key, s.value);
  std::vector<int16_t> out(in.size());
  golden::fnv1a h;
  size_t pos = 0, next = 0;
  for (size_t call = 0; call < blocks.size(); ++call) {
    // Entries must be sorted by call. An entry whose call has already passed stops the loop, and
    // it and all later entries are never applied. Several entries for one call, such as 400 and
    // 560 in the script, are all applied.
    while (next < script.size() && script[next].call == (int)call) {
      ops->set(e, script[next].key, script[next].value);
      ++next;
    }
    int n = blocks[call];
    // Samples are interleaved stereo, so frame pos starts at index 2 * pos. The block sizes must
    // not sum past the corpus length.
    ops->process(e, &in[2 * pos], &out[2 * pos], n);
    for (int i = 0; i < 2 * n; ++i) h.u16((uint16_t)out[2 * pos + (size_t)i]);
    // Read-outs are hashed after every call, so a meter that differs only between calls still
    // changes the hash.
    hash_readouts(h, e);
    pos += (size_t)n;
  }
  ops->destroy(e);
  return h.h;
}

size_t corpus_frames() { return golden::corpus16(ENGINE_RATE).size() / 2; }

// Splits the corpus into calls of size frames with a shorter last call; for example, 1000 frames
// at 128 give seven calls of 128 and one of 104.
std::vector<int> fixed(int size) {
  std::vector<int> v;
  for (size_t done = 0, total = corpus_frames(); done < total; done += (size_t)size)
    v.push_back((int)std::min<size_t>((size_t)size, total - done));
  return v;
}

// Every stage off; a stage-alone case switches its own stage back on.
const std::vector<setting> ALL_OFF = {
    {"in_on", "off"}, {"ph_on", "off"}, {"wd_on", "off"}, {"bm_on", "off"}, {"bal_on", "off"}, {"ts_on", "off"},
    {"gt_on", "off"}, {"eq_on", "off"}, {"lp_on", "off"}, {"hp_on", "off"}, {"cp_on", "off"}, {"mx_on", "off"}};

// own is appended after ALL_OFF, so its "on" overrides the earlier "off" because settings are
// applied in order.
std::vector<setting> alone(std::vector<setting> own) {
  std::vector<setting> v = ALL_OFF;
  v.insert(v.end(), own.begin(), own.end());
  return v;
}

// Starts from the defaults rather than ALL_OFF, switching on and pushing many stages at once.
const std::vector<setting> WORST_CASE = {
    {"bm_on", "on"},      {"ts_on", "on"},      {"ts_att", "0.9"},      {"ts_sus", "0.2"},  {"ts_pump", "0.5"},
    {"gt_thr", "0.2"},    {"eq_mode", "ISOLATOR"}, {"eq_low", "0.7"},   {"lp_cut", "0.8"},  {"lp_res", "0.5"},
    {"lp_curve", "BRICK"}, {"hp_cut", "0.1"},   {"hp_res", "0.5"},      {"hp_curve", "BRICK"}, {"cp_on", "on"},
    {"cp_rms", "on"},     {"cp_thr", "0.5"},    {"cp_ratio", "0.5"},    {"cp_clip", "on"},  {"mx_thr", "0.5"}};

struct golden_case {
  const char *name;
  std::vector<setting> settings;
  int block;  // fixed block size; 0: pseudo-random sizes up to 300
  uint64_t expected;
};

TEST(GoldenOutput, EngineSettingsTable) {
  const golden_case cases[] = {
      {"defaults", {}, 128, 0x1ccda7489e006864ull},
      {"defaults, 37-frame blocks", {}, 37, 0x87a256a82db3884dull},
      {"defaults, random blocks", {}, 0, 0x00601ea31f6ef5f6ull},
      {"worst case", WORST_CASE, 128, 0xc8b99abce62d0a66ull},
      {"worst case, 37-frame blocks", WORST_CASE, 37, 0xa1685e770f4a5b41ull},
      {"gain", alone({{"in_on", "on"}, {"in_gain", "0.9"}}), 128, 0x8792088de97a2385ull},
      {"phase", alone({{"ph_on", "on"}, {"ph_inv", "on"}}), 128, 0x57e1ac40da80fa3bull},
      {"width", alone({{"wd_on", "on"}, {"width", "0.25"}}), 128, 0x72dd80f4de70fbaeull},
      {"bass mono", alone({{"bm_on", "on"}, {"bm_freq", "0.6"}}), 128, 0x5896ba5d3b144ffaull},
      {"balance", alone({{"bal_on", "on"}, {"balance", "0.2"}}), 128, 0x9db1f2038742e739ull},
      {"transient",
       alone({{"ts_on", "on"}, {"ts_att", "0.9"}, {"ts_sus", "0.2"}, {"ts_pump", "0.5"}, {"ts_clip", "on"}}), 128,
       0xc23899c3a047fe47ull},
      {"gate", alone({{"gt_on", "on"}, {"gt_thr", "0.3"}, {"gt_flip", "off"}}), 128, 0x7d2f63c07d0aaf70ull},
      {"eq", alone({{"eq_on", "on"}, {"eq_mode", "EQ"}, {"eq_high", "0.8"}, {"eq_mid", "0.3"}, {"eq_low", "0.7"}}), 128,
       0x8c3e032e1df8ff2eull},
      {"isolator",
       alone({{"eq_on", "on"}, {"eq_mode", "ISOLATOR"}, {"eq_high", "0.6"}, {"eq_mid", "0.2"}, {"eq_low", "0.7"}}), 37,
       0x8f17bf95bbc6b660ull},
      {"lowpass 24", alone({{"lp_on", "on"}, {"lp_cut", "0.5"}, {"lp_res", "0.5"}, {"lp_curve", "24"}}), 128,
       0xb66cda60db1fa5d3ull},
      {"lowpass brick", alone({{"lp_on", "on"}, {"lp_cut", "0.6"}, {"lp_res", "0.3"}, {"lp_curve", "BRICK"}}), 37,
       0x34b1ea191f0cac1aull},
      {"highpass 96", alone({{"hp_on", "on"}, {"hp_cut", "0.3"}, {"hp_curve", "96"}}), 128, 0xa938d6943be916c3ull},
      {"highpass brick", alone({{"hp_on", "on"}, {"hp_cut", "0.2"}, {"hp_res", "0.4"}, {"hp_curve", "BRICK"}}), 128,
       0x92f7963a90a658ecull},
      {"compressor rms",
       alone({{"cp_on", "on"}, {"cp_thr", "0.4"}, {"cp_ratio", "0.6"}, {"cp_rms", "on"}}), 128, 0x2a7c95b2c8628517ull},
      {"compressor peak clip", alone({{"cp_on", "on"}, {"cp_thr", "0.3"}, {"cp_ratio", "0.8"}, {"cp_clip", "on"}}), 128,
       0x38cf9064113a00dfull},
      {"maximizer", alone({{"mx_on", "on"}, {"mx_thr", "0.4"}, {"mx_out", "0.9"}}), 128, 0x00973e4548c13cf1ull},
  };
  for (const golden_case &c : cases) {
    // Case-specific block sizes use seed 99 and at most 300 frames per call.
    std::vector<int> blocks = c.block ? fixed(c.block) : golden::block_sizes(corpus_frames(), 300, 99);
    uint64_t got = render(c.settings, blocks);
    EXPECT_EQ(golden::hex(got), golden::hex(c.expected)) << c.name;
  }
}

// Parameter changes between calls of odd sizes, so they land inside the
// 128-frame grid: smoother ramps, mode and curve switches, cutoff glides,
// stage fades, and the signal read-out reset.
TEST(GoldenOutput, EngineAutomationScript) {
  const std::vector<automation> script = {
      {40, "in_gain", "0.9"},    {60, "width", "0.3"},       {80, "balance", "0.8"},   {100, "eq_high", "0.9"},
      {120, "eq_low", "0.2"},    {150, "eq_mode", "ISOLATOR"}, {170, "eq_mid", "0.1"}, {200, "lp_curve", "BRICK"},
      {210, "lp_cut", "0.5"},    {230, "lp_cut", "0.9"},     {240, "hp_curve", "48"},  {250, "hp_cut", "0.3"},
      {300, "mx_thr", "0.3"},    {320, "mx_att", "0.8"},     {340, "ts_on", "on"},     {350, "ts_att", "0.8"},
      {400, "cp_on", "on"},      {400, "cp_thr", "0.3"},     {420, "cp_ratio", "0.7"}, {450, "gt_thr", "0.4"},
      {500, "bm_on", "on"},      {520, "ph_inv", "on"},      {560, "width", "1"},      {560, "balance", "0.5"},
      {600, "eq_mode", "EQ"},    {640, "wd_on", "off"},      {700, "sig_rst", "1"},    {720, "mx_on", "off"},
      {760, "mx_on", "on"},      {800, "in_gain", "0.4"},    {900, "hp_curve", "BRICK"}, {910, "hp_cut", "0.15"},
      {1000, "eq_on", "off"},    {1040, "eq_on", "on"},      {1100, "ts_on", "off"},   {1200, "lp_on", "off"},
  };
  std::vector<int> blocks = golden::block_sizes(corpus_frames(), 300, 4242);
  // Every fifth call is capped at 37 frames, so the frame position falls off the 128-frame grid.
  for (size_t i = 0; i < blocks.size(); i += 5) blocks[i] = blocks[i] > 37 ? 37 : blocks[i];
  // The shortened calls leave frames over: run them at the end in 37-frame calls.
  size_t total = 0;
  for (int n : blocks) total += (size_t)n;
  // For example, 100 leftover frames become calls of 37, 37 and 26.
  for (size_t left = corpus_frames() - total; left > 0;) {
    int n = left < 37 ? (int)left : 37;
    blocks.push_back(n);
    left -= (size_t)n;
  }
  // No settings are given, so the script acts on an engine at its defaults.
  EXPECT_EQ(golden::hex(render({}, blocks, script)), golden::hex(0xdfad9368c77963a0ull));
}

}  // namespace
