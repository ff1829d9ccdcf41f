// The thread count of an alignment run: QOR_THREADS when it is a whole number from 1 up (at most
// MAX_ALIGNMENT_THREADS), otherwise the processors this process may run on.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "forward2/align_run.h"

namespace {

TEST(AlignmentThreads, TakenFromTheEnvironmentOrTheProcessors) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  const int processors = std::min(CPU_COUNT(&set), qor::MAX_ALIGNMENT_THREADS);
  struct Case {
    const char *value;  // null: unset
    int threads;
  };
  const Case cases[] = {{nullptr, processors}, {"1", 1},           {"7", 7},           {"256", 256},
                        {"100000", 256},       {"0", processors},  {"-2", processors}, {"", processors},
                        {"abc", processors},   {"3x", processors}, {" 3", processors}};
  for (const Case &c : cases) {
    if (c.value == nullptr)
      unsetenv("QOR_THREADS");
    else
      setenv("QOR_THREADS", c.value, 1);
    EXPECT_EQ(qor::alignment_threads(), c.threads) << "QOR_THREADS=" << (c.value ? c.value : "(unset)");
  }
  unsetenv("QOR_THREADS");
}

}  // namespace
