// State: a round trip keeps every param; cut, foreign, newer and damaged
// data are refused and change nothing; a load is told to the host.
#include "tests/clap_host/clap_test_host.h"

using namespace clap_test;

namespace {

void set_non_defaults(instance &inst) {
  event_list in;
  in.param(0, P_CP_ON, 1.0);
  in.param(0, P_LP_CURVE, 5.0);
  in.param(0, P_LP_CUT, 0.6);
  in.param(0, P_IN_GAIN, 0.42);
  in.param(0, P_EQ_MODE, 0.0);
  in.param(0, BYPASS_ID, 1.0);
  inst.flush(in);
}

std::vector<double> all_values(instance &inst) {
  std::vector<double> v;
  uint32_t n = inst.params->count(inst.p);
  for (uint32_t i = 0; i < n; ++i) {
    clap_param_info info;
    inst.params->get_info(inst.p, i, &info);
    v.push_back(inst.value(info.id));
  }
  return v;
}

TEST(ClapState, RoundTrip) {
  instance a;
  set_non_defaults(a);
  std::vector<uint8_t> saved = a.save();
  ASSERT_GT(saved.size(), 28u);
  instance b;
  std::vector<double> before = all_values(b);
  ASSERT_TRUE(b.load(saved, 1));  // one byte per read
  EXPECT_EQ(all_values(b), all_values(a));
  EXPECT_NE(all_values(b), before);
  EXPECT_EQ(b.save(), saved);
  // The host is asked for a main-thread call, in which the plug-in asks for a
  // rescan of the values; the next process sends the loaded values.
  EXPECT_GE(b.h.callbacks.load(), 1);
  b.p->on_main_thread(b.p);
  EXPECT_EQ(b.h.rescan_values.load(), 1);
  ASSERT_TRUE(b.activate(44100));
  event_list out;
  stereo in(256);
  b.render(in, {256}, nullptr, &out);
  EXPECT_EQ(out.values_of(P_LP_CURVE), std::vector<double>{5.0});
  EXPECT_EQ(out.values_of(P_CP_ON), std::vector<double>{1.0});
  for (const std::string &v : b.h.violations) ADD_FAILURE() << v;
}

TEST(ClapState, RefusedDataChangesNothing) {
  instance donor;
  set_non_defaults(donor);
  std::vector<uint8_t> good = donor.save();
  instance target;
  std::vector<uint8_t> original = target.save();

  std::vector<std::vector<uint8_t>> bad;
  for (size_t n = 0; n < good.size(); ++n) bad.emplace_back(good.begin(), good.begin() + (long)n);  // cut
  std::vector<uint8_t> newer = good;
  newer[16] = 2;  // version
  bad.push_back(newer);
  std::vector<uint8_t> foreign = good;
  foreign[0] = 'X';
  bad.push_back(foreign);
  std::vector<uint8_t> longer = good;
  longer.push_back('x');
  bad.push_back(longer);
  std::vector<uint8_t> engine_text = good;
  engine_text[28] = 'Z';  // the Engine's state prefix
  bad.push_back(engine_text);
  const char vst3_like[] = "zvk-vst3 state\nzvkdj:2;width=0;";
  bad.emplace_back(vst3_like, vst3_like + sizeof vst3_like - 1);
  std::vector<uint8_t> huge = good;
  huge[24] = huge[25] = huge[26] = huge[27] = 0xFF;  // length
  bad.push_back(huge);

  for (size_t i = 0; i < bad.size(); ++i) {
    ASSERT_FALSE(target.load(bad[i])) << "case " << i << ", " << bad[i].size() << " bytes";
    ASSERT_EQ(target.save(), original) << "case " << i;
  }
  EXPECT_EQ(target.h.callbacks.load(), 0);
}

// A stream that fails part-way is a refused load.
TEST(ClapState, FailingStreamIsRefused) {
  instance donor;
  set_non_defaults(donor);
  std::vector<uint8_t> good = donor.save();
  instance target;
  std::vector<uint8_t> original = target.save();
  struct failing {
    static int64_t CLAP_CALL read(const clap_istream *s, void *b, uint64_t n) {
      in_stream *t = (in_stream *)s->ctx;
      if (t->pos >= 30) return -1;
      return in_stream::read(s, b, n);
    }
  };
  in_stream i(good);
  i.s.read = failing::read;
  EXPECT_FALSE(target.state->load(target.p, &i.s));
  EXPECT_EQ(target.save(), original);
}

}  // namespace
