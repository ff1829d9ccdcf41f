// Ordered chunks on threads: every chunk worked once and finished in order on the calling thread,
// the bound on chunks waiting to be finished, an early stop, and a fatal error inside a chunk.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "util/util.h"

namespace {

TEST(OrderedParallel, EveryChunkWorkedOnceAndFinishedInOrder) {
  const std::thread::id caller = std::this_thread::get_id();
  for (int threads : {1, 2, 3, 8}) {
    for (int count : {0, 1, 5, 100}) {
      for (int ahead : {1, 4}) {
        SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(count) + " chunks, ahead " +
                     std::to_string(ahead));
        std::vector<std::atomic<int>> worked(static_cast<size_t>(count));
        std::atomic<int> waiting{0}, most_waiting{0};
        std::vector<int> finished;
        bool finished_off_caller = false, finished_before_worked = false;
        int returned = qor::ordered_parallel(
            count, threads, ahead,
            [&](int c) {
              worked[static_cast<size_t>(c)]++;
              int now = ++waiting;
              int seen = most_waiting.load();
              while (now > seen && !most_waiting.compare_exchange_weak(seen, now)) {
              }
            },
            [&](int c) {
              if (std::this_thread::get_id() != caller) finished_off_caller = true;
              if (worked[static_cast<size_t>(c)] != 1) finished_before_worked = true;
              waiting--;
              finished.push_back(c);
              return true;
            });
        EXPECT_EQ(returned, count);
        std::vector<int> order(static_cast<size_t>(count));
        for (int c = 0; c < count; c++) order[static_cast<size_t>(c)] = c;
        EXPECT_EQ(finished, order);
        for (int c = 0; c < count; c++) EXPECT_EQ(worked[static_cast<size_t>(c)], 1) << "chunk " << c;
        EXPECT_FALSE(finished_off_caller);
        EXPECT_FALSE(finished_before_worked);
        EXPECT_LE(most_waiting.load(), std::max(ahead, threads));
      }
    }
  }
}

TEST(OrderedParallel, FinishReturningFalseStopsAfterIt) {
  for (int threads : {1, 4}) {
    std::vector<int> finished;
    int returned = qor::ordered_parallel(
        50, threads, 8, [](int) {},
        [&](int c) {
          finished.push_back(c);
          return c != 17;
        });
    EXPECT_EQ(returned, 18) << threads << " threads";
    EXPECT_EQ(finished.size(), 18u);
    EXPECT_EQ(finished.back(), 17);
  }
}

// A fatal error inside chunk 30 on a worker: the chunks before it are finished, then the error is
// written once by the calling thread and the process ends with status 1.
TEST(OrderedParallel, FatalErrorInAChunkEndsTheRunAfterTheChunksBeforeIt) {
  for (int threads : {1, 3}) {
    EXPECT_EXIT(
        {
          qor::ordered_parallel(
              60, threads, 6,
              [](int c) {
                if (c == 30) qor::error("chunk %d failed", c);
              },
              [](int c) {
                if (c >= 28) fprintf(stderr, "finished %d\n", c);
                return true;
              });
        },
        testing::ExitedWithCode(1), "^finished 28\nfinished 29\nError: chunk 30 failed\n$")
        << threads << " threads";
  }
}

}  // namespace
