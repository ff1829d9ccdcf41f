// Alignment runs on several threads: how many threads, the work cut into groups of sequences of
// like length, one DP engine per thread sharing the run's model tables, the messages of every
// sequence collected and written in table order, and a fatal error in any thread reported once,
// after every thread has stopped, exactly where a single thread would have reported it.
//
// Every sequence gets the result and the messages it gets on one thread: its alignment depends on
// itself and on the engine's set-up only (the same in every thread), and the messages are written
// by the calling thread once all threads are done, sequence by sequence in table order. A sequence
// whose work ends in a fatal error stops the run: the sequences before it in the table are still
// aligned (their messages come first, as on one thread), those after it are dropped, then its own
// messages and the error are written and the run ends through error() on the calling thread.
//
// Sections: thread count | the work | workers | runs
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "forward2/align_run.h"
#include "forward2/forward2.h"
#include "forward2/lanes_run.h"
#include "forward2/sumlog_poly.h"
#include "util/util.h"

namespace qor {

// ---- Thread count -----------------------------------------------------------------------------

int alignment_threads() {
  return worker_threads();
}

// ---- The work ---------------------------------------------------------------------------------

// The sequences of the table (table indices) in groups of like length, longest group first, each
// group in table order. A group holds a multiple of GROUP_MIN sequences (the last takes in what is
// left below that, which alone would miss the lanes) and about half of one thread's share of the
// residues not yet grouped: few groups, each of which sets the lanes up once, and ever shorter ones
// towards the end of the run, down to one vector of lanes, so that the threads finish together.
// The lanes take a group's sequences 16 (or 8) at a time, so only the last group can leave lanes
// empty: a group of 17 would run a second vector of lanes for one sequence.
static_assert(GROUP_MIN % LANES_MAX == 0 && LANES_MAX % 8 == 0, "a group fills every vector of lanes");

std::vector<std::vector<int>> work_groups(const SequenceTable *table, int threads) {
  std::vector<int> order;
  int64_t residues = 0;
  for (int i = 0; i < table->count; i++) {
    if (table->items[i] == nullptr) continue;
    order.push_back(i);
    residues += table->items[i]->length;
  }
  std::stable_sort(order.begin(), order.end(),
                   [table](int a, int b) { return table->items[a]->length > table->items[b]->length; });
  int64_t remaining = residues;
  std::vector<std::vector<int>> groups;
  std::vector<int> group;
  int64_t in_group = 0;
  for (int i : order) {
    group.push_back(i);
    in_group += table->items[i]->length;
    const int64_t target = remaining / (2 * static_cast<int64_t>(threads));
    if (group.size() % GROUP_MIN == 0 && in_group >= target) {
      groups.push_back(std::move(group));
      group.clear();
      remaining -= in_group;
      in_group = 0;
    }
  }
  if (!group.empty() && static_cast<int>(group.size()) < GROUP_MIN && !groups.empty())
    groups.back().insert(groups.back().end(), group.begin(), group.end());
  else if (!group.empty())
    groups.push_back(std::move(group));
  for (auto &g : groups) std::sort(g.begin(), g.end());
  return groups;
}

namespace {

// A fatal error in a worker, carried out of its piece of work.
struct WorkerFatal {
  std::string message;
};

[[noreturn]] void hand_over(const char *message) {
  throw WorkerFatal{message};
}

// A run over a table on several threads.
struct TableRun {
  SequenceTable *table = nullptr;
  std::vector<std::vector<int>> groups;
  std::atomic<int> next{0};             // the next group to hand out
  std::atomic<int> failed_at{INT_MAX};  // the first sequence (table order) whose work failed
  std::mutex lock;                      // guards failure
  std::string failure;                  // the message of that failure
  std::vector<MessageLog> logs;         // per sequence: its messages
  DPEngineShare share;                  // the calling thread's engine, copied by the others
};

// Records a failure of sequence `at` (-1: before any sequence); the first in table order is kept.
void record_failure(TableRun &run, int at, const std::string &message) {
  std::lock_guard<std::mutex> hold(run.lock);
  if (at < run.failed_at.load()) {
    run.failed_at.store(at);
    run.failure = message;
  }
}

// The work of one group on a worker's engine: the sequences of `todo` (table order, none after a
// failure), with *at kept at the sequence a failure is charged to.
using GroupWork = std::function<void(DPEngine &, TableRun &, const std::vector<int> &todo, int *at)>;

// ---- Workers ----------------------------------------------------------------------------------

// One thread's part: groups handed out in turn until none is left, on `engine` when given (the
// calling thread's, already set up), else on an engine of the worker's own, set up like it from
// the run's share and released at the end.
void worker(TableRun &run, DPEngine *engine, const GroupWork &work) {
  void (*saved_handover)(const char *) = error_handover;
  error_handover = hand_over;
  MessageLog dropped;  // messages outside any sequence: a repeated set-up's
  collect_messages(&dropped);
  DPEngine *own = nullptr;
  if (engine == nullptr) {
    own = engine = create_dp_engine();
    try {
      init_forward2_shared(*own, run.share);
    } catch (const WorkerFatal &f) {
      record_failure(run, -1, f.message);
      engine = nullptr;
    }
  }
  const int groups = static_cast<int>(run.groups.size());
  std::vector<int> todo;
  while (engine != nullptr) {
    int g = run.next.fetch_add(1);
    if (g >= groups) break;
    todo.clear();
    for (int i : run.groups[g])
      if (i < run.failed_at.load()) todo.push_back(i);
    if (todo.empty()) continue;
    int at = todo.front();
    try {
      work(*engine, run, todo, &at);
    } catch (const WorkerFatal &f) {
      record_failure(run, at, f.message);
    }
    collect_messages(&dropped);
  }
  collect_messages(nullptr);
  if (own != nullptr) {
    free_forward2_shared(*own);
    free_dp_engine(own);
  }
  error_handover = saved_handover;
}

// Runs work over the table's groups on `threads` threads (the calling thread one of them, on
// `engine`), then writes the messages of every sequence in table order; a failure ends the run
// there with its message through error().
void run_threads(DPEngine &engine, SequenceTable *table, int threads, const GroupWork &work) {
  TableRun run;
  run.table = table;
  run.groups = work_groups(table, threads);
  run.logs.resize(static_cast<size_t>(table->count));
  run.share = forward2_share(engine);
  threads = std::min<int>(threads, static_cast<int>(run.groups.size()));
  std::vector<std::thread> others;
  sigset_t mask;
  hold_ending_signals(&mask);  // the workers leave the ending signals to this thread
  for (int t = 1; t < threads; t++) {
    try {
      others.emplace_back(worker, std::ref(run), nullptr, std::cref(work));
    } catch (const std::system_error &) {
      break;  // no more threads to be had: the ones running do the work
    }
  }
  release_ending_signals(&mask);
  worker(run, &engine, work);
  for (std::thread &t : others) t.join();

  const int failed_at = run.failed_at.load();
  for (int i = 0; i < table->count && i <= failed_at; i++) write_messages(run.logs[static_cast<size_t>(i)]);
  if (failed_at != INT_MAX) error("%s", run.failure.c_str());
}

// The sequences of one group (table indices `todo`) through the lanes and forback2 on `engine`,
// each sequence's messages into its log; then(seq, score) follows each sequence's alignment.
void align_group(DPEngine &engine, TableRun &run, const std::vector<int> &todo, int *at, int track,
                 const std::function<void(Sequence *, double)> &then) {
  std::vector<Sequence *> items;
  for (int i : todo) items.push_back(run.table->items[i]);
  SequenceTable group{static_cast<int32_t>(items.size()), static_cast<int32_t>(items.size()), items.data()};
  collect_messages(&run.logs[static_cast<size_t>(todo.front())]);
  std::unique_ptr<LaneRun, void (*)(LaneRun *)> lanes(lanes_align_table(engine, &group), free_lane_run);
  for (size_t l = 0; l < todo.size(); l++) {
    const int i = todo[l];
    if (i > run.failed_at.load()) break;  // after a failure: nothing written for this one
    *at = i;
    collect_messages(&run.logs[static_cast<size_t>(i)]);
    then(items[l], lanes_finish(engine, lanes.get(), static_cast<int>(l), items[l], track));
  }
}

}  // namespace

// ---- Runs -------------------------------------------------------------------------------------

void align_table_threads(Model **models, const float *coefficients, int ntracks, SequenceTable *table,
                         const ScoreParams *score_info, int track, int keep_fim_delete, int threads) {
  run_threads(
      dp_thread_engine(), table, threads,
      [&](DPEngine &engine, TableRun &run, const std::vector<int> &todo, int *at) {
        align_group(engine, run, todo, at, track, [&](Sequence *seq, double score) {
          seq->score = static_cast<float>(score);
          if (score_info != nullptr)
            seq->null_score = static_cast<float>(
                null_mod_score(engine, models, coefficients, ntracks, seq, seq->score, score_info->adjust_score));
          if (!keep_fim_delete) remove_fim_delete_if_auto(seq);
        });
      });
}

void forback2_table(SequenceTable *table, int track) {
  if (table == nullptr) return;
  DPEngine &engine = dp_thread_engine();
  if (engine.DP_style != DP_STYLE_VITERBI) prepare_sumlog_poly();  // the posterior lanes' corrections
  int threads = alignment_threads();
  if (threads <= 1) {
    LaneRun *lanes = lanes_align_table(engine, table);  // the sequences the lanes serve, many at once
    for (int i = 0; i < table->count; i++)
      if (table->items[i] != nullptr) lanes_finish(engine, lanes, i, table->items[i], track);
    free_lane_run(lanes);
    return;
  }
  run_threads(engine, table, threads, [track](DPEngine &e, TableRun &run, const std::vector<int> &todo, int *at) {
    align_group(e, run, todo, at, track, [](Sequence *, double) {});
  });
}

}  // namespace qor
