// The Viterbi lanes (16 sequences an AVX-512 vector, 8 an AVX2 vector) against the scalar
// reference kernel dprow_align_ref, equality required: every trace code of every row, node and
// state of every lane, each lane's end cost and last row, and each lane's path list against the
// walk of viterbi_traceback over the reference trace rows. Random tables (costs from a tiny range
// so that ties are everywhere, or wide with impossible entries), random node types and labels,
// batches mixing sequences of 0, 1, a few and thousands of residues, every local mode, equal and
// unequal jump costs, constrained residues.
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dp_test_support.h"
#include "forward2/kernels/dprow_variants.h"
#include "forward2/kernels/lanes.h"

namespace {

using qor::DPcell;
using qor::FBtrans;
using qor::PosConstraint;

// A model as the lanes and the reference kernel read it.
struct Tables {
  int L = 0, letters = 0;
  std::vector<FBtrans> T;
  std::vector<std::vector<int32_t>> mt, it;  // per letter, nodes 0..L+1
  std::vector<int32_t> mtab, itab;           // per node, LANE_LETTERS letters
  std::vector<qor::FBnodeinfo> info;
  std::vector<uint8_t> allow;
  qor::LaneModel model;
};

int32_t draw_cost(std::mt19937 &rng, bool ties) {
  if (ties) return static_cast<int32_t>(rng() % 3);
  unsigned r = rng() % 20;
  if (r == 0) return qor::DP_INFINITY;
  if (r == 1) return 80000;
  return static_cast<int32_t>(rng() % 6000);
}

void random_tables(std::mt19937 &rng, Tables *t, int mode) {
  const int lengths[] = {1, 2, 3, 4, 7, 40, 97};
  t->L = rng() % 2 ? lengths[rng() % 7] : 1 + static_cast<int>(rng() % 120);
  t->letters = rng() % 2 ? 4 : 1 + static_cast<int>(rng() % qor::LANE_LETTERS);
  const int W = t->L + 2;
  bool ties = rng() % 2;
  t->T.resize(W);
  for (FBtrans &x : t->T)
    for (int e = 0; e < 9; e++) (&x.d2d)[e] = draw_cost(rng, ties);
  t->mt.assign(t->letters, std::vector<int32_t>(W));
  t->it.assign(t->letters, std::vector<int32_t>(W));
  t->mtab.assign(static_cast<size_t>(W) * qor::LANE_LETTERS, 0);
  t->itab.assign(static_cast<size_t>(W) * qor::LANE_LETTERS, 0);
  for (int c = 0; c < t->letters; c++)
    for (int k = 0; k < W; k++) {
      t->mt[c][k] = t->mtab[qor::LANE_LETTERS * k + c] = draw_cost(rng, ties);
      t->it[c][k] = t->itab[qor::LANE_LETTERS * k + c] = draw_cost(rng, ties);
    }
  const char types[] = {0, 0, 'F', 'C', 'D', 'E'};
  t->info.resize(W);
  t->allow.assign(W, 0);
  for (int k = 0; k < W; k++) {
    t->info[k].label = static_cast<int32_t>(rng() % 5) - 1;
    t->info[k].type = types[rng() % 6];
    char type = t->info[k].type;
    if (k >= 2 && k <= t->L - 1) {
      if (type != 'D' && type != 'E') t->allow[k] |= qor::LANE_ALLOW_IN;
      if (type != 'C' && type != 'D') t->allow[k] |= qor::LANE_ALLOW_OUT;
    }
  }
  const int32_t jumps[] = {0, 1, 2, 1500, 80000};
  qor::LaneModel &m = t->model;
  m = qor::LaneModel{};
  m.L = t->L, m.mode = mode;
  m.trans = t->T.data(), m.info = t->info.data();
  m.match = t->mtab.data(), m.insert = t->itab.data();
  m.allow = t->allow.data();
  m.jump_in = jumps[rng() % 5];
  m.jump_out = rng() % 3 == 0 ? m.jump_in : jumps[rng() % 5];
}

// One lane's sequence: letters and, for some, constraints near the emissions, far from them or
// above the infinity.
struct LaneInput {
  std::vector<unsigned char> letters;
  std::vector<PosConstraint> constraints;
};

LaneInput random_input(std::mt19937 &rng, int n, int letters) {
  LaneInput in;
  in.letters.resize(n);
  for (unsigned char &c : in.letters) c = static_cast<unsigned char>(rng() % letters);
  if (n > 0 && rng() % 3 == 0) {
    auto cost = [&]() {
      switch (rng() % 3) {
        case 0:
          return static_cast<int32_t>(rng() % 4);
        case 1:
          return static_cast<int32_t>(rng() % 20000);
        default:
          return qor::DP_INFINITY + static_cast<int32_t>(rng() % 3);
      }
    };
    in.constraints.resize(n);
    for (PosConstraint &p : in.constraints)
      p = rng() % 2 ? qor::noPosConstraint
                    : PosConstraint{static_cast<int32_t>(rng() % 4), cost(), cost(),
                                    static_cast<int32_t>(rng() % 500)};
  }
  return in;
}

// The reference: rows by dprow_align_ref from the initial row, all trace rows kept.
struct Reference {
  std::vector<std::vector<DPcell>> trace;
  std::vector<DPcell> last;
  int32_t end;
  std::vector<int64_t> hi, lo;  // largest and smallest value of the initial row, then of rows 0..n-1
};

void note_extremes(const std::vector<DPcell> &row, Reference *r) {
  int64_t hi = INT64_MIN, lo = INT64_MAX;
  for (const DPcell &c : row)
    for (int32_t v : {c.D, c.M, c.I}) hi = std::max<int64_t>(hi, v), lo = std::min<int64_t>(lo, v);
  r->hi.push_back(hi);
  r->lo.push_back(lo);
}

Reference reference(const Tables &t, const LaneInput &in, int mode) {
  const int L = t.L, n = static_cast<int>(in.letters.size());
  Reference r;
  std::vector<DPcell> prev(L + 2), cur(L + 2);
  qor::init_dprow(L, prev.data(), t.T.data(), nullptr);
  note_extremes(prev, &r);
  for (int j = 0; j < n; j++) {
    std::vector<DPcell> tr(L + 2);
    int c = in.letters[j];
    const PosConstraint *pc = in.constraints.empty() ? &qor::noPosConstraint : &in.constraints[j];
    qor::dprow_align_ref(qor::DProwArgs{t.T.data(), t.mt[c].data(), t.it[c].data(), j, n, L, prev.data(),
                                        cur.data(), nullptr, tr.data(), mode, pc, t.info.data(),
                                        qor::dp_thread_engine().jump_in_cost, qor::dp_thread_engine().jump_out_cost});
    r.trace.push_back(tr);
    note_extremes(cur, &r);
    std::swap(prev, cur);
  }
  r.last = prev;
  r.end = prev[L + 1].D;
  return r;
}

// The path list forback2 builds from the trace rows when every row is stored.
std::vector<int32_t> reference_path(const Reference &r, int n, int L) {
  std::vector<int32_t> path(n + 2 * L + 8);
  int len = 0, state = qor::TRACE_D, node = L + 1;
  for (int j = n - 1; j >= 0; j--)
    qor::viterbi_traceback(r.trace[j].data(), path.data(), &len, &state, j, &node);
  if (n == 0) len = 0;
  for (int k = (n == 0 ? L + 1 : node); k >= 1; k--) path[len++] = qor::TRACE_D;
  path.resize(len);
  return path;
}

struct Width {
  const char *name;
  int lanes, path;
  void (*kernel)(const qor::LaneModel &, qor::LaneGroup &);
};
const Width kWidths[] = {{"avx512", 16, qor::DPROW_AVX512, qor::lanes_viterbi_avx512},
                         {"avx2", 8, qor::DPROW_AVX2, qor::lanes_viterbi_avx2}};

TEST(LanesKernel, EveryLaneGivesTheReferenceTracesCostsAndPaths) {
  REQUIRE_AVX2_KERNELS();
  qor::build_sumlog();
  std::string untested;
  int compared_paths = 0;
  for (const Width &w : kWidths) {
    if (!dptest::processor_runs(w.path)) {
      untested += std::string(" ") + dptest::path_name(w.path);
      continue;
    }
    for (unsigned seed = 1; seed <= 150; seed++) {
      std::mt19937 rng(seed);
      const int mode = static_cast<int>(rng() % 3);
      Tables t;
      random_tables(rng, &t, mode);
      qor::dp_thread_engine().jump_in_cost = t.model.jump_in;
      qor::dp_thread_engine().jump_out_cost = t.model.jump_out;
      // Lengths 0, 1, a few, dozens, and one in five batches a lane of thousands.
      std::vector<LaneInput> inputs;
      const int used = rng() % 4 == 0 ? 1 + static_cast<int>(rng() % w.lanes) : w.lanes;
      for (int l = 0; l < used; l++) {
        int kind = static_cast<int>(rng() % 6);
        int n = kind == 0   ? 0
                : kind == 1 ? 1
                : kind <= 3 ? 2 + static_cast<int>(rng() % 5)
                            : static_cast<int>(rng() % 80);
        if (l == 0 && seed % 5 == 0) n = 1000 + static_cast<int>(rng() % 2500);
        inputs.push_back(random_input(rng, n, t.letters));
      }
      qor::LaneGroup g;
      g.lanes = w.lanes;
      g.count = used;
      g.rows = 0;
      for (int l = 0; l < qor::LANES_MAX; l++)
        g.seq[l] = qor::LaneSeq{nullptr, nullptr, 0, INT64_MAX, INT64_MIN, 0, 0};
      for (int l = 0; l < used; l++) {
        const LaneInput &in = inputs[l];
        int n = static_cast<int>(in.letters.size());
        g.seq[l] = qor::LaneSeq{in.letters.data(),
                                in.constraints.empty() ? nullptr : in.constraints.data(),
                                n,
                                INT64_MAX,
                                INT64_MIN,
                                0,
                                0};  // no range limits here
        g.rows = std::max(g.rows, n);
      }
      std::vector<unsigned char> store(static_cast<size_t>(qor::lane_trace_bytes(g.rows, t.L)) + 8);
      std::vector<unsigned char> scratch(static_cast<size_t>(qor::lane_scratch_bytes(t.L)));
      g.masks = reinterpret_cast<uint16_t *>(store.data());
      g.scratch =
          reinterpret_cast<int32_t *>((reinterpret_cast<uintptr_t>(scratch.data()) + 63) & ~uintptr_t(63));
      w.kernel(t.model, g);

      const int32_t *last_row = g.scratch + (g.rows % 2) * 3 * (t.L + 2) * w.lanes;
      for (int l = 0; l < used; l++) {
        const int n = g.seq[l].n, L = t.L;
        const std::string where = std::string(w.name) + " seed " + std::to_string(seed) + " lane " +
                                  std::to_string(l) + " n " + std::to_string(n) + " L " + std::to_string(L) +
                                  " mode " + std::to_string(mode);
        Reference r = reference(t, inputs[l], mode);
        // A lane whose cost reaches the infinity is left to the one-sequence driver, which refuses it.
        ASSERT_EQ(g.failed[l], n > 0 && r.end >= qor::DP_INFINITY ? 1 : 0) << where;
        ASSERT_EQ(g.end[l], r.end) << where;
        for (int j = 0; j < n; j++)
          for (int k = 0; k <= L + 1; k++) {
            const DPcell &c = r.trace[j][k];
            const int32_t want[3] = {c.D, c.M, c.I}, states[3] = {qor::TRACE_D, qor::TRACE_M, qor::TRACE_I};
            for (int s = 0; s < 3; s++)
              ASSERT_EQ(qor::lane_trace_code(t.model, g, l, j, k, states[s]), want[s])
                  << where << " row " << j << " node " << k << " state "
                  << "DMI"[s];
          }
        if (n == g.rows && n > 0)
          for (int k = 0; k <= L + 1; k++) {
            const int32_t want[3] = {r.last[k].D, r.last[k].M, r.last[k].I};
            for (int s = 0; s < 3; s++)
              ASSERT_EQ(last_row[(3 * k + s) * w.lanes + l], want[s]) << where << " last row node " << k;
          }
        std::vector<int32_t> path(n + 2 * L + 8);
        int len = qor::lane_traceback(t.model, g, l, path.data());
        if (len >= 0) {
          path.resize(len);
          ASSERT_EQ(path, reference_path(r, n, L)) << where;
          compared_paths++;
        }
      }
    }
  }
  qor::dp_thread_engine().jump_in_cost = qor::dp_thread_engine().jump_out_cost = 80000;
  EXPECT_GT(compared_paths, 1000);
  if (!untested.empty())
    GTEST_SKIP() << "the processor lacks AVX-512 F, BW and VL (cpuid): not tested:" << untested;
}

// The range guard measures a lane's row only when the bound it carries (the last measure plus the
// growth per row) leaves the lane's limits, yet must fail exactly the lanes where a row the next
// one is computed from lies outside them. Limits drawn among each lane's own row extremes, growth
// from its true largest step, so that lanes fail early, late or not at all.
TEST(LanesKernel, RangeGuardFailsExactlyTheLanesWhoseRowsLeaveTheirLimits) {
  REQUIRE_AVX2_KERNELS();
  qor::build_sumlog();
  std::string untested;
  int failed = 0, kept = 0;
  for (const Width &w : kWidths) {
    if (!dptest::processor_runs(w.path)) {
      untested += std::string(" ") + dptest::path_name(w.path);
      continue;
    }
    for (unsigned seed = 1; seed <= 40; seed++) {
      std::mt19937 rng(7000 + seed);
      const int mode = static_cast<int>(rng() % 3);
      Tables t;
      random_tables(rng, &t, mode);
      qor::dp_thread_engine().jump_in_cost = t.model.jump_in;
      qor::dp_thread_engine().jump_out_cost = t.model.jump_out;
      qor::LaneGroup g;
      g.lanes = w.lanes;
      g.count = w.lanes;
      g.rows = 0;
      std::vector<LaneInput> inputs;
      std::vector<Reference> refs;
      for (int l = 0; l < qor::LANES_MAX; l++)
        g.seq[l] = qor::LaneSeq{nullptr, nullptr, 0, INT64_MAX, INT64_MIN, 0, 0};
      for (int l = 0; l < w.lanes; l++)
        inputs.push_back(random_input(rng, static_cast<int>(rng() % 60), t.letters));
      for (int l = 0; l < w.lanes; l++) {
        const LaneInput &in = inputs[l];
        const int n = static_cast<int>(in.letters.size());
        refs.push_back(reference(t, in, mode));
        const Reference &r = refs.back();
        // The true largest step of the extremes from one row to the next, and some slack.
        int64_t up = 0, down = 0;
        for (int j = 1; j <= n; j++) {
          up = std::max(up, r.hi[j] - r.hi[j - 1]);
          down = std::max(down, r.lo[j - 1] - r.lo[j]);
        }
        const int64_t pick_hi = r.hi[rng() % (n + 1)], pick_lo = r.lo[rng() % (n + 1)];
        qor::LaneSeq &s = g.seq[l];
        s = qor::LaneSeq{in.letters.data(),
                         in.constraints.empty() ? nullptr : in.constraints.data(),
                         n,
                         rng() % 3 ? pick_hi : INT64_MAX,
                         rng() % 3 ? INT64_MIN : pick_lo,
                         up + static_cast<int64_t>(rng() % 3 * (rng() % 1000)),
                         down + static_cast<int64_t>(rng() % 2)};
        g.rows = std::max(g.rows, n);
      }
      std::vector<unsigned char> store(static_cast<size_t>(qor::lane_trace_bytes(g.rows, t.L)) + 8);
      std::vector<unsigned char> scratch(static_cast<size_t>(qor::lane_scratch_bytes(t.L)));
      g.masks = reinterpret_cast<uint16_t *>(store.data());
      g.scratch =
          reinterpret_cast<int32_t *>((reinterpret_cast<uintptr_t>(scratch.data()) + 63) & ~uintptr_t(63));
      w.kernel(t.model, g);
      for (int l = 0; l < w.lanes; l++) {
        const qor::LaneSeq &s = g.seq[l];
        const Reference &r = refs[l];
        // Rows -1..n-2 are the ones later rows are computed from.
        int want = s.n > 0 && r.end >= qor::DP_INFINITY;
        for (int j = 0; j < s.n; j++)
          if (r.hi[j] > s.limit_hi || r.lo[j] < s.limit_lo) want = 1;
        ASSERT_EQ(g.failed[l], want) << w.name << " seed " << 7000 + seed << " lane " << l << " n " << s.n;
        (want ? failed : kept)++;
      }
    }
  }
  qor::dp_thread_engine().jump_in_cost = qor::dp_thread_engine().jump_out_cost = 80000;
  EXPECT_GT(failed, 50);
  EXPECT_GT(kept, 50);
  if (!untested.empty())
    GTEST_SKIP() << "the processor lacks AVX-512 F, BW and VL (cpuid): not tested:" << untested;
}

}  // namespace
