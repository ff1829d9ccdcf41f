// The thread count of an alignment run: QOR_THREADS when it is a whole number from 1 up (at most the
// processors available and MAX_ALIGNMENT_THREADS), otherwise the processors this process may run on;
// and the run's work cut into groups of sequences.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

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
  // A count above the processors available asks for those only.
  const Case cases[] = {{nullptr, processors},
                        {"1", 1},
                        {"2", std::min(2, processors)},
                        {"7", std::min(7, processors)},
                        {"256", processors},
                        {"100000", processors},
                        {"0", processors},
                        {"-2", processors},
                        {"", processors},
                        {"abc", processors},
                        {"3x", processors},
                        {" 3", processors}};
  for (const Case &c : cases) {
    if (c.value == nullptr)
      unsetenv("QOR_THREADS");
    else
      setenv("QOR_THREADS", c.value, 1);
    EXPECT_EQ(qor::alignment_threads(), c.threads) << "QOR_THREADS=" << (c.value ? c.value : "(unset)");
  }
  unsetenv("QOR_THREADS");
}

// Every sequence of the table (empty slots left out) in exactly one group, each group in table
// order, and no group too small to fill the lanes: such a group would run one sequence at a time.
// Every group but the last fills whole vectors of lanes: a group of 17 sequences ran a second
// vector of 16 lanes for its last sequence, a fifth more work on two threads than on one. Towards
// the end of a large table the groups shrink to one vector of lanes, so the threads end together.
TEST(AlignmentThreads, WorkGroupsCoverTheTableAndFillTheLanes) {
  std::mt19937 rng(20261213);
  for (int count : {1, 15, 16, 17, 40, 333, 2000}) {
    std::vector<qor::Sequence> seqs(static_cast<size_t>(count));
    std::vector<qor::Sequence *> items;
    std::uniform_int_distribution<int> length(0, 600);
    for (auto &s : seqs) {
      s.length = length(rng);
      items.push_back(&s);
      if (rng() % 10 == 0) items.push_back(nullptr);
    }
    qor::SequenceTable table{static_cast<int32_t>(items.size()), static_cast<int32_t>(items.size()),
                             items.data()};
    for (int threads : {1, 2, 3, 7}) {
      SCOPED_TRACE("count " + std::to_string(count) + ", threads " + std::to_string(threads));
      std::vector<int> seen(items.size(), 0);
      const std::vector<std::vector<int>> groups = qor::work_groups(&table, threads);
      for (size_t k = 0; k < groups.size(); k++) {
        const std::vector<int> &g = groups[k];
        EXPECT_TRUE(std::is_sorted(g.begin(), g.end()));
        if (count >= qor::GROUP_MIN) {
          EXPECT_GE(static_cast<int>(g.size()), qor::GROUP_MIN);
        }
        if (k + 1 < groups.size()) {
          EXPECT_EQ(g.size() % qor::GROUP_MIN, 0u) << "group " << k << " of " << groups.size();
        }
        for (int i : g) seen[static_cast<size_t>(i)]++;
      }
      for (size_t i = 0; i < items.size(); i++)
        EXPECT_EQ(seen[i], items[i] != nullptr ? 1 : 0) << "item " << i;
      if (count >= 333) {
        ASSERT_GE(groups.size(), 3u);
        EXPECT_EQ(groups[groups.size() - 2].size(), static_cast<size_t>(qor::GROUP_MIN));
        EXPECT_LT(groups.back().size(), static_cast<size_t>(2 * qor::GROUP_MIN));
      }
    }
  }
}

}  // namespace
