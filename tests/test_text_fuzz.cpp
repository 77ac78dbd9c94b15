// Random bytes and random key/value texts into set, get and state load.
// Run under the sanitizer build, any overrun or undefined behaviour fails.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine_test_util.h"

namespace {

// The length is uniform from 0 to max_len and every byte is drawn from 1 to 255. No zero byte can
// occur, so the whole string survives being passed on through c_str().
std::string random_bytes(std::mt19937 &rng, size_t max_len) {
  std::uniform_int_distribution<size_t> len(0, max_len);
  std::uniform_int_distribution<int> byte(1, 255);
  std::string s(len(rng), ' ');
  for (auto &c : s) c = (char)byte(rng);
  return s;
}

// Texts that look almost right: keys from the table, numbers, labels, separators.
std::string random_value(std::mt19937 &rng) {
  static const char *const pieces[] = {"0", "1", "0.5", "-", "+", ".", "e", "E9", "999999999999999999999",
                                       "-1e308", "nan", "inf", "on", "OFF", "brick", "ISOLATOR", " ", "\t",
                                       "=", ";", "_display", "0x1p3", "1e-400"};
  std::string s;
  // Joins 0 to 5 pieces, so an empty value comes out about one time in six.
  int n = std::uniform_int_distribution<int>(0, 5)(rng);
  for (int i = 0; i < n; ++i) s += pieces[std::uniform_int_distribution<size_t>(0, std::size(pieces) - 1)(rng)];
  return s;
}

std::string random_key(std::mt19937 &rng) {
  // One pick in ten is raw bytes. Picks 1 to 4 change a table key: they add "_display", swap in
  // "state" or "display_rev", or halve the key (for example, "in_gain" becomes "in_"). Picks 5 to
  // 9 keep the key as it is.
  int pick = std::uniform_int_distribution<int>(0, 9)(rng);
  if (pick == 0) return random_bytes(rng, 80);
  std::string key = engine_params[std::uniform_int_distribution<int>(0, PARAM_COUNT - 1)(rng)].key;
  if (pick == 1) key += "_display";
  if (pick == 2) key = "state";
  if (pick == 3) key = "display_rev";
  if (pick == 4) key.resize(key.size() / 2);
  return key;
}

std::string random_state(std::mt19937 &rng) {
  std::string s = std::uniform_int_distribution<int>(0, 1)(rng) ? "zvkdj:2;" : "zvkdj:1;";
  int pairs = std::uniform_int_distribution<int>(0, 60)(rng);
  for (int i = 0; i < pairs; ++i) {
    // Case 0 adds raw bytes. Case 1 adds a pair with no closing ';', so it runs into the next
    // piece. Cases 2 to 4, three draws in five, add a well-formed pair with an integer from -2^31
    // to 2^31-1.
    switch (std::uniform_int_distribution<int>(0, 4)(rng)) {
      case 0: s += random_bytes(rng, 20); break;
      case 1: s += random_key(rng) + "=" + random_value(rng); break;
      default: s += random_key(rng) + "=" + std::to_string((long long)rng() - (1ll << 31)) + ";"; break;
    }
  }
  return s;
}

// Every row must read finite. Settable rows must also stay within 0 to 1, or for lists within 0 to
// steps-1, whatever text got in.
void check_sane(engine_handle &h) {
  for (int i = 0; i < PARAM_COUNT; ++i) {
    double v = h.value(i);
    ASSERT_TRUE(std::isfinite(v)) << engine_params[i].key;
    if (param_settable(i)) {
      ASSERT_GE(v, 0.0) << engine_params[i].key;
      ASSERT_LE(v, engine_params[i].kind == PARAM_LIST ? param_list_steps(i) - 1.0 : 1.0) << engine_params[i].key;
    }
  }
}

TEST(text_fuzz, random_set_get_and_state) {
  // A fixed seed makes every failure reproducible.
  std::mt19937 rng(20261213);
  engine_handle h;
  std::vector<int16_t> in(256), out(256);
  for (auto &x : in) x = (int16_t)(rng() & 0xffff);
  for (int round = 0; round < 4000; ++round) {
    std::string key = random_key(rng);
    // The rounds cycle through four actions: set a near-valid value, set raw bytes, load a state,
    // and get into an odd-sized buffer.
    switch (round % 4) {
      case 0: h.set(key.c_str(), random_value(rng).c_str()); break;
      case 1: h.set(key.c_str(), random_bytes(rng, 300).c_str()); break;
      case 2: h.set("state", random_state(rng).c_str()); break;
      default: {
        int size = std::uniform_int_distribution<int>(-2, 700)(rng);
        // The buffer has at least 17 bytes filled with 0x55. A result n > 0 must fit below size
        // and be terminated at n, and no byte from size onward may change. For size ≤ 0 that means
        // the whole buffer.
        std::vector<char> buf((size_t)(size > 0 ? size : 1) + 16, '\x55');
        int n = h.ops->get(h.e, key.c_str(), buf.data(), size);
        ASSERT_GE(n, 0);
        if (n > 0) {
          ASSERT_LT(n, size);
          ASSERT_EQ(buf[(size_t)n], '\0');
        }
        for (size_t i = (size_t)(size > 0 ? size : 0); i < buf.size(); ++i) ASSERT_EQ(buf[i], '\x55') << key;
        break;
      }
    }
    // Audio runs every 50 rounds, so the mangled settings also reach the stages.
    if (round % 50 == 0) h.ops->process(h.e, in.data(), out.data(), 128);
    check_sane(h);
  }
  // Very long texts are handled in linear time and change nothing harmful.
  std::string huge(1 << 20, ';');
  h.set("state", ("zvkdj:2;" + huge).c_str());
  std::string no_eq = "zvkdj:2;" + std::string(1 << 20, 'a');
  h.set("state", no_eq.c_str());
  // A million '7's parse as a huge number, which clamps to 1.
  h.set("in_gain", std::string(1 << 20, '7').c_str());
  EXPECT_EQ(h.value(P_IN_GAIN), 1.0);
  check_sane(h);
}

}  // namespace
