// Block maximum of the meters: NaN samples are ignored on both paths (the
// vector path against its scalar twin is in test_vector_twins.cpp).
#include <gtest/gtest.h>

#include <cmath>

#include "dsp/block_max.h"

TEST(block_max, nan_samples_are_ignored) {
  const float only_nan[9] = {NAN, NAN, NAN, NAN, NAN, NAN, NAN, NAN, NAN};
  EXPECT_EQ(block_abs_max(only_nan, 9), 0.0f);
  EXPECT_EQ(block_abs_max_scalar(only_nan, 9), 0.0f);
  float mixed[20];
  for (int i = 0; i < 20; ++i) mixed[i] = i % 3 ? NAN : -0.01f * (float)i;
  EXPECT_EQ(block_abs_max(mixed, 20), 0.01f * 18.0f);
  EXPECT_EQ(block_abs_max_scalar(mixed, 20), 0.01f * 18.0f);
}
