// Work on several threads: the thread count of a run, and chunks of work done on the threads and
// finished one by one on the calling thread in their order.
//
// Sections: thread count | ordered chunks
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "util/util.h"

namespace qor {

// ---- Thread count -----------------------------------------------------------------------------

// The processors this process may run on: its CPU affinity, else those on line; at least 1.
static int available_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  int n = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
  if (n < 1) n = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
  return n < 1 ? 1 : n;
}

// More threads than processors would only hold more engines (each with its own DP memory) without
// aligning any faster, so QOR_THREADS asks for at most the available processors.
static std::atomic<int> chosen_threads{0};

void set_worker_threads(int threads) {
  chosen_threads.store(threads > 0 ? std::min(threads, MAX_WORKER_THREADS) : 0);
}

int worker_threads() {
  int n = available_processors();
  if (int chosen = chosen_threads.load(); chosen > 0) return chosen < n ? chosen : n;
  const char *v = getenv("QOR_THREADS");
  if (v != nullptr && v[0] >= '0' && v[0] <= '9') {
    char *end = nullptr;
    long asked = strtol(v, &end, 10);
    if (*end == '\0' && asked >= 1 && asked < n) n = static_cast<int>(asked);
  }
  return n < MAX_WORKER_THREADS ? n : MAX_WORKER_THREADS;
}

// ---- Ordered chunks ---------------------------------------------------------------------------

namespace {

// A fatal error inside a chunk's work, carried out of it.
struct ChunkFatal {
  std::string message;
};

[[noreturn]] void hand_over_chunk(const char *message) {
  throw ChunkFatal{message};
}

// The state of one ordered run, guarded by lock.
struct OrderedRun {
  int count = 0;
  int ahead = 1;
  const std::function<void(int)> *work = nullptr;
  std::mutex lock;
  std::condition_variable changed;
  std::vector<char> done;  // per chunk: its work is done
  int next = 0;            // the next chunk to work
  int finished = 0;        // chunks finished
  int stop_at = INT_MAX;   // no chunk from here on is worked or finished
  std::string failure;     // the message of the failed chunk stop_at, if one failed
  bool failed = false;
};

// Claims the next chunk to work, or -1 when there is none to be had now (all claimed, a stop, or
// `ahead` chunks waiting to be finished). Called with the lock held.
int claim(OrderedRun &run) {
  if (run.next >= run.count || run.next >= run.stop_at || run.next >= run.finished + run.ahead) return -1;
  return run.next++;
}

// Works chunk c outside the lock, then marks it done (or records its failure).
void work_chunk(OrderedRun &run, int c, std::unique_lock<std::mutex> &hold) {
  hold.unlock();
  bool ok = true;
  std::string message;
  void (*saved)(const char *) = error_handover;
  error_handover = hand_over_chunk;
  try {
    (*run.work)(c);
  } catch (const ChunkFatal &f) {
    ok = false;
    message = f.message;
  }
  error_handover = saved;
  hold.lock();
  if (ok) {
    run.done[static_cast<size_t>(c)] = 1;
  } else if (c < run.stop_at) {
    run.stop_at = c;
    run.failure = message;
    run.failed = true;
  }
  run.changed.notify_all();
}

void ordered_worker(OrderedRun &run) {
  std::unique_lock<std::mutex> hold(run.lock);
  for (;;) {
    if (run.next >= run.count || run.next >= run.stop_at) break;
    int c = claim(run);
    if (c < 0) {
      run.changed.wait(hold);
      continue;
    }
    work_chunk(run, c, hold);
  }
}

}  // namespace

int ordered_parallel(int count, int threads, int ahead, const std::function<void(int)> &work,
                     const std::function<bool(int)> &finish) {
  if (count <= 0) return 0;
  if (threads > count) threads = count;
  if (threads <= 1) {
    for (int c = 0; c < count; c++) {
      work(c);
      if (!finish(c)) return c + 1;
    }
    return count;
  }
  OrderedRun run;
  run.count = count;
  run.ahead = ahead < threads ? threads : ahead;
  run.work = &work;
  run.done.assign(static_cast<size_t>(count), 0);
  std::vector<std::thread> others;
  sigset_t mask;
  hold_ending_signals(&mask);  // the workers leave the ending signals to this thread
  for (int t = 1; t < threads; t++) {
    try {
      others.emplace_back(ordered_worker, std::ref(run));
    } catch (const std::system_error &) {
      break;  // no more threads to be had: the ones running do the work
    }
  }
  release_ending_signals(&mask);
  // The calling thread finishes the chunks in order and works whatever it can claim meanwhile.
  {
    std::unique_lock<std::mutex> hold(run.lock);
    while (run.finished < count && run.finished < run.stop_at) {
      if (run.done[static_cast<size_t>(run.finished)]) {
        int c = run.finished;
        hold.unlock();
        bool go_on = finish(c);
        hold.lock();
        run.finished++;
        if (!go_on && run.finished < run.stop_at) run.stop_at = run.finished;
        run.changed.notify_all();
        continue;
      }
      int c = claim(run);
      if (c >= 0)
        work_chunk(run, c, hold);
      else
        run.changed.wait(hold);
    }
    run.changed.notify_all();  // the workers waiting for room see that nothing is left
  }
  for (std::thread &t : others) t.join();
  if (run.failed && run.stop_at == run.finished) error("%s", run.failure.c_str());
  return run.finished;
}

}  // namespace qor
