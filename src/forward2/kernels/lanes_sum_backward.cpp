// The backward log-sum pass with one sequence per lane (lanes_sum.h): one step of sixteen
// sequences at a time over the reversed model, each lane at its own residue counted from its
// sequence's end, node by node in increasing reverse node r as dprow_backward computes it, with
// the transition-flow row. A step where some lane's residue is constrained runs its own instance,
// which adjusts the emissions (lanes_constraint.h).
//
// Sections: one step | passes
#include <algorithm>
#include <vector>

#include "forward2/kernels/jump_rows.h"
#include "forward2/kernels/lanes_constraint.h"
#include "forward2/kernels/lanes_sum.h"
#include "forward2/kernels/lanes_sum_simd.h"

namespace qor {
namespace lanes {

#if QOR_LANES_X86
namespace {

QOR_AVX512_WARNINGS_OFF

// ---- One step ---------------------------------------------------------------------------------

// Writes the nine terms into one node.
QOR_LANES_INLINE void store_flow(LaneFlow &f, W dd, W dm, W di, W md, W mm, W mi, W id, W im, W ii) {
  VT::store(f.e[0], dd), VT::store(f.e[1], dm), VT::store(f.e[2], di);
  VT::store(f.e[3], md), VT::store(f.e[4], mm), VT::store(f.e[5], mi);
  VT::store(f.e[6], id), VT::store(f.e[7], im), VT::store(f.e[8], ii);
}

// One backward step from Q into R and F. Each lane's letter picks its emission costs (idx); the
// lanes of in_lanes take jumps in from D'_1 of Q (the forward jumps out), those of out_lanes jumps
// out towards D'_L (the forward jumps in). kIn, kOut: some lane does. kFlow: F is written. kFar:
// the model has impossible D->I and I->D transitions at nearly every node (LaneModel::far_di).
// kSpan: each lane's largest and smallest value of R go to hi and lo. kConstr: some lane's residue
// is constrained (con), its emission costs adjusted at every node by the reversed labels.
template <bool kPoly, bool kFar, bool kIn, bool kOut, bool kFlow, bool kSpan, bool kConstr>
QOR_LANES void backward_step(const LaneModel &lm, W idx, __mmask16 in_lanes, __mmask16 out_lanes,
                             const LaneConstraint &con, const LaneCell *Q, LaneCell *R, LaneFlow *F,
                             int32_t *hi, int32_t *lo) {
  const int L = lm.L;
  const FBtrans *T = lm.trans;
  const int32_t *em = lm.match, *ei = lm.insert;
  const W inf = VT::set1(DP_INFINITY);
  // With kFar, I->D is impossible, so a D's candidate from D is expected far below the one from
  // I; D->I is impossible, so an I's candidate from D is expected far above the one from I.
  constexpr int kFarD = kFar ? FAR_A_BELOW : FAR_NONE, kFarI = kFar ? FAR_A_ABOVE : FAR_NONE;
  {  // node 0: D and M impossible; I from the previous row at node 0 (only the insert cost adjusted)
    W i0 = emission(ei, 0, idx);
    if constexpr (kConstr) i0 = constrained_insert(con, i0);
    const W id = VT::add(VT::load(Q[0].D), VT::set1(T[0].d2i)), im = VT::add(VT::load(Q[0].M), VT::set1(T[0].m2i)),
            ii = VT::add(VT::load(Q[0].I), VT::set1(T[0].i2i));
    if (kFlow) store_flow(F[0], inf, inf, inf, inf, inf, inf, id, im, ii);
    VT::store(R[0].D, inf), VT::store(R[0].M, inf), VT::store(R[0].I, VT::add(i0, lsum3<kPoly, kFarI>(id, im, ii)));
  }
  const W in_base = VT::add(VT::load(Q[1].D), VT::set1(lm.jump_out)), out_cost = VT::set1(lm.jump_in);
  // The jumps out summed so far. Never above the infinity (a log-sum never exceeds the smaller of
  // its two costs), so it needs no cap.
  W out = inf;
  W rd = inf, rm = inf, ri = VT::load(R[0].I);
  RowSpan<kSpan> span;
  span.note(inf, ri, inf);
  for (int r = 1; r <= L + 1; r++) {
    const FBtrans &t = T[r];
    // The emissions of each lane's residue (adjusted where it is constrained).
    W m = emission(em, r, idx), i = emission(ei, r, idx);
    if constexpr (kConstr)
      m = constrained_match<kPoly>(con, lm.info[r].label, m), i = constrained_insert(con, i);
    // The nine terms into node r.
    const W dd = VT::add(rd, VT::set1(t.d2d)), dm = VT::add(rm, VT::set1(t.m2d)), di = VT::add(ri, VT::set1(t.i2d));
    const W md = VT::add(VT::load(Q[r - 1].D), VT::set1(t.d2m)), mm = VT::add(VT::load(Q[r - 1].M), VT::set1(t.m2m)),
            mi = VT::add(VT::load(Q[r - 1].I), VT::set1(t.i2m));
    const W id = VT::add(VT::load(Q[r].D), VT::set1(t.d2i)), im = VT::add(VT::load(Q[r].M), VT::set1(t.m2i)),
            ii = VT::add(VT::load(Q[r].I), VT::set1(t.i2i));
    if (kFlow) store_flow(F[r], dd, dm, di, md, mm, mi, id, im, ii);
    const W D = lsum3<kPoly, kFarD>(dd, dm, di);          // D'_r: silent move within the row
    W M = VT::add(m, lsum3<kPoly>(md, mm, mi));               // M'_r: emits the lane's residue
    const W I = VT::add(i, lsum3<kPoly, kFarI>(id, im, ii));  // I'_r: emits the lane's residue
    if (r >= 2 && r <= L - 1) {                           // local jumps, by the node's type
      const char type = lm.info[r].type;
      if (kIn && type != 'C' && type != 'D')
        M = _mm512_mask_mov_epi32(M, in_lanes, cap(lsum<kPoly>(M, VT::add(in_base, m))));
      if (kOut && type != 'D' && type != 'E')
        out = _mm512_mask_mov_epi32(out, out_lanes, lsum<kPoly>(out, VT::add(M, out_cost)));
    }
    VT::store(R[r].D, D), VT::store(R[r].M, M), VT::store(R[r].I, I);
    rd = D, rm = M, ri = I;
    if (kOut && r == L) {  // the jumps out land in D'_L, in the lanes that take them
      rd = _mm512_mask_mov_epi32(D, out_lanes, lsum<kPoly>(out, D));
      VT::store(R[L].D, rd);
    }
    span.note(rd, M, I);
  }
  span.give(hi, lo);
}

template <bool kPoly, bool kFar, bool kFlow, bool kSpan, bool kConstr>
QOR_LANES void backward_step_by_jumps(__mmask16 in_lanes, __mmask16 out_lanes, const LaneModel &lm, W idx,
                                      const LaneConstraint &con, const LaneCell *Q, LaneCell *R, LaneFlow *F,
                                      int32_t *hi, int32_t *lo) {
  if (in_lanes && out_lanes)
    backward_step<kPoly, kFar, true, true, kFlow, kSpan, kConstr>(lm, idx, in_lanes, out_lanes, con, Q, R, F,
                                                                  hi, lo);
  else if (in_lanes)
    backward_step<kPoly, kFar, true, false, kFlow, kSpan, kConstr>(lm, idx, in_lanes, 0, con, Q, R, F, hi,
                                                                   lo);
  else if (out_lanes)
    backward_step<kPoly, kFar, false, true, kFlow, kSpan, kConstr>(lm, idx, 0, out_lanes, con, Q, R, F, hi,
                                                                   lo);
  else
    backward_step<kPoly, kFar, false, false, kFlow, kSpan, kConstr>(lm, idx, 0, 0, con, Q, R, F, hi, lo);
}

// The step with or without the flow row and the span, by the corrections at hand, the model and
// whether some lane's residue is constrained.
template <bool kFlow, bool kSpan>
QOR_LANES void backward_step_by_model(__mmask16 in_lanes, __mmask16 out_lanes, const LaneModel &lm, W idx,
                                      const LaneConstraint &con, const LaneCell *Q, LaneCell *R, LaneFlow *F,
                                      int32_t *hi, int32_t *lo) {
  if (con.lanes != 0) {  // rare: steps with a constrained residue have their own instances
    if (!sumlog_poly_exact)
      backward_step_by_jumps<false, false, kFlow, kSpan, true>(in_lanes, out_lanes, lm, idx, con, Q, R, F, hi,
                                                               lo);
    else if (lm.far_di)
      backward_step_by_jumps<true, true, kFlow, kSpan, true>(in_lanes, out_lanes, lm, idx, con, Q, R, F, hi,
                                                             lo);
    else
      backward_step_by_jumps<true, false, kFlow, kSpan, true>(in_lanes, out_lanes, lm, idx, con, Q, R, F, hi,
                                                              lo);
  } else if (!sumlog_poly_exact) {
    backward_step_by_jumps<false, false, kFlow, kSpan, false>(in_lanes, out_lanes, lm, idx, con, Q, R, F, hi,
                                                              lo);
  } else if (lm.far_di) {
    backward_step_by_jumps<true, true, kFlow, kSpan, false>(in_lanes, out_lanes, lm, idx, con, Q, R, F, hi,
                                                            lo);
  } else {
    backward_step_by_jumps<true, false, kFlow, kSpan, false>(in_lanes, out_lanes, lm, idx, con, Q, R, F, hi,
                                                             lo);
  }
}

// Step t of every lane: the letter of its residue j = length-1-t (0 where the lane has none), the
// residue's constraint, and the lanes that take jumps: in (the forward jumps out) in local mode, or in
// semi-local mode at the lane's last residue unless its sequence has one; out (the forward jumps in) in local
// mode, or in semi-local mode at the lane's residue 0.
QOR_LANES void step_lanes(const LaneGroup &g, int t, int mode, W *idx, __mmask16 *in_lanes,
                          __mmask16 *out_lanes, LaneConstraint *con) {
  alignas(64) int32_t letter[LANES] = {};
  LaneConstraintRow c;
  unsigned in = 0, out = 0;
  for (int s = 0; s < g.count; s++) {
    const int n = g.seq[s].n, j = n - 1 - t;
    if (j >= 0) letter[s] = g.seq[s].letters[j], c.note(g.seq[s].constraints, s, j);
    if (row_jumps_out(mode, j, n)) in |= 1u << s;
    if (row_jumps_in(mode, j)) out |= 1u << s;
  }
  *idx = VT::load(letter);
  *in_lanes = static_cast<__mmask16>(in);
  *out_lanes = static_cast<__mmask16>(out);
  *con = c.take();
}

// Residue j in every lane (letter 0 where the lane's sequence has none), its constraint, and the
// lanes that take jumps at it, as step_lanes gives them for the lane's own step.
QOR_LANES void residue_lanes(const LaneGroup &g, int j, int mode, W *idx, __mmask16 *in_lanes,
                             __mmask16 *out_lanes, LaneConstraint *con) {
  const unsigned all = (1u << g.count) - 1;
  const unsigned in = lanes_jumping_out(mode, j, g.count, [&g](int s) { return g.seq[s].n; });
  const unsigned out = row_jumps_in(mode, j) ? all : 0;
  *in_lanes = static_cast<__mmask16>(in);
  *out_lanes = static_cast<__mmask16>(out);
  *con = residue_constraints(g, j);
  if (g.by_row != nullptr) {
    *idx = _mm512_loadu_si512(g.by_row + static_cast<int64_t>(j) * LANES);
    return;
  }
  alignas(64) int32_t letter[LANES] = {};
  for (int s = 0; s < g.count; s++)
    if (j < g.seq[s].n) letter[s] = g.seq[s].letters[j];
  *idx = VT::load(letter);
}

QOR_LANES void backward_step_any(const LaneModel &lm, const LaneGroup &g, int t, int mode, const LaneCell *Q,
                                 LaneCell *R, LaneFlow *F, bool by_residue = false, int32_t *hi = nullptr,
                                 int32_t *lo = nullptr) {
  W idx;
  __mmask16 in_lanes, out_lanes;
  LaneConstraint con;
  if (by_residue)
    residue_lanes(g, t, mode, &idx, &in_lanes, &out_lanes, &con);
  else
    step_lanes(g, t, mode, &idx, &in_lanes, &out_lanes, &con);
  if (F != nullptr)
    backward_step_by_model<true, false>(in_lanes, out_lanes, lm, idx, con, Q, R, F, nullptr, nullptr);
  else if (hi != nullptr)
    backward_step_by_model<false, true>(in_lanes, out_lanes, lm, idx, con, Q, R, F, hi, lo);
  else
    backward_step_by_model<false, false>(in_lanes, out_lanes, lm, idx, con, Q, R, F, nullptr, nullptr);
}

QOR_AVX512_WARNINGS_ON

}  // namespace
#endif

// ---- Passes -----------------------------------------------------------------------------------

void lanes_sum_backward_init(const LaneModel &lm, LaneCell *row, LaneFlow *flow) {
  const int W = lm.L + 2;
  std::vector<DPcell> one(W);
  std::vector<FBtrans> f(W);
  init_dprow(lm.L, one.data(), lm.trans, f.data());
  for (int k = 0; k < W; k++) {
    const int32_t *e = &f[k].d2d;
    for (int s = 0; s < LANES; s++) {
      row[k].D[s] = one[k].D, row[k].M[s] = one[k].M, row[k].I[s] = one[k].I;
      if (flow != nullptr)
        for (int x = 0; x < 9; x++) flow[k].e[x][s] = e[x];
    }
  }
}

bool lanes_sum_backward_step(const LaneModel &lm, const LaneGroup &g, int t, int mode, const LaneCell *prev,
                             LaneCell *cur, LaneFlow *flow) {
  if (!lanes_supported()) return false;
#if QOR_LANES_X86
  backward_step_any(lm, g, t, mode, prev, cur, flow);
#else
  (void)lm, (void)g, (void)t, (void)mode, (void)prev, (void)cur, (void)flow;
#endif
  return true;
}

bool lanes_sum_backward_residue(const LaneModel &lm, const LaneGroup &g, int j, int mode,
                                const LaneCell *prev, LaneCell *cur, int32_t *hi, int32_t *lo) {
  if (!lanes_supported()) return false;
#if QOR_LANES_X86
  backward_step_any(lm, g, j, mode, prev, cur, nullptr, true, hi, lo);
#else
  (void)lm, (void)g, (void)j, (void)mode, (void)prev, (void)cur, (void)hi, (void)lo;
#endif
  return true;
}

bool lanes_sum_backward(const LaneModel &lm, const LaneGroup &g, int mode, LaneCell *rows, LaneFlow *flows,
                        int32_t *totals) {
  if (!lanes_supported()) return false;
  const int W = lm.L + 2;
  lanes_sum_backward_init(lm, rows, flows);
  int longest = 0;
  for (int s = 0; s < g.count; s++) {
    longest = std::max(longest, g.seq[s].n);
    totals[s] = rows[lm.L + 1].D[s];
  }
  for (int t = 0; t < longest; t++) {
    LaneCell *cur = rows + static_cast<size_t>(t + 1) * W;
    lanes_sum_backward_step(lm, g, t, mode, cur - W, cur,
                            flows != nullptr ? flows + static_cast<size_t>(t + 1) * W : nullptr);
    for (int s = 0; s < g.count; s++)
      if (g.seq[s].n == t + 1) totals[s] = cur[lm.L + 1].D[s];
  }
  return true;
}

}  // namespace lanes
}  // namespace qor
