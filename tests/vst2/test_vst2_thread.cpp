// The "vst-rev" control thread: reports moved rows only after a display
// revision change, runs at normal priority, and ends before effClose returns.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "tests/vst2/vst2_test_host.h"

using namespace vst2_test;

namespace {

std::map<int, float> thread_reports(vst2_effect *e, int *count = nullptr, bool *all_normal_policy = nullptr) {
  std::map<int, float> rows;
  int n = 0;
  bool normal = true;
  for (const host_call &c : host_calls()) {
    if (!c.from_control_thread || c.effect != e || c.opcode != VST2_HOST_AUTOMATE) continue;
    rows[c.index] = c.opt;
    normal = normal && c.sched_policy == SCHED_OTHER;
    ++n;
  }
  if (count) *count = n;
  if (all_normal_policy) *all_normal_policy = normal;
  return rows;
}

bool wait_for_reports(vst2_effect *e, size_t rows, int ms) {
  for (int t = 0; t < ms; t += 10) {
    if (thread_reports(e).size() >= rows) return true;
    usleep(10 * 1000);
  }
  return false;
}

int threads_named_vst_rev() {
  std::vector<std::string> names = thread_names();
  return (int)std::count(names.begin(), names.end(), std::string("vst-rev"));
}

TEST(vst2_thread, reports_only_after_revision_change_and_close_joins) {
  const module &m = probe_module();
  m.reset();
  clear_host_calls();
  // Created from a real-time thread when permitted: the control thread must
  // still run at normal time-sharing priority.
  sched_param fifo = {};
  fifo.sched_priority = 1;
  bool creator_rt = pthread_setschedparam(pthread_self(), SCHED_FIFO, &fifo) == 0;
  vst2_effect *e = create(m);
  if (creator_rt) {
    sched_param normal = {};
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal);
  }
  ASSERT_NE(e, nullptr);

  // The first revision seen reports every reportable row once.
  ASSERT_TRUE(wait_for_reports(e, 84, 3000));
  EXPECT_EQ(threads_named_vst_rev(), 1);
  usleep(250 * 1000);
  int count = 0;
  bool normal_policy = false;
  std::map<int, float> first = thread_reports(e, &count, &normal_policy);
  EXPECT_EQ(count, 84);
  EXPECT_EQ(first.count(58) + first.count(63), 0u);
  EXPECT_FLOAT_EQ(first[0], 0.7f);
  EXPECT_EQ(first[10], 1.0f);
  EXPECT_TRUE(normal_policy) << "creator real-time: " << creator_rt;

  // A change without a revision change is not reported.
  clear_host_calls();
  e->set_parameter(e, 4, 0.3f);
  e->set_parameter(e, 6, 0.40005f);  // moves by 5e-5
  usleep(350 * 1000);
  EXPECT_TRUE(thread_reports(e).empty());

  // A list change moves the revision: the rows that moved are reported once.
  e->set_parameter(e, 10, 0.0f);
  ASSERT_TRUE(wait_for_reports(e, 2, 3000));
  usleep(250 * 1000);
  std::map<int, float> second = thread_reports(e, &count);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(second, (std::map<int, float>{{4, 0.3f}, {10, 0.0f}}));

  // effClose returns after the thread has ended.
  EXPECT_EQ(dispatch(e, VST2_EFF_CLOSE), 1);
  // The joined thread's task entry goes once the kernel has reaped it, which
  // can trail the join by a moment on a loaded machine or under an emulator.
  for (int t = 0; t < 100 && threads_named_vst_rev() != 0; ++t) usleep(10 * 1000);
  EXPECT_EQ(threads_named_vst_rev(), 0);
  clear_host_calls();
  usleep(250 * 1000);
  EXPECT_TRUE(host_calls().empty());
}

}  // namespace
