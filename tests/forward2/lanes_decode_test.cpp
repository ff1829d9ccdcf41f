// The posterior-decoding sweep in lanes against forback2 with the scalar reference kernels, lane by
// lane: the state and transition posteriors the alignment DP reads (as forback2 leaves them in PD),
// the alignment's cost and its path list. Random models (all costs alike, so that the alignment's
// ties and their order show, costs that nearly tie, costs spread wide), groups
// of 1..16 sequences mixing 1, a few and hundreds of residues, some with constrained residues
// (residues constrained in every lane, in some, in none; labels satisfied and not), styles 4 and 5,
// every local option and equal and unequal jump probabilities, with the log-sum corrections from
// the polynomial and (one seed in four) from the table.
#include "forward2/kernels/lanes_decode.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dp_test_support.h"
#include "forward2/align_run.h"
#include "forward2/kernels/dprow_variants.h"
#include "forward2/sumlog_poly.h"

namespace {

using qor::lanes::LaneCell;
using qor::lanes::LANES;

// The lane rows of both log-sum passes of group g as the decoding sweep takes them.
struct PassRows {
  std::vector<LaneCell> fwd, back, initial;
};

void lane_passes(const qor::LaneModel &lm, const qor::LaneModel &rlm,
                 const qor::LaneGroup &g, int mode, PassRows *p, int32_t *total) {
  const int W = lm.L + 2;
  int longest = 0;
  for (int s = 0; s < g.count; s++) longest = std::max(longest, g.seq[s].n);
  p->fwd.resize(static_cast<size_t>(longest + 1) * W);
  p->back.resize(static_cast<size_t>(longest) * W);
  p->initial.resize(W);
  ASSERT_TRUE(qor::lanes::lanes_sum_forward(lm, g, mode, p->fwd.data(), total));
  qor::lanes::lanes_sum_backward_init(rlm, p->initial.data(), nullptr);
  for (int j = longest - 1; j >= 0; j--) {
    LaneCell *cur = p->back.data() + static_cast<size_t>(j) * W;
    const LaneCell *prev = j == longest - 1 ? p->initial.data() : cur + W;
    ASSERT_TRUE(qor::lanes::lanes_sum_backward_residue(rlm, g, j, mode, prev, cur));
    for (int s = 0; s < g.count; s++)  // a lane whose sequence has ended holds the initial row
      if (j >= g.seq[s].n)
        for (int k = 0; k < W; k++)
          cur[k].D[s] = p->initial[k].D[s], cur[k].M[s] = p->initial[k].M[s],
          cur[k].I[s] = p->initial[k].I[s];
  }
}

// Constraints on seq in the rows pattern marks (0 none, 1 every constrained sequence, 2 about
// half of them): labels mostly near the node a residue at that place would match, some of none of
// the model's; the costs of a constraint file (0, 80000, 80000) or others.
void constrain(std::mt19937 &rng, qor::Sequence *seq, int L, const std::vector<int> &pattern) {
  const int n = seq->length;
  seq->constraints = static_cast<qor::PosConstraint *>(qor::mem_alloc(n * sizeof(qor::PosConstraint)));
  for (int j = 0; j < n; j++) {
    seq->constraints[j] = qor::noPosConstraint;
    if (pattern[j] == 0 || (pattern[j] == 2 && rng() % 2)) continue;
    const int near = 1 + static_cast<int>(static_cast<int64_t>(j) * L / n) + static_cast<int>(rng() % 5) - 2;
    const int32_t label = rng() % 8 == 0 ? L + 9 : std::max(0, std::min(L + 1, near));
    seq->constraints[j] = rng() % 2 ? qor::PosConstraint{label, 0, 80000, 80000}
                                    : qor::PosConstraint{label, static_cast<int32_t>(rng() % 3000),
                                                         static_cast<int32_t>(rng() % 9000),
                                                         static_cast<int32_t>(rng() % 2000)};
  }
}

// The first difference between lane s's sweep and forback2's run on the same sequence ("" when
// none): posteriors, cost and path list.
std::string lane_against_forback2(qor::Sequence *seq, int style, const qor::lanes::DecodeTap &tap,
                                  int32_t best, const std::vector<int32_t> &path) {
  const int L = qor::dp_thread_engine().FB->length, W = L + 2, n = seq->length;
  qor::forback2(seq, nullptr, 0);
  for (int j = 0; j < n; j++)
    for (int k = 0; k < W; k++) {
      const std::string at = " residue " + std::to_string(j) + " node " + std::to_string(k);
      if (tap.mposterior[j * W + k] != qor::dp_thread_engine().PD->mposterior[j][k])
        return "M posterior" + at + ": " + std::to_string(tap.mposterior[j * W + k]) + " reference " +
               std::to_string(qor::dp_thread_engine().PD->mposterior[j][k]);
      if (tap.iposterior[j * W + k] != qor::dp_thread_engine().PD->iposterior[j][k])
        return "I posterior" + at + ": " + std::to_string(tap.iposterior[j * W + k]) + " reference " +
               std::to_string(qor::dp_thread_engine().PD->iposterior[j][k]);
      if (style != 4) continue;
      const int32_t *got = &tap.ptrans[(j + 1) * W + k].d2d, *want = &qor::dp_thread_engine().PD->ptrans[j][k].d2d;
      for (int x = 0; x < 9; x++)
        if (got[x] != want[x])
          return "transition posterior " + std::to_string(x) + at + ": " + std::to_string(got[x]) +
                 " reference " + std::to_string(want[x]);
    }
  if (style == 4)
    for (int k = 1; k < W; k++)
      if (tap.ptrans[k].d2d != qor::dp_thread_engine().PD->ptrans[-1][k].d2d)
        return "initial delete posterior node " + std::to_string(k);
  const int32_t want_best = qor::dp_thread_engine().posspace[static_cast<int64_t>(n + 2) * qor::dp_thread_engine().rowlen + L + 1].D;
  if (best != want_best) return "cost " + std::to_string(best) + " reference " + std::to_string(want_best);
  const int len = qor::posterior_decoded_path(qor::dp_thread_engine(), seq, style);
  for (int x = 0; x <= len; x++)
    if (x >= static_cast<int>(path.size()) || path[x] != qor::dp_thread_engine().alignspace[x])
      return "path entry " + std::to_string(x) + ": " +
             (x < static_cast<int>(path.size()) ? std::to_string(path[x]) : "none") + " reference " +
             std::to_string(qor::dp_thread_engine().alignspace[x]);
  return "";
}

TEST(LanesDecode, EveryLaneGivesTheReferencePosteriorsCostAndPath) {
  REQUIRE_AVX512_KERNELS();
  const int saved_maxmem = qor::maxmem, saved_posmem = qor::maxposdecodemem;
  qor::maxmem = qor::maxposdecodemem = 100000000;
  int compared = 0;
  for (unsigned seed = 1; seed <= 40; seed++) {
    std::mt19937 rng(9300 + seed);
    const int L = 3 + static_cast<int>(rng() % 120);
    const int sw = static_cast<int>(rng() % 4), style = seed % 2 ? 4 : 5;
    const int costs[] = {0, 3, 4000};  // all alike (ties everywhere), near alike, spread
    qor::Model *model = dptest::random_model(rng, L, costs[rng() % 3]);
    const double jin = rng() % 2 ? 1.0 : 0.3, jout = rng() % 3 == 0 ? jin : 0.05;
    const int count = seed % 4 == 0 ? 1 + static_cast<int>(rng() % 15) : LANES;
    std::vector<qor::Sequence *> seqs;
    qor::LaneGroup g;
    g.count = count;
    int longest = 0;
    for (int s = 0; s < count; s++) {
      const int kind = static_cast<int>(rng() % 8);
      const int n = kind == 0  ? 1
                    : kind < 6 ? 1 + static_cast<int>(rng() % 40)
                               : 200 + static_cast<int>(rng() % 150);
      seqs.push_back(dptest::random_sequence(rng, n, ("s" + std::to_string(s)).c_str()));
      g.seq[s].letters = seqs.back()->tracks[0].letters;
      g.seq[s].n = n;
      longest = std::max(longest, n);
    }
    int constrained = 0;
    if (seed % 3 != 0) {  // two seeds in three: some sequences constrained
      std::vector<int> pattern(longest);
      for (int &p : pattern) p = static_cast<int>(rng() % 3);
      for (int s = 0; s < count; s++)
        if (rng() % 3 != 0) {
          constrain(rng, seqs[s], L, pattern);
          g.seq[s].constraints = seqs[s]->constraints;
          constrained++;
        }
    }
    const bool table = seed % 4 == 1;  // the corrections the lanes fall back to
    const std::string where = "seed " + std::to_string(9300 + seed) + " L " + std::to_string(L) + " sw " +
                              std::to_string(sw) + " style " + std::to_string(style) + " constrained " +
                              std::to_string(constrained) + (table ? " table" : " polynomial");
    qor::dprow_select_path(qor::DPROW_SCALAR);
    qor::setup_alignment(&model, nullptr, 1, longest, sw, jin, jout, style, 0);
    qor::prepare_sumlog_poly();
    const bool exact = qor::sumlog_poly_exact;
    ASSERT_TRUE(exact);
    qor::sumlog_poly_exact = !table;
    qor::LaneModel lm, rlm;
    qor::LaneTables tables, rtables;
    ASSERT_TRUE(qor::prepare_lane_model(qor::dp_thread_engine().FB, 0, qor::dp_thread_engine().jump_in_cost, qor::dp_thread_engine().jump_out_cost, &tables, &lm)) << where;
    ASSERT_TRUE(qor::prepare_lane_model(qor::dp_thread_engine().FB, 1, qor::dp_thread_engine().jump_in_cost, qor::dp_thread_engine().jump_out_cost, &rtables, &rlm)) << where;
    PassRows rows;
    int32_t total[LANES] = {};
    lane_passes(lm, rlm, g, style == 4 ? 0 : qor::dp_thread_engine().SW_mode, &rows, total);
    const qor::lanes::DecodeRows dr{rows.fwd.data(), rows.back.data(), rows.initial.data()};
    const int W = L + 2;
    // The sweep as the runs take it, with no lane tapped: each lane's cost and path must be the
    // tapped sweep's (which are compared with forback2 below).
    qor::lanes::DecodeWork plain;
    int32_t plain_best[LANES] = {};
    ASSERT_TRUE(qor::lanes::lanes_decode_sweep(rlm, qor::dp_thread_engine().FB->nodeinfo, g, style, qor::dp_thread_engine().SW_mode, total, dr,
                                               plain, plain_best));
    for (int s = 0; s < count; s++) {
      const int n = g.seq[s].n;
      std::vector<int32_t> mp(static_cast<size_t>(n) * W), ip(mp.size());
      std::vector<qor::FBtrans> pt(static_cast<size_t>(n + 1) * W);
      qor::lanes::DecodeTap tap;
      tap.lane = s, tap.mposterior = mp.data(), tap.iposterior = ip.data(), tap.ptrans = pt.data();
      qor::lanes::DecodeWork work;
      int32_t best[LANES] = {};
      ASSERT_TRUE(qor::lanes::lanes_decode_sweep(rlm, qor::dp_thread_engine().FB->nodeinfo, g, style, qor::dp_thread_engine().SW_mode, total, dr,
                                                 work, best, &tap));
      std::vector<int32_t> path(n + 2 * L + 4);
      const int len =
          qor::lanes::lanes_decode_traceback(work, L, s, n, path.data(), static_cast<int>(path.size()));
      path.resize(len < 0 ? 0 : len + 1);
      std::vector<int32_t> plain_path(n + 2 * L + 4);
      const int plain_len = qor::lanes::lanes_decode_traceback(plain, L, s, n, plain_path.data(),
                                                               static_cast<int>(plain_path.size()));
      plain_path.resize(plain_len < 0 ? 0 : plain_len + 1);
      EXPECT_EQ(plain_best[s], best[s]) << where << " lane " << s << ": cost without the tap";
      EXPECT_EQ(plain_path, path) << where << " lane " << s << ": path without the tap";
      ASSERT_EQ(lane_against_forback2(seqs[s], style, tap, best[s], path), "")
          << where << " lane " << s << " of " << count << ", length " << n;
      compared++;
    }
    qor::sumlog_poly_exact = exact;
    qor::free_forward2();
    qor::dprow_select_path(qor::dprow_supported_path());
    for (qor::Sequence *q : seqs) qor::free_sequence(q);
    qor::free_model(model);
  }
  qor::maxmem = saved_maxmem;
  qor::maxposdecodemem = saved_posmem;
  EXPECT_GT(compared, 100);
}

}  // namespace
