// The factory bank as LV2 presets in the bundle: lilv (and lv2info) list
// every preset of the bank with its label and description; each applied
// through lilv as hosts apply presets (the state restored, then every port
// value set), and by its port values alone, renders the test signal at
// 44.1 kHz bit for bit as the VST3 module does with the same preset's
// .vstpreset file.
#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lv2/lv2_ports.h"
#include "tests/lv2/lv2_test_host.h"
#include "tests/sound_files.h"
#include "tools/presets/preset_bank.h"
#include "tools/presets/vst3_preset_file.h"

namespace {

#define PSET_PRESET "http://lv2plug.in/ns/ext/presets#Preset"
#define RDFS_LABEL "http://www.w3.org/2000/01/rdf-schema#label"
#define RDFS_COMMENT "http://www.w3.org/2000/01/rdf-schema#comment"

struct listed_preset {
  std::string uri, label, comment;
};

// The presets lilv finds for the plug-in, each file loaded as hosts load it.
std::vector<listed_preset> listed_presets() {
  LilvWorld *w = lv2_test::world::get().w;
  std::vector<listed_preset> out;
  LilvNode *preset_class = lilv_new_uri(w, PSET_PRESET);
  LilvNode *label = lilv_new_uri(w, RDFS_LABEL), *comment = lilv_new_uri(w, RDFS_COMMENT);
  LilvNodes *presets = lilv_plugin_get_related(lv2_test::world::get().plugin, preset_class);
  LILV_FOREACH(nodes, i, presets) {
    const LilvNode *preset = lilv_nodes_get(presets, i);
    lilv_world_load_resource(w, preset);
    LilvNode *l = lilv_world_get(w, preset, label, nullptr), *c = lilv_world_get(w, preset, comment, nullptr);
    out.push_back({lilv_node_as_uri(preset), l ? lilv_node_as_string(l) : "", c ? lilv_node_as_string(c) : ""});
    lilv_node_free(l);
    lilv_node_free(c);
  }
  lilv_nodes_free(presets);
  lilv_node_free(comment);
  lilv_node_free(label);
  lilv_node_free(preset_class);
  return out;
}

TEST(Lv2Presets, LilvListsTheBankWithLabelsAndDescriptions) {
  ASSERT_NE(lv2_test::world::get().plugin, nullptr);
  std::vector<listed_preset> listed = listed_presets();
  EXPECT_EQ((int)listed.size(), factory_preset_count);
  for (int i = 0; i < factory_preset_count; ++i) {
    const factory_preset &fp = factory_presets[i];
    auto it = std::find_if(listed.begin(), listed.end(), [&](const listed_preset &p) { return p.label == fp.name; });
    ASSERT_NE(it, listed.end()) << fp.name;
    EXPECT_EQ(it->comment, fp.description) << fp.name;
  }
}

TEST(Lv2Presets, Lv2infoListsEachPreset) {
  const std::string cmd = "LV2_PATH='" TANDOR_LV2_BUNDLE "/..' lv2info '" TANDOR_LV2_URI "' 2>&1";
  FILE *p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string text;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
  ASSERT_EQ(pclose(p), 0) << text;
  const size_t section = text.find("Presets:");
  ASSERT_NE(section, std::string::npos) << text;
  for (int i = 0; i < factory_preset_count; ++i)
    EXPECT_NE(text.find(std::string(" ") + factory_presets[i].name + "\n", section), std::string::npos)
        << factory_presets[i].name;
}

// lilv's port-value setter: the value into the instance's control port of
// that symbol; anything but a float (which hosts refuse) is counted.
struct port_setter {
  lv2_test::instance *inst;
  uint32_t atom_float;
  int set = 0, refused = 0;
  static void call(const char *symbol, void *user, const void *value, uint32_t size, uint32_t type) {
    port_setter *s = (port_setter *)user;
    const int row = param_find(symbol);
    if (row < 0 || !lv2_row_is_input(row) || type != s->atom_float || size != sizeof(float)) {
      ++s->refused;
      return;
    }
    s->inst->control[(size_t)lv2_row_port(row)] = *(const float *)value;
    ++s->set;
  }
};

int run(const std::string &cmd) {
  int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

class Lv2Preset : public testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() {
    char dir_template[] = "/tmp/tandor-lv2-presets-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    dir = dir_template;
    input = test_signal(44100, 1.5);
    ASSERT_TRUE(write_wav(dir + "/in.wav", input));
  }
  static void TearDownTestSuite() { run("rm -rf '" + dir + "'"); }
  static std::string dir;
  static audio input;
};
std::string Lv2Preset::dir;
audio Lv2Preset::input;

// What one application of a preset to a new instance gives: the output of
// the input followed by silence, the latency and the Engine state after it.
struct lv2_render {
  std::vector<float> l, r;
  long latency = 0;
  std::string state;
};

// The preset applied through lilv as hosts apply it (the state restored, then
// every port value set), or only its port values (a host without the state
// interface), then the input rendered at 44.1 kHz.
void render_lv2(const std::string &preset_uri, bool with_state, const audio &input, lv2_render *out) {
  lv2_test::instance inst(44100.0);
  ASSERT_NE(inst.inst, nullptr);
  LilvWorld *w = lv2_test::world::get().w;
  LilvNode *uri = lilv_new_uri(w, preset_uri.c_str());
  LilvState *state = lilv_state_new_from_world(w, &inst.urids.map, uri);
  lilv_node_free(uri);
  ASSERT_NE(state, nullptr);
  port_setter setter{&inst, inst.urids.id(LV2_ATOM__Float)};
  lilv_state_restore(state, with_state ? inst.inst : nullptr, port_setter::call, &setter, 0, nullptr);
  lilv_state_free(state);
  int inputs = 0;
  for (int row = 0; row < PARAM_COUNT; ++row) inputs += lv2_row_is_input(row);
  EXPECT_EQ(setter.set, inputs) << "every input port has a float value";
  EXPECT_EQ(setter.refused, 0);

  const long frames = input.frames(), tail = 4096;
  std::vector<float> l((size_t)(frames + tail), 0.0f), r((size_t)(frames + tail), 0.0f);
  for (long f = 0; f < frames; ++f) {
    l[(size_t)f] = input.at(f, 0);
    r[(size_t)f] = input.at(f, 1);
  }
  inst.run(l, r, &out->l, &out->r, 512);
  out->latency = inst.latency();
  ASSERT_GT(out->latency, 0);
  ASSERT_LE(out->latency, tail);
  out->state = inst.engine_state();
}

TEST_P(Lv2Preset, AppliedThroughLilvRendersAsTheVst3Preset) {
  const factory_preset &fp = factory_presets[GetParam()];
  const std::vector<listed_preset> listed = listed_presets();
  auto it = std::find_if(listed.begin(), listed.end(), [&](const listed_preset &p) { return p.label == fp.name; });
  ASSERT_NE(it, listed.end()) << fp.name;

  // The VST3 module with the preset file, as tandor-vst3-render loads it, and
  // the Engine state in the file.
  const std::string vst3_file = std::string(TANDOR_PRESET_DIR) + "/linux/" + fp.name + ".vstpreset";
  const std::string out_file = dir + "/" + std::to_string(GetParam()) + ".wav";
  const std::string cmd = "'" TANDOR_VST3_RENDER "' --preset '" + vst3_file + "' '" TANDOR_VST3_BUNDLE "' '" + dir +
                          "/in.wav' '" + out_file + "' > /dev/null";
  ASSERT_EQ(run(cmd), 0) << cmd;
  audio vst3;
  ASSERT_TRUE(read_wav(out_file, &vst3));
  ASSERT_EQ(vst3.frames(), input.frames());
  vst3_preset vp;
  ASSERT_EQ(preset_open(vst3_file, &vp), "");
  std::string vst3_state;
  std::vector<std::pair<std::string, std::string>> pairs;
  ASSERT_EQ(preset_engine_texts(vp.component_state, &vst3_state, &pairs), "");

  for (bool with_state : {true, false}) {
    SCOPED_TRACE(with_state ? "state and port values" : "port values only");
    lv2_render lv2;
    render_lv2(it->uri, with_state, input, &lv2);
    if (HasFatalFailure()) return;
    EXPECT_EQ(lv2.state, vst3_state);
    long differ = 0, first = -1;
    double energy = 0.0;
    for (long f = 0; f < input.frames(); ++f)
      for (int c = 0; c < 2; ++c) {
        float a = (c ? lv2.r : lv2.l)[(size_t)(f + lv2.latency)], b = vst3.at(f, c);
        if (a != b && first < 0) first = f;
        differ += a != b;
        energy += (double)a * a;
      }
    EXPECT_EQ(differ, 0) << "samples differing from the VST3 render, the first at frame " << first;
    EXPECT_GT(energy, 100.0) << "the signal comes through";
  }
}

INSTANTIATE_TEST_SUITE_P(Bank, Lv2Preset, testing::Range(0, factory_preset_count),
                         [](const testing::TestParamInfo<int> &info) {
                           std::string name;
                           for (const char *c = factory_presets[info.param].name; *c; ++c)
                             if ((*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9'))
                               name += *c;
                           return name;
                         });

}  // namespace
