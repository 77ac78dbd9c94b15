// Pinned output of the rate converter: the fixed corpus through each
// direction the VST3 module uses at 48 and 96 kHz, pushed and pulled in
// uneven chunks, hashed over the float output bits.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "tests/golden_corpus.h"
#include "dsp/resampler.h"

namespace {

// Feeds the corpus for rate from through a converter to rate to in uneven pushes. After each push
// it drains the converter with randomly sized pulls, hashing the float bits of both channels, and
// returns the hash.
uint64_t convert(double from, double to) {
  std::unique_ptr<zvk_resampler> r(new zvk_resampler);
  EXPECT_TRUE(resampler_init(r.get(), from, to));
  std::vector<float> in = golden::corpus(from);
  size_t frames = in.size() / 2;
  std::vector<float> l(frames), rr(frames), out_l(4096), out_r(4096);
  for (size_t i = 0; i < frames; ++i) {
    l[i] = in[2 * i];
    rr[i] = in[2 * i + 1];
  }
  // Seed 17 and the 700-frame limit fix the push sizes, so the hash is repeatable.
  std::vector<int> chunks = golden::block_sizes(frames, 700, 17);
  golden::lcg rng{5};
  golden::fnv1a h;
  size_t pos = 0;
  for (int n : chunks) {
    // Each push must take the whole chunk; otherwise pos would skip input frames.
    int taken = resampler_push(r.get(), &l[pos], &rr[pos], n);
    EXPECT_EQ(taken, n);
    pos += (size_t)n;
    for (;;) {
      // The fixed-seed generator makes the pull sizes repeatable, and the leading 1 keeps every
      // request at least one frame.
      int max = 1 + (int)((rng.next() + 1.0) * 0.5 * 1000);
      int got = resampler_pull(r.get(), out_l.data(), out_r.data(), max);
      for (int i = 0; i < got; ++i) {
        h.f32(out_l[(size_t)i]);
        h.f32(out_r[(size_t)i]);
      }
      // A pull that returns fewer frames than asked means the converter holds no more output for
      // now, so the next chunk is pushed.
      if (got < max) break;
    }
  }
  resampler_free(r.get());
  return h.h;
}

TEST(GoldenOutput, ConverterDirections) {
  const struct {
    double from, to;
    uint64_t expected;
  } cases[] = {
      {48000, ENGINE_RATE, 0x3c4277f5d26c8899ull},
      {ENGINE_RATE, 48000, 0x2d4e6cc6bf7ebc1full},
      {96000, ENGINE_RATE, 0xb265a51e89316c96ull},
      {ENGINE_RATE, 96000, 0x1bef1d1ffb06e8c2ull},
  };
  // Each direction has its own pinned hash, and a failure names the direction.
  for (const auto &c : cases)
    EXPECT_EQ(golden::hex(convert(c.from, c.to)), golden::hex(c.expected)) << c.from << " -> " << c.to;
}

}  // namespace
