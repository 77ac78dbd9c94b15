// Shared pieces of the VST3 host tests: the loaded module, signal helpers and
// a driver that streams a signal through an instance in host blocks.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "platform/vst3/vst3_host.h"
#include "tests/host_blocks.h"

namespace vst3_test {

using namespace vst3_host;

enum : uint32_t {
  ID_BYPASS = 0x7FFF0001,
  ID_PROGRAM = 0x7FFF0000,
  ID_MIDI = 0x40000000,
};
enum { ROW_IN_GAIN = 0, ROW_PH_INV = 2, ROW_WIDTH = 4, ROW_EQ_MODE = 10, ROW_EQ_ON = 14, ROW_LP_CURVE = 17,
       ROW_MX_OUT = 30, ROW_M_IN_L = 31, ROW_DIAG_RST = 58, ROW_SIG_RST = 63, ROW_MX_ON = 85 };

inline module &the_module() {
  static module m(TANDOR_VST3_MODULE);
  return m;
}

inline uint32_t proxy_id(int channel, int number) { return ID_MIDI + (uint32_t)(channel * 130 + number); }

struct stereo {
  std::vector<float> l, r;
  explicit stereo(size_t n = 0) : l(n), r(n) {}
  size_t size() const { return l.size(); }
};

// Two sines of different frequencies on left and right at amplitude amp.
inline stereo sines(size_t n, double rate, double f_l, double f_r, double amp = 0.5) {
  stereo s(n);
  for (size_t i = 0; i < n; ++i) {
    s.l[i] = (float)(amp * std::sin(2 * M_PI * f_l * (double)i / rate));
    s.r[i] = (float)(amp * std::sin(2 * M_PI * f_r * (double)i / rate + 0.3));
  }
  return s;
}

// Streams `in` through the instance in the given block sizes. in_place hands
// the output buffers as input too. `before` may add parameter changes to the
// block of call index i before it runs.
inline stereo stream_through(instance &inst, const stereo &in, const std::vector<int> &blocks, bool in_place = false,
                             const std::function<void(int, block &)> &before = nullptr) {
  stereo out(in.size());
  size_t pos = 0;
  int call = 0;
  for (int n : blocks) {
    block b;
    if (before) before(call, b);
    float *ol = out.l.data() + pos, *orr = out.r.data() + pos;
    vst3_result res;
    if (in_place) {
      std::memcpy(ol, in.l.data() + pos, (size_t)n * sizeof(float));
      std::memcpy(orr, in.r.data() + pos, (size_t)n * sizeof(float));
      res = b.run(inst, ol, orr, ol, orr, n);
    } else {
      res = b.run(inst, (float *)in.l.data() + pos, (float *)in.r.data() + pos, ol, orr, n);
    }
    EXPECT_EQ(res, VST3_RESULT_OK);
    pos += (size_t)n;
    ++call;
  }
  return out;
}

// Switches off the stages that colour a signal at their defaults, so the chain
// passes audio apart from 16-bit rounding.
inline void make_transparent(instance &inst, double rate) {
  block b;
  b.in_changes.add(ROW_EQ_ON, 0.0);
  b.in_changes.add(ROW_MX_ON, 0.0);
  b.run(inst, nullptr, nullptr, nullptr, nullptr, 0);
  // Let the 6 ms fades finish.
  stereo silence(std::max<size_t>(4096, (size_t)(rate * 0.02)));
  stream_through(inst, silence, fixed_blocks(silence.size(), 512));
}

// Largest |a[i] - b[i - lag]| over i in [from, to).
inline double max_error(const std::vector<float> &a, const std::vector<float> &b, int lag, size_t from, size_t to) {
  double worst = 0;
  for (size_t i = from; i < to; ++i) {
    double ref = (long)i - lag >= 0 && (size_t)((long)i - lag) < b.size() ? b[i - (size_t)lag] : 0.0;
    worst = std::max(worst, std::fabs(a[i] - ref));
  }
  return worst;
}

}  // namespace vst3_test
