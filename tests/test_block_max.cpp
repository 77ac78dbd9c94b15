// Block maximum of the meters: vector path against its scalar reference.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "dsp/block_max.h"
#include "wide_path_param.h"

namespace {

// The vector block maximum against its scalar reference: every length up to
// 40 and every start offset, with NaN, infinities, signed zeros and denormals
// placed anywhere.
class block_max_vector : public wide_path_param {};

TEST_P(block_max_vector, block_abs_max_vector_equals_scalar) {
  const float specials[] = {NAN, -NAN, INFINITY, -INFINITY, -0.0f, 0.0f, 1e-40f, -1e-40f, 3.0f, -7.5f};
  std::vector<float> x(64);
  uint32_t seed = 7;
  for (int round = 0; round < 200; ++round) {
    for (float &v : x) {
      seed = seed * 1664525u + 1013904223u;
      v = ((float)(seed >> 8) / 8388608.0f - 1.0f) * 2.0f;
      if ((seed & 15) == 0) v = specials[(seed >> 4) % 10];
    }
    for (int start = 0; start < 4; ++start) {
      for (int n = 0; n <= 40; ++n) {
        float a = block_abs_max(&x[(size_t)start], n), b = block_abs_max_scalar(&x[(size_t)start], n);
        uint32_t ba, bb;
        std::memcpy(&ba, &a, 4);
        std::memcpy(&bb, &b, 4);
        ASSERT_EQ(ba, bb) << "round " << round << " start " << start << " n " << n;
      }
    }
  }
  const float only_nan[9] = {NAN, NAN, NAN, NAN, NAN, NAN, NAN, NAN, NAN};
  EXPECT_EQ(block_abs_max(only_nan, 9), 0.0f);
}
TANDOR_WIDE_PATH_SUITE(block_max, block_max_vector);

}  // namespace
