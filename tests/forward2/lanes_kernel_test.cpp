// The Viterbi lanes (16 sequences an AVX-512 vector, 8 an AVX2 vector) against the scalar
// reference kernel dprow_align_ref, equality required: every trace code of every row, node and
// state of every lane, each lane's end cost and last row, and each lane's path list against the
// walk of viterbi_traceback over the reference trace rows, with every row's traces kept at once
// and with checkpoints and segments recomputed one at a time. Random tables (costs from a tiny range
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
  // Now and then a model beyond 255 nodes: a jump out's node then takes more than a byte.
  t->L = rng() % 2        ? lengths[rng() % 7]
         : rng() % 8 == 0 ? 256 + static_cast<int>(rng() % 200)
                          : 1 + static_cast<int>(rng() % 120);
  t->letters = rng() % 2 ? 4 : 1 + static_cast<int>(rng() % qor::LANE_LETTERS);
  const int W = t->L + 2;
  bool ties = rng() % 2;
  t->T.resize(W);
  for (FBtrans &x : t->T) {
    for (int e = 0; e < 9; e++) (&x.d2d)[e] = draw_cost(rng, ties);
    if (t->L > 200) x.d2d = std::min(x.d2d, 6000);  // the delete path stays within the DP range
  }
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
  void (*recompute)(const qor::LaneModel &, qor::LaneGroup &, int);
};
const Width kWidths[] = {
    {"avx512", 16, qor::DPROW_AVX512, qor::lanes_viterbi_avx512, qor::lanes_recompute_avx512},
    {"avx2", 8, qor::DPROW_AVX2, qor::lanes_viterbi_avx2, qor::lanes_recompute_avx2}};

// A group's trace store for a layout of `segments` segments of `segment_rows` rows (one segment:
// every row), with its checkpoints, and the scratch rows.
struct Store {
  std::vector<unsigned char> masks, checkpoints, scratch;
  void lay_out(qor::LaneGroup &g, int L, int segments, int segment_rows) {
    g.segments = segments;
    g.segment_rows = segment_rows;
    const int rows = segments == 1 ? g.rows : segment_rows;
    masks.assign(static_cast<size_t>(qor::lane_trace_bytes(rows, L)) + 8, 0);
    checkpoints.assign(static_cast<size_t>(segments * qor::lane_checkpoint_bytes(L, g.lanes)) + 64, 0);
    scratch.assign(static_cast<size_t>(qor::lane_scratch_bytes(L)), 0);
    g.masks = reinterpret_cast<uint16_t *>(masks.data());
    g.checkpoints = aligned(checkpoints);
    g.scratch = aligned(scratch);
  }
  static int32_t *aligned(std::vector<unsigned char> &v) {
    return reinterpret_cast<int32_t *>((reinterpret_cast<uintptr_t>(v.data()) + 63) & ~uintptr_t(63));
  }
};

// Every lane against the reference, for each way of keeping the traces: all rows at once, two
// segments, and segments of one to seven rows (many checkpoints). The segments are recomputed
// last first, each lane's trace codes compared row by row in each and its walk carried across
// them, as the runs walk them; one batch in twenty-five has a lane of tens of thousands of rows.
TEST(LanesKernel, EveryLaneGivesTheReferenceTracesCostsAndPaths) {
  REQUIRE_AVX2_KERNELS();
  qor::build_sumlog();
  std::string untested;
  int compared_paths = 0, segmented = 0;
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
        if (l == 1 && seed % 25 == 0) n = 12000 + static_cast<int>(rng() % 20000);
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
      std::vector<Reference> refs;
      std::vector<std::vector<int32_t>> want_paths;
      for (int l = 0; l < used; l++) {
        refs.push_back(reference(t, inputs[l], mode));
        want_paths.push_back(reference_path(refs.back(), g.seq[l].n, t.L));
      }
      const int short_rows = 1 + static_cast<int>(rng() % 7);
      const int layouts[3][2] = {
          {1, g.rows}, {2, (g.rows + 1) / 2}, {(g.rows + short_rows - 1) / short_rows, short_rows}};
      for (const auto &layout : layouts) {
        if (layout[0] < 1 || (layout[0] > 1 && g.rows < 2)) continue;
        Store store;
        store.lay_out(g, t.L, layout[0], layout[1]);
        w.kernel(t.model, g);
        segmented += g.segments > 1;

        const int L = t.L;
        const std::string where = std::string(w.name) + " seed " + std::to_string(seed) + " L " +
                                  std::to_string(L) + " mode " + std::to_string(mode) + " segments " +
                                  std::to_string(g.segments) + " of " + std::to_string(g.segment_rows);
        const int32_t *last_row = g.scratch + (g.rows % 2) * 3 * (L + 2) * w.lanes;
        for (int l = 0; l < used; l++) {
          const int n = g.seq[l].n;
          const Reference &r = refs[l];
          // A lane whose cost reaches the infinity is left to the one-sequence driver, which refuses it.
          ASSERT_EQ(g.failed[l], n > 0 && r.end >= qor::DP_INFINITY ? 1 : 0) << where << " lane " << l;
          ASSERT_EQ(g.end[l], r.end) << where << " lane " << l;
          if (n == g.rows && n > 0)
            for (int k = 0; k <= L + 1; k++) {
              const int32_t want[3] = {r.last[k].D, r.last[k].M, r.last[k].I};
              for (int s = 0; s < 3; s++)
                ASSERT_EQ(last_row[(3 * k + s) * w.lanes + l], want[s]) << where << " last row node " << k;
            }
        }
        std::vector<qor::LaneWalk> walks;
        std::vector<std::vector<int32_t>> paths;
        for (int l = 0; l < used; l++) {
          walks.push_back(qor::lane_walk_start(t.model, g, l));
          paths.emplace_back(g.seq[l].n + 2 * L + 8);
        }
        for (int s = g.segments - 1; s >= 0; s--) {
          if (s < g.segments - 1) w.recompute(t.model, g, s);
          const int first = qor::lane_segment_first(g, s), end = qor::lane_segment_first(g, s + 1);
          ASSERT_EQ(g.first, first) << where;
          for (int l = 0; l < used; l++) {
            for (int j = first; j < std::min(end, g.seq[l].n); j++)
              for (int k = 0; k <= L + 1; k++) {
                const DPcell &c = refs[l].trace[j][k];
                const int32_t want[3] = {c.D, c.M, c.I},
                              states[3] = {qor::TRACE_D, qor::TRACE_M, qor::TRACE_I};
                for (int x = 0; x < 3; x++)
                  ASSERT_EQ(qor::lane_trace_code(t.model, g, l, j, k, states[x]), want[x])
                      << where << " lane " << l << " row " << j << " node " << k << " state "
                      << "DMI"[x];
              }
            qor::lane_walk_segment(t.model, g, l, &walks[l], paths[l].data());
          }
        }
        for (int l = 0; l < used; l++) {
          int len = qor::lane_walk_finish(t.model, g, l, &walks[l], paths[l].data());
          if (len < 0) continue;
          paths[l].resize(len);
          ASSERT_EQ(paths[l], want_paths[l]) << where << " lane " << l;
          compared_paths++;
        }
      }
    }
  }
  qor::dp_thread_engine().jump_in_cost = qor::dp_thread_engine().jump_out_cost = 80000;
  EXPECT_GT(compared_paths, 3000);
  EXPECT_GT(segmented, 300);
  if (!untested.empty())
    GTEST_SKIP() << "the processor lacks AVX-512 F, BW and VL (cpuid): not tested:" << untested;
}

// The layout of a group's traces within a store: when it says a layout fits, its checkpoints and
// one full segment's masks lie within the bytes (with the checkpoints' alignment), the segments
// cover the rows and the first is not empty; no fewer segments would fit (the fewest rows computed
// twice), and it refuses only where no number of segments fits (found by trying each).
TEST(LanesKernel, LayoutFitsTheStoreWithTheFewestSegments) {
  std::mt19937 rng(4242);
  int segmented = 0, refused = 0;
  for (int trial = 0; trial < 3000; trial++) {
    const int L = 1 + static_cast<int>(rng() % 400), lanes = rng() % 2 ? 16 : 8;
    const int rows = static_cast<int>(rng() % 3 == 0 ? rng() % 50 : rng() % 40000);
    const int64_t row = qor::lane_trace_bytes(1, L), checkpoint = qor::lane_checkpoint_bytes(L, lanes);
    const int64_t bytes = static_cast<int64_t>(rng() % (2 + rows / 3 + rng() % 4000)) * row + rng() % row;
    auto fits = [&](int64_t s) {  // s segments of as many rows as the store holds cover the rows
      if (s == 1) return rows * row <= bytes;
      const int64_t segment = (bytes - 64 - s * checkpoint) / row;
      return bytes - 64 - s * checkpoint >= 0 && segment > 0 && s * segment >= rows;
    };
    int64_t fewest = 0;
    for (int64_t s = 1; s <= std::max(rows, 1) && (s == 1 || s * checkpoint <= bytes) && fewest == 0; s++)
      if (fits(s)) fewest = s;
    qor::LaneLayout layout{0, 0};
    const bool ok = qor::lane_layout(rows, L, lanes, bytes, &layout);
    const std::string where = "rows " + std::to_string(rows) + " L " + std::to_string(L) + " lanes " +
                              std::to_string(lanes) + " bytes " + std::to_string(bytes);
    ASSERT_EQ(ok, fewest != 0) << where;
    if (!ok) {
      refused++;
      continue;
    }
    ASSERT_EQ(layout.segments, fewest) << where;
    // Laid out in a store of exactly those bytes at an address off the alignment (never written:
    // the layout only places pointers).
    qor::LaneGroup g;
    g.lanes = lanes;
    g.rows = rows;
    unsigned char *base = reinterpret_cast<unsigned char *>(uintptr_t(1) << 32 | 8);
    ASSERT_TRUE(qor::lane_group_store(g, L, base, bytes)) << where;
    ASSERT_EQ(g.segments, layout.segments);
    const auto *masks = reinterpret_cast<const unsigned char *>(g.masks);
    if (g.segments == 1) {
      ASSERT_EQ(masks, base);
      continue;
    }
    segmented++;
    const auto *cp = reinterpret_cast<const unsigned char *>(g.checkpoints);
    ASSERT_EQ(reinterpret_cast<uintptr_t>(cp) % 64, 0u) << where;
    ASSERT_GE(cp, base) << where;
    ASSERT_GE(masks, cp + g.segments * checkpoint) << where;
    ASSERT_LE(masks + g.segment_rows * row, base + bytes) << where;
    ASSERT_GT(masks + (g.segment_rows + 1) * row, base + bytes - 64) << where << ": a longer segment fits";
    ASSERT_GT(qor::lane_segment_first(g, 1), 0) << where;
    ASSERT_EQ(qor::lane_segment_first(g, g.segments), rows);
    for (int s = 1; s < g.segments; s++)
      ASSERT_EQ(qor::lane_segment_first(g, s + 1) - qor::lane_segment_first(g, s), g.segment_rows) << where;
  }
  EXPECT_GT(segmented, 300);
  EXPECT_GT(refused, 100);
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
      Store store;
      store.lay_out(g, t.L, 1, g.rows);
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
