// The LV2 bundle in lv2file (an offline host on lilv): its output at 44.1
// and 48 kHz equals, bit for bit after the reported latency, what the VST3
// module renders through tandor-vst3-render with the same settings (both run
// the same Engine through the same conversion chain), its port values in
// the ports' units.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_controls.h"
#include "lv2/lv2_ports.h"
#include "tests/sound_files.h"

namespace {

int run(const std::string &cmd) {
  int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// tandor-vst3-render's settings ("--set key=value", normalised values).
const char *const SETTINGS[] = {
    "",
    "--set in_gain=0.9 --set ph_inv=1 --set width=0.3 --set bm_on=1 --set lp_curve=5 --set lp_cut=0.6 --set cp_on=1",
};

// The same settings as lv2file's port values ("-p key:value", in the ports'
// units, printed to read back as the same float).
std::string lv2file_options(const char *vst3) {
  std::string out;
  for (const char *p = std::strstr(vst3, "--set "); p; p = std::strstr(p + 1, "--set ")) {
    const char *key = p + 6, *eq = std::strchr(key, '=');
    const char *end = std::strchr(eq, ' ');
    std::string k(key, eq), v(eq + 1, end ? end : eq + std::strlen(eq));
    const int row = param_find(k.c_str());
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", (double)lv2_port_from_normalised(row, param_text_to_value(row, v.c_str(), false)));
    out += " -p " + k + ":" + text;
  }
  return out;
}

class Lv2File : public testing::TestWithParam<int> {};

TEST_P(Lv2File, RendersAsTheVst3ModuleDoes) {
  const int rate = GetParam();
  char dir_template[] = "/tmp/tandor-lv2file-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  ASSERT_TRUE(write_wav(dir + "/in.wav", test_signal(rate, 1.5)));
  const std::string bundle_parent = std::string(TANDOR_LV2_BUNDLE) + "/..";
  for (const char *vst3_set : SETTINGS) {
    const std::string lv2_set = lv2file_options(vst3_set);
    SCOPED_TRACE(lv2_set);
    std::string lv2_cmd = "LV2_PATH='" + bundle_parent + "' lv2file --ignore-clipping -i '" + dir + "/in.wav' -o '" +
                          dir + "/lv2.wav' -c 1:in_left -c 2:in_right " + lv2_set + " '" TANDOR_LV2_URI "' > '" + dir +
                          "/lv2file.log' 2>&1";
    ASSERT_EQ(run(lv2_cmd), 0) << lv2_cmd;
    std::string vst3_cmd = "'" TANDOR_VST3_RENDER "' " + std::string(vst3_set) + " '" TANDOR_VST3_BUNDLE "' '" + dir +
                           "/in.wav' '" + dir + "/vst3.wav' > /dev/null";
    ASSERT_EQ(run(vst3_cmd), 0) << vst3_cmd;
    audio lv2, vst3;
    ASSERT_TRUE(read_wav(dir + "/lv2.wav", &lv2));
    ASSERT_TRUE(read_wav(dir + "/vst3.wav", &vst3));
    ASSERT_EQ(lv2.channels, 2);
    ASSERT_EQ(lv2.rate, rate);
    const long latency = rate == 44100 ? 128 : 227;
    // lv2file keeps the latency; the VST3 render removes it.
    const long n = lv2.frames() - latency;
    ASSERT_GT(n, rate);
    double energy = 0;
    long differ = 0;
    for (long f = 0; f < n; ++f)
      for (int c = 0; c < 2; ++c) {
        float a = lv2.data[(size_t)(f + latency) * 2 + c], b = vst3.data[(size_t)f * 2 + c];
        differ += a != b;
        energy += (double)a * a;
      }
    EXPECT_EQ(differ, 0) << "samples differing from the VST3 render";
    EXPECT_GT(energy, 100.0) << "the signal comes through";
    for (long f = 0; f < latency; ++f) ASSERT_EQ(lv2.data[(size_t)f * 2], 0.0f) << "silent before the latency";
  }
  run("rm -rf '" + dir + "'");
}

INSTANTIATE_TEST_SUITE_P(Rates, Lv2File, testing::Values(44100, 48000));

}  // namespace
