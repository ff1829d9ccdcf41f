// The thread count of a run; ordered chunks on threads: every chunk worked once and finished in
// order on the calling thread, the bound on chunks waiting to be finished, an early stop, a fatal
// error inside a chunk, and the ending signals left to the calling thread.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "util/util.h"

namespace {

// QOR_THREADS=1000 on two processors used to start 1000 threads, each with an engine of its own
// (1.2 GB for a 32 MB job). Run in a child whose affinity allows one processor: the count is that
// of the processors it may use, whatever QOR_THREADS asks beyond it.
TEST(WorkerThreads, NeverMoreThanTheProcessorsAvailable) {
  struct Case {
    const char *threads;  // null: unset
    int expected;
  };
  for (const Case &c : {Case{nullptr, 1}, Case{"1", 1}, Case{"2", 1}, Case{"1000", 1}, Case{"x", 1}}) {
    SCOPED_TRACE(c.threads != nullptr ? c.threads : "unset");
    EXPECT_EXIT(
        {
          cpu_set_t one;
          CPU_ZERO(&one);
          CPU_SET(sched_getcpu() >= 0 ? sched_getcpu() : 0, &one);
          if (sched_setaffinity(0, sizeof one, &one) != 0) _exit(100);
          if (c.threads != nullptr)
            setenv("QOR_THREADS", c.threads, 1);
          else
            unsetenv("QOR_THREADS");
          _exit(qor::worker_threads());
        },
        testing::ExitedWithCode(c.expected), "");
  }
  // With the processors this test may use: QOR_THREADS below their count is taken as it is.
  cpu_set_t mine;
  CPU_ZERO(&mine);
  ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
  const int available = std::min(CPU_COUNT(&mine), qor::MAX_WORKER_THREADS);
  EXPECT_EXIT(
      {
        setenv("QOR_THREADS", "1000", 1);
        _exit(qor::worker_threads() == available ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        setenv("QOR_THREADS", "1", 1);
        _exit(qor::worker_threads());
      },
      testing::ExitedWithCode(1), "");
}

// The workers hold the ending signals back, so that their handler runs on the calling thread.
TEST(OrderedParallel, WorkersHoldTheEndingSignalsBack) {
  std::atomic<int> held{0}, worked{0};
  const std::thread::id caller = std::this_thread::get_id();
  qor::ordered_parallel(
      64, 4, 8,
      [&](int) {
        if (std::this_thread::get_id() == caller) {  // leaves the chunks to the workers a while
          auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
          while (worked.load() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
          return;
        }
        sigset_t now;
        pthread_sigmask(SIG_BLOCK, nullptr, &now);
        worked++;
        if (sigismember(&now, SIGINT) == 1 && sigismember(&now, SIGTERM) == 1 &&
            sigismember(&now, SIGHUP) == 1 && sigismember(&now, SIGQUIT) == 1 &&
            sigismember(&now, SIGPIPE) == 1)
          held++;
      },
      [](int) { return true; });
  EXPECT_GT(worked.load(), 0);
  EXPECT_EQ(held.load(), worked.load());
  sigset_t now;
  pthread_sigmask(SIG_BLOCK, nullptr, &now);
  EXPECT_EQ(sigismember(&now, SIGTERM), 0);  // the calling thread's mask is given back
}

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
