// Parameter for tests of vector paths: false runs the narrow paths, true the
// wide ones (skipped where the processor has none). The choice made at load
// is restored afterwards.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "dsp/wide_path.h"

class wide_path_param : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam() && !wide_path_available()) GTEST_SKIP() << "no wide vectors on this processor";
    wide_path_select(GetParam());
  }
  void TearDown() override { wide_path_select(true); }
};

inline std::string wide_path_name(const ::testing::TestParamInfo<bool> &p) { return p.param ? "wide" : "narrow"; }

#define TANDOR_WIDE_PATH_SUITE(prefix, fixture) \
  INSTANTIATE_TEST_SUITE_P(prefix, fixture, ::testing::Values(false, true), wide_path_name)
