// Alignment runs through the Viterbi lanes against the one-sequence driver: for random profile
// models and tables mixing sequences of 0, 1, a few and thousands of residues, in every local
// option, with equal and unequal jump probabilities, constrained residues, a row store that holds
// every row, or holds a group's traces only in segments recomputed from checkpoints, or is so small
// that the longer sequences stay on the one-sequence path, and costs high enough for the rows to be
// renormalised, every sequence's score, alignment and the messages written are those of forback2
// with the scalar reference kernels, whether the lanes are 16 or 8 wide or off.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dp_test_support.h"
#include "forward2/align_run.h"
#include "forward2/kernels/dprow_variants.h"
#include "forward2/kernels/lanes.h"
#include "forward2/kernels/lanes_decode.h"
#include "forward2/lanes_run.h"
#include "init/init.h"

namespace {

// What a run gives: per sequence its score and alignment, and the messages.
struct RunResult {
  std::vector<float> scores;
  std::vector<std::string> alignments;
  std::string messages;
  int served = 0, constrained_served = 0;  // sequences the lanes aligned, those with constraints
  int checkpointed = 0;                    // groups of the Viterbi lanes run with checkpoints
  int segmented = 0, partly_kept = 0;      // posterior groups by segments, with forward rows remade
};

// The sequences of table with constraints that run served.
int constrained_served(const qor::LaneRun *run, const qor::SequenceTable *table) {
  int count = 0;
  if (run != nullptr)
    for (int i = 0; i < table->count; i++) count += run->served[i] && table->items[i]->constraints != nullptr;
  return count;
}

// The engine set up for the table as align_sequences sets it up, then every score through the
// lanes (when they run) or forback2, in table order.
RunResult run_table(qor::Model *model, qor::SequenceTable *table, int sw, double jin, double jout, int path,
                    int lanes, int style = 1) {
  qor::dprow_select_path(path);
  qor::dp_lanes = lanes;
  int maxlen = 0;
  for (int i = 0; i < table->count; i++) maxlen = std::max(maxlen, table->items[i]->length);
  RunResult r;
  testing::internal::CaptureStderr();
  qor::setup_alignment(&model, nullptr, 1, maxlen, sw, jin, jout, style, 0);
  qor::LaneRun *run = qor::lanes_align_table(qor::dp_thread_engine(), table);
  r.served = qor::lanes_served(run);
  r.constrained_served = constrained_served(run, table);
  r.checkpointed = run != nullptr ? run->checkpointed : 0;
  r.segmented = run != nullptr ? run->segmented : 0;
  r.partly_kept = run != nullptr ? run->partly_kept : 0;
  for (int i = 0; i < table->count; i++) {
    qor::Sequence *seq = table->items[i];
    r.scores.push_back(static_cast<float>(qor::lanes_finish(qor::dp_thread_engine(), run, i, seq, 0)));
    r.alignments.push_back(dptest::alignment_bytes(seq));
  }
  qor::free_lane_run(run);
  r.messages = testing::internal::GetCapturedStderr();
  qor::free_forward2();
  qor::dprow_select_path(qor::dprow_supported_path());
  qor::dp_lanes = 1;
  return r;
}

std::string first_difference(const RunResult &a, const RunResult &b) {
  for (size_t i = 0; i < a.scores.size(); i++) {
    if (a.scores[i] != b.scores[i] || a.alignments[i] != b.alignments[i])
      return "sequence " + std::to_string(i) + ": score " + std::to_string(a.scores[i]) + " vs " +
             std::to_string(b.scores[i]) + "\n  " + a.alignments[i] + "\n  " + b.alignments[i];
  }
  if (a.messages != b.messages) return "messages [" + a.messages + "] vs [" + b.messages + "]";
  return "";
}

// Constraints on about half of the n residues of s: a random label of a model of length L with
// satisfied cost 0 and random unsatisfied and unconstrained costs.
void constrain_at_random(std::mt19937 &rng, qor::Sequence *s, int n, int L) {
  s->constraints = static_cast<qor::PosConstraint *>(qor::mem_alloc(n * sizeof(qor::PosConstraint)));
  for (int j = 0; j < n; j++)
    s->constraints[j] =
        rng() % 2 ? qor::noPosConstraint
                  : qor::PosConstraint{static_cast<int32_t>(rng() % (L + 2)), 0,
                                       static_cast<int32_t>(rng() % 3000), static_cast<int32_t>(rng() % 500)};
}

TEST(LanesBatch, RunsGiveTheOneSequenceScoresAlignmentsAndMessages) {
  REQUIRE_AVX2_KERNELS();
  const int saved_maxmem = qor::maxmem;
  int served = 0, checkpointed = 0;
  for (unsigned seed = 1; seed <= 32; seed++) {
    std::mt19937 rng(900 + seed);
    const int L = 8 + static_cast<int>(rng() % 200);
    const int sw = static_cast<int>(rng() % 4);
    const bool high = seed % 6 == 0;  // costs that take long rows past the renormalisation trigger
    qor::Model *model = dptest::random_model(rng, L, high ? 80000 : (rng() % 2 ? 3 : 4000));
    const double jin = rng() % 2 ? 1.0 : 0.3, jout = rng() % 3 == 0 ? jin : 0.05;
    std::vector<qor::Sequence *> seqs;
    const int count = 20 + static_cast<int>(rng() % 30);
    for (int i = 0; i < count; i++) {
      int kind = static_cast<int>(rng() % 8);
      int n = kind == 0   ? 0
              : kind == 1 ? 1
              : kind < 6  ? static_cast<int>(rng() % 300)
                          : (high ? 2500 : 1000) + static_cast<int>(rng() % 2000);
      qor::Sequence *s = dptest::random_sequence(rng, n, ("s" + std::to_string(i)).c_str());
      if (n > 0 && rng() % 4 == 0) constrain_at_random(rng, s, n, L);
      seqs.push_back(s);
    }
    qor::SequenceTable table{count, count, seqs.data()};
    // Room for every row of the longest sequence; a store that holds a group of the longer ones only
    // in a few segments, or many (the shorter ones whole); or the smallest store, which leaves the
    // longer ones to forback2.
    const int stores[] = {100000000, 3000 * (L + 4) * 12, 400 * (L + 4) * 12, 1};
    qor::maxmem = stores[rng() % 4];

    RunResult ref = run_table(model, &table, sw, jin, jout, qor::DPROW_SCALAR, 0);
    const std::string where = "seed " + std::to_string(900 + seed) + " L " + std::to_string(L) + " sw " +
                              std::to_string(sw) + " sequences " + std::to_string(count) + " maxmem " +
                              std::to_string(qor::maxmem);
    const int paths[] = {qor::DPROW_AVX512, qor::DPROW_AVX2};
    for (int path : paths) {
      if (!dptest::processor_runs(path)) continue;  // named below
      for (int lanes = 0; lanes <= 1; lanes++) {
        RunResult got = run_table(model, &table, sw, jin, jout, path, lanes);
        ASSERT_EQ(first_difference(got, ref), "")
            << where << " path " << path << " lanes " << lanes << " (" << got.served << " in lanes)";
        if (lanes) served += got.served, checkpointed += got.checkpointed;
      }
    }
    for (qor::Sequence *s : seqs) qor::free_sequence(s);
    qor::free_model(model);
  }
  qor::maxmem = saved_maxmem;
  EXPECT_GT(served, 500);
  EXPECT_GT(checkpointed, 10);
  if (!dptest::processor_runs(qor::DPROW_AVX512))
    GTEST_SKIP() << "the processor lacks AVX-512 F, BW and VL (cpuid): sixteen lanes not tested, eight were";
}

// The posteriors of every residue along the alignment each sequence has (styles 6 and 100), as
// the posterior trimming pass computes them: each sequence's scores, path records and messages;
// *constrained (unless null) receives the number of constrained sequences the lanes served.
std::string path_posteriors(qor::Model *model, qor::SequenceTable *table, int sw, double jin, double jout,
                            int style, int path, int lanes, int *constrained = nullptr) {
  qor::dprow_select_path(path);
  qor::dp_lanes = lanes;
  int maxlen = 0;
  for (int i = 0; i < table->count; i++) maxlen = std::max(maxlen, table->items[i]->length);
  std::string out;
  testing::internal::CaptureStderr();
  qor::init_forward2_tracks(&model, nullptr, 1, maxlen, sw, jin, jout, style, 0, 2, nullptr);
  qor::LaneRun *run = qor::lanes_align_table(qor::dp_thread_engine(), table);
  out += "lanes " + std::to_string(qor::lanes_served(run) > 0) + "\n";
  if (constrained != nullptr) *constrained = constrained_served(run, table);
  for (int i = 0; i < table->count; i++) {
    qor::Sequence *seq = table->items[i];
    out += std::to_string(qor::lanes_finish(qor::dp_thread_engine(), run, i, seq, 0)) + ":";
    for (int j = 0; j < seq->length; j++) {
      const qor::PathRecord &p = seq->path[j];
      out += " " + std::to_string(p.log_posterior) + "/" + std::to_string(p.position) + "/" +
             std::to_string(p.match);
    }
    out += "\n";
  }
  qor::free_lane_run(run);
  out += testing::internal::GetCapturedStderr();
  qor::free_forward2();
  qor::dprow_select_path(qor::dprow_supported_path());
  qor::dp_lanes = 1;
  return out;
}

// The posterior-decoded styles: sixteen sequences a vector through the log-sum passes, each
// lane's posteriors and alignment those of forback2, constrained sequences among them. Sequences
// longer than the posterior store holds (forback2 warns and aligns them by Viterbi) or than
// sixteen lanes' rows allow, and those whose constraint costs lie beyond the DP range (forback2
// stops there; not drawn here), stay on the one-sequence path, with their messages in table order.
// Then the posteriors along those alignments.
TEST(LanesBatch, PosteriorRunsGiveTheOneSequenceScoresAlignmentsAndMessages) {
  REQUIRE_AVX512_KERNELS();
  const int saved_maxmem = qor::maxmem, saved_posmem = qor::maxposdecodemem;
  int served = 0, path_runs = 0, constrained = 0, path_constrained = 0;
  for (unsigned seed = 1; seed <= 16; seed++) {
    std::mt19937 rng(4100 + seed);
    const int L = 8 + static_cast<int>(rng() % 200);
    const int sw = static_cast<int>(rng() % 4), style = seed % 2 ? 4 : 5;
    qor::Model *model = dptest::random_model(rng, L, rng() % 2 ? 3 : 4000);
    const double jin = rng() % 2 ? 1.0 : 0.3, jout = rng() % 3 == 0 ? jin : 0.05;
    std::vector<qor::Sequence *> seqs;
    const int count = 24 + static_cast<int>(rng() % 30);
    for (int i = 0; i < count; i++) {
      const int kind = static_cast<int>(rng() % 10);
      const int n = kind == 0   ? 0
                    : kind == 1 ? 1
                    : kind < 9  ? static_cast<int>(rng() % 300)
                                : 400 + static_cast<int>(rng() % 600);
      qor::Sequence *s = dptest::random_sequence(rng, n, ("s" + std::to_string(i)).c_str());
      if (n > 0 && rng() % 6 == 0) constrain_at_random(rng, s, n, L);
      seqs.push_back(s);
    }
    qor::SequenceTable table{count, count, seqs.data()};
    // Stores that hold every sequence, or that leave the longer ones to the one-sequence path
    // (too long for sixteen lanes' rows, or for posterior decoding at all).
    qor::maxmem = rng() % 3 == 0 ? 16 * 200 * (L + 2) * 12 : 100000000;
    qor::maxposdecodemem = rng() % 3 == 0 ? 500 * (L + 4) * 12 : 100000000;

    RunResult ref = run_table(model, &table, sw, jin, jout, qor::DPROW_SCALAR, 0, style);
    const std::string where = "seed " + std::to_string(4100 + seed) + " L " + std::to_string(L) + " sw " +
                              std::to_string(sw) + " style " + std::to_string(style) + " maxmem " +
                              std::to_string(qor::maxmem) + " maxposdecodemem " +
                              std::to_string(qor::maxposdecodemem);
    for (int lanes = 0; lanes <= 1; lanes++) {
      RunResult got = run_table(model, &table, sw, jin, jout, qor::dprow_supported_path(), lanes, style);
      ASSERT_EQ(first_difference(got, ref), "")
          << where << " lanes " << lanes << " (" << got.served << " in lanes)";
      if (lanes) served += got.served, constrained += got.constrained_served;
    }
    // The posteriors along the alignments just made.
    for (int path_style : {6, 100}) {
      int none = 0, some = 0;
      const std::string want =
          path_posteriors(model, &table, sw, jin, jout, path_style, qor::DPROW_SCALAR, 0, &none);
      const std::string got =
          path_posteriors(model, &table, sw, jin, jout, path_style, qor::dprow_supported_path(), 1, &some);
      ASSERT_EQ(got.substr(got.find('\n')), want.substr(want.find('\n')))
          << where << " path style " << path_style;
      path_runs += got.substr(0, 8) == "lanes 1\n";
      path_constrained += some;
    }
    for (qor::Sequence *s : seqs) qor::free_sequence(s);
    qor::free_model(model);
  }
  qor::maxmem = saved_maxmem;
  qor::maxposdecodemem = saved_posmem;
  EXPECT_GT(served, 200);
  EXPECT_GT(path_runs, 12);
  EXPECT_GT(constrained, 20);
  EXPECT_GT(path_constrained, 20);
}

// The posterior lanes keep a group's rows as the bounds allow: every row, one segment's backward
// rows with some forward rows remade, segments within the row store, or the largest segments the
// row store and the lane store hold together. Sixteen sequences of 600 to 700 residues, sixteen of
// 100 to 200 and three short ones against a model of 80 positions, under row stores of the
// minimum, 60 and 800 lane rows and without bound, and a posterior store that leaves two 2 MB pages
// for the lane store or one without bound: every plan gives the one-sequence path's scores,
// alignments and messages.
TEST(LanesBatch, PosteriorGroupsGiveTheOneSequenceResultsUnderEveryRowPlan) {
  REQUIRE_AVX512_KERNELS();
  const int saved_maxmem = qor::maxmem, saved_posmem = qor::maxposdecodemem;
  const int L = 80, row_bytes = (L + 2) * 192;
  std::mt19937 rng(4300);
  qor::Model *model = dptest::random_model(rng, L);
  std::vector<qor::Sequence *> seqs;
  for (int i = 0; i < 35; i++) {
    const int n = i < 16 ? 600 + static_cast<int>(rng() % 101)
                  : i < 32 ? 100 + static_cast<int>(rng() % 101)
                           : (i - 32) * 20;
    qor::Sequence *s = dptest::random_sequence(rng, n, ("s" + std::to_string(i)).c_str());
    if (i % 5 == 3) constrain_at_random(rng, s, n, L);
    seqs.push_back(s);
  }
  std::shuffle(seqs.begin(), seqs.end(), rng);
  qor::SequenceTable table{35, 35, seqs.data()};
  int segmented = 0, partly_kept = 0, served = 0;
  for (int style : {4, 5})
    for (int maxmem : {0, 60 * row_bytes, 800 * row_bytes, 100000000})
      for (int posmem : {6000000, 100000000}) {
        qor::maxmem = maxmem, qor::maxposdecodemem = posmem;
        const int sw = static_cast<int>(rng() % 3);
        const RunResult want = run_table(model, &table, sw, 1.0, 0.05, qor::DPROW_SCALAR, 0, style);
        const RunResult got = run_table(model, &table, sw, 1.0, 0.05, qor::dprow_supported_path(), 1, style);
        ASSERT_EQ(first_difference(got, want), "") << "style " << style << " maxmem " << maxmem
                                                    << " maxposdecodemem " << posmem << " sw " << sw;
        segmented += got.segmented, partly_kept += got.partly_kept, served += got.served;
      }
  qor::maxmem = saved_maxmem;
  qor::maxposdecodemem = saved_posmem;
  for (qor::Sequence *s : seqs) qor::free_sequence(s);
  qor::free_model(model);
  EXPECT_GT(segmented, 0);
  EXPECT_GT(partly_kept, 0);
  EXPECT_GT(served, 16 * 35 * 3 / 4);
}

// The plans of posterior groups, worked out by hand: n residues, rows of row_bytes, a row store of
// `store` rows and `room` bytes for the lane store (whole 2 MB pages of it).
TEST(PosteriorRowPlan, KeepsEveryRowOrMakesFewestTwice) {
  struct Case {
    int64_t n, row_bytes, store, room;
    bool fits;
    qor::PosteriorRowPlan want;  // segment, segments, kept, lane_rows
    const char *what;
  };
  const int64_t MB2 = int64_t(1) << 21;
  const Case cases[] = {
      {100, 50000, 400, 0, true, {100, 1, 100, 0}, "every row in the row store"},
      {300, 50000, 400, 5 * MB2, true, {300, 1, 300, 200}, "every row, 200 of them in the lane store"},
      {500, 50000, 400, 5 * MB2 + MB2 / 2, true, {500, 1, 109, 209}, "one segment, the pool's other rows forward"},
      {1, 50000, 1, 0, true, {1, 1, 0, 0}, "one row: the backward one, the forward one remade"},
      {5500, 50304, 397, 59000000, true, {20, 275, 0, 0}, "1 MB segments with their checkpoints in the row store"},
      {5500, 50304, 160, 59000000, true, {50, 110, 0, 0}, "the smallest longer segments the row store holds"},
      {5500, 50304, 100, 59000000, true, {1263, 5, 0, 1167}, "the largest segments of the pool"},
      {5500, 50304, 100, 0, false, {}, "no segments fit"},
      {5500, 50304, 397, -1, false, {}, "no room for the sweep"},
  };
  for (const Case &c : cases) {
    qor::PosteriorRowPlan got;
    ASSERT_EQ(qor::posterior_row_plan(c.n, c.row_bytes, c.store, c.room, &got), c.fits) << c.what;
    if (!c.fits) continue;
    EXPECT_EQ(got.segment, c.want.segment) << c.what;
    EXPECT_EQ(got.segments, c.want.segments) << c.what;
    EXPECT_EQ(got.kept, c.want.kept) << c.what;
    EXPECT_EQ(got.lane_rows, c.want.lane_rows) << c.what;
  }
}

// Over a range of lengths and bounds: every plan covers the sequence with its segments, holds its
// rows in the pool, keeps every forward row when every row fits, and makes no backward row twice
// when one segment fits; none is missing where segments of some size would fit.
TEST(PosteriorRowPlan, EveryPlanFitsItsPoolAndCoversTheSequence) {
  const int64_t page = int64_t(1) << 21;
  for (int64_t row_bytes : {int64_t(3264), int64_t(50304)})
    for (int64_t store : {0, 1, 7, 40, 397, 3000})
      for (int64_t pages : {0, 1, 3, 30})
        for (int64_t n = 1; n <= 40000; n = n * 3 / 2 + 1) {
          const int64_t pool = store + pages * page / row_bytes;
          bool some = false;  // segments of some size fit
          for (int64_t k = 1; k <= n && !some; k++) some = k + (n + k - 1) / k - 1 <= pool;
          qor::PosteriorRowPlan p;
          const std::string where = "n " + std::to_string(n) + " store " + std::to_string(store) + " pool " +
                                    std::to_string(pool);
          ASSERT_EQ(qor::posterior_row_plan(n, row_bytes, store, pages * page, &p), some) << where;
          if (!some) continue;
          EXPECT_GE(p.segment * p.segments, n) << where;
          EXPECT_LT((p.segments - 1) * p.segment, n) << where;
          const int64_t slots = p.segment + p.segments - 1 + p.kept;
          EXPECT_LE(slots, pool) << where;
          EXPECT_EQ(p.lane_rows, std::max<int64_t>(0, slots - store)) << where;
          EXPECT_EQ(p.segments == 1, n <= pool) << where;
          if (2 * n <= pool) {
            EXPECT_EQ(p.kept, n) << where;
          }
        }
}

// The engine's posterior tables lend the posterior lanes the room their stores need within
// maxposdecodemem, none, some rows or all of them as the bound leaves, and are made again as the
// set-up made them: every row there, every entry 20000, for forback2 on the sequences the lanes
// leave to it. Twenty sequences of 1,000 residues against a model of 80 positions, under
// posterior stores a little larger each time, from one too small for the lanes' traces beside the
// posterior store.
TEST(LanesBatch, PosteriorTablesLentToTheLanesAreMadeAgainAsTheSetUpMadeThem) {
  REQUIRE_AVX512_KERNELS();
  const int saved_maxmem = qor::maxmem, saved_posmem = qor::maxposdecodemem;
  const int L = 80, n = 1000;
  std::mt19937 rng(4400);
  qor::Model *model = dptest::random_model(rng, L);
  std::vector<qor::Sequence *> seqs;
  for (int i = 0; i < 20; i++) seqs.push_back(dptest::random_sequence(rng, n, ("s" + std::to_string(i)).c_str()));
  qor::SequenceTable table{20, 20, seqs.data()};
  qor::maxmem = 100000000;
  qor::dprow_select_path(qor::dprow_supported_path());
  int none = 0, some = 0, all = 0;
  for (int style : {4, 5}) {
    // Bytes per residue of the posterior store and tables (the set-up decodes n residues from there),
    // and of the lanes' traces.
    const int per_residue = (L + 4) * 12 + 2 * (L + 2) * 4 + (style == 4 ? (L + 2) * 36 : 0);
    const int traces = static_cast<int>(qor::lanes::decode_work_bytes(n, L));
    for (int step = 0; step < 20; step++) {
      qor::maxposdecodemem = (n + 8) * per_residue + traces / 4 + step * 150000;
      qor::setup_alignment(&model, nullptr, 1, n, 2, 1.0, 0.05, style, 0);
      qor::DPEngine &e = qor::dp_thread_engine();
      const qor::PDmodel *pd = e.PD;
      ASSERT_EQ(pd->seqlength, n) << "maxposdecodemem " << qor::maxposdecodemem;
      qor::LaneRun *run = qor::lanes_align_table(e, &table);
      if (run == nullptr) {  // the traces do not fit
        qor::free_forward2();
        continue;
      }
      ASSERT_EQ(e.PD, pd);
      EXPECT_EQ(pd->seqlength, n);
      EXPECT_EQ(pd->modlength, L);
      ASSERT_EQ(pd->ptrans != nullptr, style == 4);
      const std::string where = "style " + std::to_string(style) + " maxposdecodemem " +
                                std::to_string(qor::maxposdecodemem) + " lent " + std::to_string(run->lent);
      int64_t wrong = 0;
      for (int j = 0; j < n; j++) {
        ASSERT_TRUE(pd->mposterior[j] != nullptr && pd->iposterior[j] != nullptr) << where << " row " << j;
        for (int k = 0; k < L + 2; k++)
          wrong += pd->mposterior[j][k] != qor::PD_MAX_COST || pd->iposterior[j][k] != qor::PD_MAX_COST;
      }
      for (int j = -1; style == 4 && j <= n; j++) {
        ASSERT_TRUE(pd->ptrans[j] != nullptr) << where << " transition row " << j;
        const int32_t *v = &pd->ptrans[j][0].d2d;
        for (int x = 0; x < (L + 2) * 9; x++) wrong += v[x] != qor::PD_MAX_COST;
      }
      EXPECT_EQ(wrong, 0) << where;
      const int64_t table_bytes = int64_t(n) * (L + 2) * 8 + (style == 4 ? int64_t(n + 2) * (L + 2) * 36 : 0);
      none += run->lent == 0, some += run->lent > 0 && run->lent < table_bytes, all += run->lent == table_bytes;
      qor::free_lane_run(run);
      qor::free_forward2();
    }
  }
  qor::maxmem = saved_maxmem;
  qor::maxposdecodemem = saved_posmem;
  for (qor::Sequence *s : seqs) qor::free_sequence(s);
  qor::free_model(model);
  EXPECT_GT(none, 0);
  EXPECT_GT(some, 0);
  EXPECT_GT(all, 0);
}

// A constrained sequence that forback2 refuses stops a posterior run with forback2's message,
// whether the lanes run or not: constraint costs beyond the DP range, and costs within it that widen
// the range guard's bound on one row past the 32-bit range (the lanes must widen a constrained
// lane's bound as forback2 does, or they would align what forback2 refuses).
TEST(LanesBatchDeathTest, RefusedConstrainedSequencesStopThePosteriorRunAsForback2Does) {
  struct Case {
    int32_t cost;
    const char *message;
  };
  const Case cases[] = {
      {2000000000, "Error: Constraint costs of sequence s7 \\(up to 2000000000\\) exceed the DP cost range"},
      {qor::DP_INFINITY,
       "Error: Sequence s7 \\(length 30\\) is too long for this model: its DP costs leave the "
       "32-bit range at residue 0"},
  };
  for (const Case &c : cases)
    for (int style : {4, 5})
      for (int lanes = 0; lanes <= 1; lanes++) {
        auto body = [&]() {
          qor::dp_lanes = lanes;
          qor::maxmem = qor::maxposdecodemem = 100000000;
          std::mt19937 rng(77);
          qor::Model *model = dptest::random_model(rng, 40, 3);
          std::vector<qor::Sequence *> seqs;
          for (int i = 0; i < 20; i++) {
            qor::Sequence *s = dptest::random_sequence(rng, 30, ("s" + std::to_string(i)).c_str());
            if (i == 7) {
              s->constraints =
                  static_cast<qor::PosConstraint *>(qor::mem_alloc(30 * sizeof(qor::PosConstraint)));
              for (int j = 0; j < 30; j++) s->constraints[j] = qor::noPosConstraint;
              s->constraints[12] = qor::PosConstraint{13, 0, c.cost, c.cost};
            }
            seqs.push_back(s);
          }
          qor::SequenceTable table{20, 20, seqs.data()};
          qor::align_sequences(&model, nullptr, 1, &table, nullptr, 0, style, 0, 1.0, 1.0, 0, 1);
          _exit(0);
        };
        EXPECT_EXIT(body(), testing::ExitedWithCode(1), c.message)
            << "cost " << c.cost << " style " << style << " lanes " << lanes;
      }
}

// Jump probabilities far above 1 give jump costs of about -690000, so the bound the range guard
// carries from row to row on how low a row can go falls by some ten million a row: after about a
// hundred rows every row of the path-posterior passes must be measured as it is made, although the
// rows themselves stay far from the limits. The lanes must still serve those sequences, with the
// one-sequence path's posteriors, every fourth one constrained (its rows made by the constrained
// instance while they are measured, its lane's guard without the cap of the others).
TEST(LanesBatch, PathPosteriorsServeSequencesWhoseRowsAreAllMeasured) {
  const int saved_maxmem = qor::maxmem, saved_posmem = qor::maxposdecodemem;
  qor::maxmem = qor::maxposdecodemem = 100000000;  // sixteen lanes' rows of every sequence
  int constrained = 0;
  for (unsigned seed = 1; seed <= 4; seed++) {
    std::mt19937 rng(4200 + seed);
    const int L = 6 + static_cast<int>(rng() % 20), sw = seed % 2 ? 2 : 1;
    const double jin = 1e300, jout = seed > 2 ? 1e300 : 0.5;
    qor::Model *model = dptest::random_model(rng, L);
    std::vector<qor::Sequence *> seqs;
    const int count = 20;
    for (int i = 0; i < count; i++) {
      const int n = 150 + static_cast<int>(rng() % 250);
      qor::Sequence *s = dptest::random_sequence(rng, n, ("s" + std::to_string(i)).c_str());
      if (i % 4 == 1) constrain_at_random(rng, s, n, L);
      seqs.push_back(s);
    }
    qor::SequenceTable table{count, count, seqs.data()};
    run_table(model, &table, sw, jin, jout, qor::DPROW_SCALAR, 0);  // the alignments
    for (int path_style : {6, 100}) {
      int some = 0;
      const std::string want =
          path_posteriors(model, &table, sw, jin, jout, path_style, qor::DPROW_SCALAR, 0);
      const std::string got =
          path_posteriors(model, &table, sw, jin, jout, path_style, qor::dprow_supported_path(), 1, &some);
      constrained += some;
      const std::string where =
          "seed " + std::to_string(4200 + seed) + " path style " + std::to_string(path_style);
      ASSERT_EQ(got.substr(got.find('\n')), want.substr(want.find('\n'))) << where;
      if (dptest::processor_runs(qor::DPROW_AVX512)) {
        EXPECT_EQ(got.substr(0, 8), "lanes 1\n") << where;
      }
    }
    for (qor::Sequence *s : seqs) qor::free_sequence(s);
    qor::free_model(model);
  }
  qor::maxmem = saved_maxmem;
  qor::maxposdecodemem = saved_posmem;
  if (!dptest::processor_runs(qor::DPROW_AVX512))
    GTEST_SKIP() << "the processor lacks AVX-512 F, BW and VL (cpuid): the lanes' share not checked";
  EXPECT_EQ(constrained, 4 * 2 * 5);  // every constrained sequence, in both styles
}

}  // namespace
