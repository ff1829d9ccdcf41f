// The forward and backward log-sum passes with one sequence per lane against the scalar reference
// kernels driven row by row for each lane's sequence: every row (and flow row) of every lane and
// every total, the backward pass stepping each lane from its own last residue or all lanes by
// residue, on random models (costs that tie, costs spread over the log-sum table, impossible
// transitions, impossible D->I and I->D with terms that meet them within the table) and groups of 1..16
// sequences of mixed lengths (empty ones included), in every local mode 0..3, with equal and unequal jump
// costs, and with constrained residues in some lanes (rows where none, some or every lane is
// constrained; labels satisfied and not; costs near the emissions, far from them, at the file's
// 80000 and at the DP infinity); and the table look-ups the lanes fall back to when the log-sum
// polynomial fails its check.
#include "forward2/kernels/lanes_sum.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dp_test_support.h"
#include "forward2/kernels/dprow_variants.h"
#include "forward2/kernels/lanes_sum_simd.h"
#include "forward2/sumlog_poly.h"

namespace {

using qor::DPcell;
using qor::lanes::LaneCell;
using qor::lanes::LANES;

struct Case {
  qor::Model *model = nullptr;
  qor::FBmodel *fb = nullptr;
  qor::LaneTables tables, rtables;
  qor::LaneModel lm, rlm;  // forward and reversed tables
  qor::LaneGroup group;
  std::vector<std::vector<unsigned char>> letters;
  std::vector<std::vector<qor::PosConstraint>> constraints;  // empty: the lane has none
  int mode = 0;
  int32_t jin = 0, jout = 0;
  std::string describe() const {
    std::string s = "L " + std::to_string(lm.L) + (lm.far_di ? " impossible D<->I" : "") + " mode " +
                    std::to_string(mode) + " jumps " + std::to_string(jin) + "/" + std::to_string(jout) +
                    " lengths";
    for (int x = 0; x < group.count; x++) s += " " + std::to_string(group.seq[x].n);
    int constrained = 0;
    for (int x = 0; x < group.count; x++) constrained += group.seq[x].constraints != nullptr;
    if (constrained) s += " constrained lanes " + std::to_string(constrained);
    return s;
  }
  ~Case() {
    qor::clear_FBmodel(fb);
    free(fb);
    qor::free_model(model);
  }
};

// Constraints on some lanes: each residue index j is constrained in no lane, in every lane that
// carries constraints, or in some of them; labels are node labels (often the node a residue might
// match, so that both the satisfied and the unsatisfied cost are met) or none of the model's.
void constrain_some_lanes(std::mt19937 &rng, Case *c) {
  const int L = c->lm.L;
  int longest = 0;
  for (int s = 0; s < c->group.count; s++) longest = std::max(longest, c->group.seq[s].n);
  std::vector<int> pattern(longest);  // 0 none, 1 every constrained lane, 2 some
  for (int &p : pattern) p = static_cast<int>(rng() % 3);
  auto cost = [&]() -> int32_t {
    switch (rng() % 5) {
      case 0:
        return static_cast<int32_t>(rng() % 4);
      case 1:
        return static_cast<int32_t>(rng() % 20000) - 300;
      case 2:
        return 80000;
      case 3:
        return qor::DP_INFINITY - static_cast<int32_t>(rng() % 3);
      default:
        return 0;
    }
  };
  c->constraints.assign(c->group.count, {});
  for (int s = 0; s < c->group.count; s++) {
    const int n = c->group.seq[s].n;
    if (n == 0 || rng() % 3 == 0) continue;
    std::vector<qor::PosConstraint> &v = c->constraints[s];
    v.assign(n, qor::noPosConstraint);
    for (int j = 0; j < n; j++) {
      if (pattern[j] == 0 || (pattern[j] == 2 && rng() % 2)) continue;
      const int32_t label = rng() % 8 == 0 ? L + 7 : static_cast<int32_t>(rng() % (L + 2));
      v[j] = qor::PosConstraint{label, rng() % 2 ? 0 : cost(), cost(), rng() % 3 ? 80000 : cost()};
    }
    c->group.seq[s].constraints = v.data();
  }
}

void draw_case(std::mt19937 &rng, Case *c) {
  const int lengths[] = {1, 2, 3, 4, 9, 17, 64, 150};
  const int L = rng() % 2 ? lengths[rng() % 8] : 1 + static_cast<int>(rng() % 200);
  c->model = dptest::random_model(rng, L, rng() % 3 == 0 ? 3 : 4000);
  c->fb = qor::model2fbmodel(c->model, nullptr, 1.0f);
  if (rng() % 3 == 0)  // impossible transitions: values at and near the DP infinity
    for (qor::FBtrans *table : {c->fb->trans, c->fb->rtrans}) {
      int d2d_left = 8;  // few D to D among them: the all-delete path must stay in the DP range
      for (int k = 0; k <= L + 1; k++) {
        int32_t *t = &table[k].d2d;
        for (int x = 0; x < 9; x++)
          if (rng() % 6 == 0 && (x > 0 || (rng() % 4 == 0 && d2d_left-- > 0))) t[x] = qor::DP_INFINITY;
      }
      if (rng() % 2 == 0) table[L].d2d = table[L].m2d = table[L].i2d = qor::DP_INFINITY;  // D_L impossible
    }
  const bool far = rng() % 3 == 0;
  if (far)  // impossible D->I and I->D, as most profiles have them
    for (qor::FBtrans *table : {c->fb->trans, c->fb->rtrans})
      for (int k = 0; k <= L + 1; k++) {
        qor::FBtrans &t = table[k];
        if (L >= 18 && (k == 0 || k == L + 1)) continue;  // free insertion modules keep theirs
        t.d2i = rng() % 4 ? qor::COST_IMPOSSIBLE : qor::DP_INFINITY;
        t.i2d = rng() % 4 ? qor::COST_IMPOSSIBLE : qor::DP_INFINITY;
        // D->D and I->I costs near them: the two terms of a D or I state meet within the table in
        // some lanes and not in others.
        if (rng() % 4 == 0) t.d2d = 70000 + static_cast<int32_t>(rng() % 20000);
        if (rng() % 4 == 0) t.i2i = 70000 + static_cast<int32_t>(rng() % 20000);
      }
  ASSERT_TRUE(qor::prepare_lane_model(c->fb, 0, 80000, 80000, &c->tables, &c->lm));
  ASSERT_TRUE(qor::prepare_lane_model(c->fb, 1, 80000, 80000, &c->rtables, &c->rlm));
  ASSERT_EQ(c->lm.far_di, far);
  ASSERT_EQ(c->rlm.far_di, far);
  c->group.count = 1 + static_cast<int>(rng() % LANES);
  c->letters.resize(c->group.count);
  for (int s = 0; s < c->group.count; s++) {
    const int n = rng() % 8 == 0 ? static_cast<int>(rng() % 3) : static_cast<int>(rng() % 60);
    for (int j = 0; j < n; j++)
      c->letters[s].push_back(static_cast<unsigned char>(rng() % c->fb->num_letters));
    c->group.seq[s].letters = c->letters[s].data();
    c->group.seq[s].n = n;
  }
  c->mode = static_cast<int>(rng() % 4);  // 3 (domain) runs as global, as in the row kernels
  const int32_t jumps[] = {0, 1, 700, 1500, 80000};
  c->jin = jumps[rng() % 5];
  c->jout = rng() % 2 ? c->jin : jumps[rng() % 5];
  c->lm.jump_in = c->rlm.jump_in = c->jin;
  c->lm.jump_out = c->rlm.jump_out = c->jout;
  if (rng() % 2 == 0) constrain_some_lanes(rng, c);
}

// The constraint of residue j of lane s, as the reference kernels take it.
const qor::PosConstraint *constraint_of(const Case &c, int s, int j) {
  return c.group.seq[s].constraints != nullptr ? &c.group.seq[s].constraints[j] : &qor::noPosConstraint;
}

// Runs the lanes and the reference; the first difference ("" when none).
std::string lanes_against_reference(const Case &c) {
  const int W = c.lm.L + 2;
  int longest = 0;
  for (int s = 0; s < c.group.count; s++) longest = std::max(longest, c.group.seq[s].n);
  std::vector<LaneCell> rows(static_cast<size_t>(longest + 1) * W);
  int32_t totals[LANES];
  if (!qor::lanes::lanes_sum_forward(c.lm, c.group, c.mode, rows.data(), totals)) return "did not run";
  std::string diff;
  std::vector<DPcell> prev(W), cur(W);
  for (int s = 0; s < c.group.count && diff.empty(); s++) {
    const int n = c.group.seq[s].n;
    qor::init_dprow(c.lm.L, prev.data(), c.fb->trans, nullptr);
    for (int j = 0; j < n && diff.empty(); j++) {
      const int x = c.group.seq[s].letters[j];
      qor::dprow_forward_ref(qor::DProwArgs{
          c.fb->trans, c.fb->mtables[x], c.fb->itables[x], j, n, c.lm.L, prev.data(), cur.data(), nullptr,
          nullptr, c.mode, constraint_of(c, s, j), c.fb->nodeinfo, c.jin, c.jout});
      const LaneCell *got = rows.data() + static_cast<size_t>(j + 1) * W;
      for (int k = 0; k < W && diff.empty(); k++)
        if (got[k].D[s] != cur[k].D || got[k].M[s] != cur[k].M || got[k].I[s] != cur[k].I)
          diff = "lane " + std::to_string(s) + " row " + std::to_string(j) + " node " + std::to_string(k) +
                 ": lanes " + std::to_string(got[k].D[s]) + "," + std::to_string(got[k].M[s]) + "," +
                 std::to_string(got[k].I[s]) + " reference " + std::to_string(cur[k].D) + "," +
                 std::to_string(cur[k].M) + "," + std::to_string(cur[k].I);
      std::swap(prev, cur);
    }
    if (diff.empty() && totals[s] != prev[W - 1].D)
      diff = "lane " + std::to_string(s) + " total " + std::to_string(totals[s]) + " reference " +
             std::to_string(prev[W - 1].D);
  }
  return diff;
}

// Lane s of a lane cell against a scalar cell: "" when equal.
std::string cell_difference(const LaneCell &got, int s, const DPcell &want) {
  if (got.D[s] == want.D && got.M[s] == want.M && got.I[s] == want.I) return "";
  return "lanes " + std::to_string(got.D[s]) + "," + std::to_string(got.M[s]) + "," +
         std::to_string(got.I[s]) + " reference " + std::to_string(want.D) + "," + std::to_string(want.M) +
         "," + std::to_string(want.I);
}

// Runs the backward lanes and the reference (residues from the last); the first difference in a
// row, a flow row or a total ("" when none).
std::string backward_against_reference(const Case &c) {
  const int W = c.lm.L + 2;
  int longest = 0;
  for (int s = 0; s < c.group.count; s++) longest = std::max(longest, c.group.seq[s].n);
  std::vector<LaneCell> rows(static_cast<size_t>(longest + 1) * W);
  std::vector<qor::lanes::LaneFlow> flows(rows.size());
  int32_t totals[LANES];
  if (!qor::lanes::lanes_sum_backward(c.rlm, c.group, c.mode, rows.data(), flows.data(), totals))
    return "did not run";
  std::string diff;
  std::vector<DPcell> prev(W), cur(W);
  std::vector<qor::FBtrans> flow(W);
  for (int s = 0; s < c.group.count && diff.empty(); s++) {
    const int n = c.group.seq[s].n;
    qor::init_dprow(c.lm.L, cur.data(), c.fb->rtrans, flow.data());
    for (int t = -1; t < n && diff.empty(); t++) {  // t = -1: the initial rows
      if (t >= 0) {
        const int j = n - 1 - t, x = c.group.seq[s].letters[j];
        std::swap(prev, cur);
        qor::dprow_backward_ref(qor::DProwArgs{c.fb->rtrans, c.fb->rmtables[x], c.fb->ritables[x], j, n,
                                               c.lm.L, prev.data(), cur.data(), flow.data(), nullptr, c.mode,
                                               constraint_of(c, s, j), c.fb->rnodeinfo, c.jin,
                                               c.jout});
      }
      const LaneCell *got = rows.data() + static_cast<size_t>(t + 1) * W;
      const qor::lanes::LaneFlow *got_flow = flows.data() + static_cast<size_t>(t + 1) * W;
      for (int k = 0; k < W && diff.empty(); k++) {
        diff = cell_difference(got[k], s, cur[k]);
        const int32_t *e = &flow[k].d2d;
        for (int x = 0; x < 9 && diff.empty(); x++)
          if (got_flow[k].e[x][s] != e[x])
            diff = "flow entry " + std::to_string(x + 1) + ": lanes " + std::to_string(got_flow[k].e[x][s]) +
                   " reference " + std::to_string(e[x]);
        if (!diff.empty())
          diff = "lane " + std::to_string(s) + " step " + std::to_string(t) + " node " + std::to_string(k) +
                 ": " + diff;
      }
    }
    if (diff.empty() && totals[s] != cur[W - 1].D)
      diff = "lane " + std::to_string(s) + " total " + std::to_string(totals[s]) + " reference " +
             std::to_string(cur[W - 1].D);
  }
  return diff;
}

// The backward pass by residue (every lane at residue j at once, a lane whose sequence has ended
// holding the initial row, as its callers keep it) against the pass by step: the first difference
// ("" when none).
std::string by_residue_against_steps(const Case &c) {
  const int W = c.lm.L + 2;
  int longest = 0;
  for (int s = 0; s < c.group.count; s++) longest = std::max(longest, c.group.seq[s].n);
  std::vector<LaneCell> steps(static_cast<size_t>(longest + 1) * W), rows(steps.size());
  int32_t totals[LANES];
  // Without flow rows (the pass once wrote them through an offset null pointer).
  if (!qor::lanes::lanes_sum_backward(c.rlm, c.group, c.mode, steps.data(), nullptr, totals))
    return "did not run";
  LaneCell *initial =
      rows.data() + static_cast<size_t>(longest) * W;  // residue j at j W, then the initial row
  qor::lanes::lanes_sum_backward_init(c.rlm, initial, nullptr);
  std::string diff;
  for (int j = longest - 1; j >= 0 && diff.empty(); j--) {
    LaneCell *cur = rows.data() + static_cast<size_t>(j) * W;
    if (!qor::lanes::lanes_sum_backward_residue(c.rlm, c.group, j, c.mode, cur + W, cur))
      return "did not run";
    for (int s = 0; s < c.group.count && diff.empty(); s++) {
      const int n = c.group.seq[s].n;
      if (j >= n) {
        for (int k = 0; k < W; k++)
          cur[k].D[s] = initial[k].D[s], cur[k].M[s] = initial[k].M[s], cur[k].I[s] = initial[k].I[s];
        continue;
      }
      const LaneCell *want = steps.data() + static_cast<size_t>(n - j) * W;  // step n-1-j
      for (int k = 0; k < W && diff.empty(); k++)
        if (cur[k].D[s] != want[k].D[s] || cur[k].M[s] != want[k].M[s] || cur[k].I[s] != want[k].I[s])
          diff = "lane " + std::to_string(s) + " residue " + std::to_string(j) + " node " +
                 std::to_string(k) + ": by residue " + std::to_string(cur[k].D[s]) + "," +
                 std::to_string(cur[k].M[s]) + "," + std::to_string(cur[k].I[s]) + " by step " +
                 std::to_string(want[k].D[s]) + "," + std::to_string(want[k].M[s]) + "," +
                 std::to_string(want[k].I[s]);
    }
  }
  return diff;
}

// The rows made with their span (each lane's largest and smallest value, taken as the row is made)
// against the same rows made without: the rows byte for byte, and the span against each lane's
// values read back from the row. The forward pass by row, the backward pass by residue; the first
// difference ("" when none).
std::string span_against_rows(const Case &c) {
  const int W = c.lm.L + 2;
  int longest = 0;
  for (int s = 0; s < c.group.count; s++) longest = std::max(longest, c.group.seq[s].n);
  std::vector<LaneCell> rows(4 * static_cast<size_t>(W));
  LaneCell *prev = rows.data(), *plain = prev + W, *spanned = plain + W, *initial = spanned + W;
  alignas(64) int32_t hi[LANES], lo[LANES];
  std::string diff;
  // Row j of either pass from prev, made both ways; the first difference.
  auto compare = [&](const char *pass, int j, bool made) {
    if (!made) return std::string("did not run");
    if (std::memcmp(plain, spanned, sizeof(LaneCell) * W) != 0)
      return std::string(pass) + " row " + std::to_string(j) + ": the rows differ";
    for (int s = 0; s < LANES; s++) {
      int32_t top = INT32_MIN, bottom = INT32_MAX;
      for (int k = 0; k < W; k++)
        for (int32_t v : {spanned[k].D[s], spanned[k].M[s], spanned[k].I[s]})
          top = std::max(top, v), bottom = std::min(bottom, v);
      if (hi[s] != top || lo[s] != bottom)
        return std::string(pass) + " row " + std::to_string(j) + " lane " + std::to_string(s) + ": span " +
               std::to_string(lo[s]) + ".." + std::to_string(hi[s]) + " row " + std::to_string(bottom) +
               ".." + std::to_string(top);
    }
    return std::string();
  };
  qor::lanes::lanes_sum_init_row(c.lm, prev);
  for (int j = 0; j < longest && diff.empty(); j++) {
    std::fill(hi, hi + LANES, 0), std::fill(lo, lo + LANES, 0);
    const bool made = qor::lanes::lanes_sum_forward_row(c.lm, c.group, j, c.mode, prev, plain) &&
                      qor::lanes::lanes_sum_forward_row(c.lm, c.group, j, c.mode, prev, spanned, hi, lo);
    diff = compare("forward", j, made);
    std::copy(spanned, spanned + W, prev);
  }
  qor::lanes::lanes_sum_backward_init(c.rlm, initial, nullptr);
  std::copy(initial, initial + W, prev);
  for (int j = longest - 1; j >= 0 && diff.empty(); j--) {
    std::fill(hi, hi + LANES, 0), std::fill(lo, lo + LANES, 0);
    const bool made =
        qor::lanes::lanes_sum_backward_residue(c.rlm, c.group, j, c.mode, prev, plain) &&
        qor::lanes::lanes_sum_backward_residue(c.rlm, c.group, j, c.mode, prev, spanned, hi, lo);
    diff = compare("backward", j, made);
    for (int s = 0; s < c.group.count; s++)  // an ended lane holds the initial row, as the callers keep it
      if (j >= c.group.seq[s].n)
        for (int k = 0; k < W; k++)
          spanned[k].D[s] = initial[k].D[s], spanned[k].M[s] = initial[k].M[s],
          spanned[k].I[s] = initial[k].I[s];
    std::copy(spanned, spanned + W, prev);
  }
  return diff;
}

#define REQUIRE_LANES() REQUIRE_AVX512_KERNELS()

TEST(LanesSumForward, EveryLaneGivesTheReferenceRowsAndTotal) {
  REQUIRE_LANES();
  qor::build_sumlog();
  qor::prepare_sumlog_poly();
  ASSERT_TRUE(qor::sumlog_poly_exact);
  for (unsigned seed = 1; seed <= 300; seed++) {
    std::mt19937 rng(40000 + seed);
    Case c;
    draw_case(rng, &c);
    ASSERT_EQ(lanes_against_reference(c), "") << "seed " << 40000 + seed << " " << c.describe();
  }
}

TEST(LanesSumBackward, EveryLaneGivesTheReferenceRowsFlowsAndTotalByStepAndByResidue) {
  REQUIRE_LANES();
  qor::build_sumlog();
  qor::prepare_sumlog_poly();
  ASSERT_TRUE(qor::sumlog_poly_exact);
  for (unsigned seed = 1; seed <= 300; seed++) {
    std::mt19937 rng(45000 + seed);
    Case c;
    draw_case(rng, &c);
    ASSERT_EQ(backward_against_reference(c), "") << "seed " << 45000 + seed << " " << c.describe();
    ASSERT_EQ(by_residue_against_steps(c), "") << "seed " << 45000 + seed << " " << c.describe();
  }
}

TEST(LanesSumSpan, RowsMadeWithTheirSpanAreTheRowsAndTheSpanIsTheirs) {
  REQUIRE_LANES();
  qor::build_sumlog();
  qor::prepare_sumlog_poly();
  ASSERT_TRUE(qor::sumlog_poly_exact);
  for (unsigned seed = 1; seed <= 150; seed++) {
    std::mt19937 rng(47000 + seed);
    Case c;
    draw_case(rng, &c);
    ASSERT_EQ(span_against_rows(c), "") << "seed " << 47000 + seed << " " << c.describe();
  }
}

#if QOR_LANES_X86
QOR_AVX512_WARNINGS_OFF
// a (+) b in each lane through the far test expecting a below b, expecting it above, and whole.
template <bool kPoly>
QOR_LANES void far_and_whole(const int32_t *a, const int32_t *b, int32_t *below, int32_t *above,
                             int32_t *whole) {
  using namespace qor::lanes;
  const W x = _mm512_loadu_si512(a), y = _mm512_loadu_si512(b);
  _mm512_storeu_si512(below, lsum_far<kPoly, FAR_A_BELOW>(x, y));
  _mm512_storeu_si512(above, lsum_far<kPoly, FAR_A_ABOVE>(x, y));
  _mm512_storeu_si512(whole, lsum<kPoly>(x, y));
}
QOR_AVX512_WARNINGS_ON

// The far test skips the correction only where it is 0: at differences on either side of the
// table's edges, on the expected side and the other, wrapping ones included, each alone in all
// lanes (so it alone decides) and all of them mixed in one vector, by polynomial and by table.
TEST(LanesSumFar, TheFarTestGivesTheWholeLogSumAtEveryDifference) {
  REQUIRE_LANES();
  qor::build_sumlog();
  qor::prepare_sumlog_poly();
  ASSERT_TRUE(qor::sumlog_poly_exact);
  const int32_t M = qor::SUMLOG_MAX;
  std::vector<std::pair<int32_t, int32_t>> pairs;  // (a, b)
  for (int32_t base : {0, qor::DP_INFINITY, -500000000})
    for (int32_t t : {-M - 2, -M - 1, -M, -M + 1, -1, 0, 1, M - 1, M, M + 1, M + 2, 80000, -80000})
      pairs.emplace_back(base + t, base);
  pairs.insert(pairs.end(), {{INT32_MAX, -10},
                             {-10, INT32_MAX},
                             {INT32_MIN, 0},
                             {0, INT32_MIN},
                             {INT32_MIN, INT32_MAX},
                             {INT32_MAX, INT32_MIN},
                             {INT32_MAX - M / 2, INT32_MIN + M / 2}});
  int32_t a[LANES], b[LANES], below[LANES], above[LANES], whole[LANES];
  auto check = [&](const std::string &what) {
    for (bool poly : {true, false}) {
      (poly ? far_and_whole<true> : far_and_whole<false>)(a, b, below, above, whole);
      for (int s = 0; s < LANES; s++) {
        EXPECT_EQ(below[s], whole[s])
            << what << " lane " << s << " a " << a[s] << " b " << b[s] << " poly " << poly;
        EXPECT_EQ(above[s], whole[s])
            << what << " lane " << s << " a " << a[s] << " b " << b[s] << " poly " << poly;
      }
    }
  };
  for (const auto &p : pairs) {
    std::fill(a, a + LANES, p.first), std::fill(b, b + LANES, p.second);
    check("alone");
  }
  for (size_t start = 0; start < pairs.size(); start += LANES) {
    for (int s = 0; s < LANES; s++)
      a[s] = pairs[(start + s) % pairs.size()].first, b[s] = pairs[(start + s) % pairs.size()].second;
    check("mixed");
  }
}
#endif

// The polynomial is process-wide state: whatever a test does to it, it is fitted afresh after.
class LanesSumFallback : public testing::Test {
 protected:
  void TearDown() override {
    qor::build_sumlog();
    qor::prepare_sumlog_poly();
  }
};

// A polynomial one unit off everywhere fails the check, and the lanes then take their corrections
// from the table: their rows stay the reference's, where the same polynomial taken as exact
// changes them. Building the table again and preparing its polynomial fits one that passes.
TEST_F(LanesSumFallback, APolynomialThatFailsTheCheckIsNotUsed) {
  REQUIRE_LANES();
  qor::build_sumlog();
  qor::prepare_sumlog_poly();
  for (int s = 0; s < qor::SUMLOG_QUAD_SEGMENTS; s++) qor::sumlog_quad[0][s] += 1.0f;
  auto differing = []() {
    int count = 0;
    for (unsigned seed = 1; seed <= 20; seed++) {
      std::mt19937 rng(60000 + seed);
      Case c;
      draw_case(rng, &c);
      count += !lanes_against_reference(c).empty();
      count += !backward_against_reference(c).empty();
    }
    return count;
  };
  qor::sumlog_poly_exact = true;  // as if it had not been checked
  EXPECT_GT(differing(), 0);
  EXPECT_FALSE(qor::check_sumlog_poly(nullptr));
  EXPECT_EQ(differing(), 0);
  for (unsigned seed = 1; seed <= 20; seed++) {  // the span along the table's corrections
    std::mt19937 rng(60000 + seed);
    Case c;
    draw_case(rng, &c);
    EXPECT_EQ(span_against_rows(c), "") << "seed " << 60000 + seed;
  }
  qor::build_sumlog();
  qor::prepare_sumlog_poly();
  EXPECT_TRUE(qor::sumlog_poly_exact);
}

}  // namespace
