// The forward log-sum pass with one sequence per lane (lanes_sum.h): one row of sixteen sequences
// at a time, node by node in increasing k as dprow_forward computes it. A row where some lane's
// residue is constrained runs its own instance, which adjusts the emissions (lanes_constraint.h).
//
// Sections: one row | passes
#include <algorithm>
#include <cstring>

#include "forward2/kernels/jump_rows.h"
#include "forward2/kernels/lanes_constraint.h"
#include "forward2/kernels/lanes_sum.h"
#include "forward2/kernels/lanes_sum_simd.h"

namespace qor {
namespace lanes {

#if QOR_LANES_X86
namespace {

QOR_AVX512_WARNINGS_OFF

// ---- One row ----------------------------------------------------------------------------------

// Row j from Q into R. Each lane's letter picks its emission costs from a node's 32-entry row
// (idx); kIn: the row grants jumps in (every lane alike), kOut: it grants jumps out in the lanes of
// out_lanes; kFar: the model has impossible D->I and I->D transitions at nearly every node
// (LaneModel::far_di); kSpan: each lane's largest and smallest value of the row go to hi and lo;
// kConstr: some lane's residue is constrained (con), its emission costs adjusted at every node.
template <bool kPoly, bool kFar, bool kIn, bool kOut, bool kSpan, bool kConstr>
QOR_LANES void forward_row(const LaneModel &lm, W idx, __mmask16 out_lanes, const LaneConstraint &con,
                           const LaneCell *Q, LaneCell *R, int32_t *hi, int32_t *lo) {
  const int L = lm.L;
  const FBtrans *T = lm.trans;
  const int32_t *em = lm.match, *ei = lm.insert;
  const W inf = VT::set1(DP_INFINITY);
  // With kFar, I->D is impossible, so a D's candidate from D is expected far below the one from
  // I; D->I is impossible, so an I's candidate from D is expected far above the one from I.
  constexpr int kFarD = kFar ? FAR_A_BELOW : FAR_NONE, kFarI = kFar ? FAR_A_ABOVE : FAR_NONE;
  // Node 0: D and M impossible; I from the previous row at node 0.
  W rd = inf, rm = inf;
  W i0 = emission(ei, 0, idx);
  if constexpr (kConstr) i0 = constrained_insert(con, i0);
  W ri = VT::add(i0, lsum3<kPoly, kFarI>(VT::add(VT::load(Q[0].D), VT::set1(T[0].d2i)), VT::add(VT::load(Q[0].M), VT::set1(T[0].m2i)),
                                     VT::add(VT::load(Q[0].I), VT::set1(T[0].i2i))));
  VT::store(R[0].D, inf), VT::store(R[0].M, inf), VT::store(R[0].I, ri);
  RowSpan<kSpan> span;
  span.note(inf, ri, inf);
  const W in_base = VT::add(VT::load(Q[1].D), VT::set1(lm.jump_in));  // read before row 1 is written
  const W out_cost = VT::set1(lm.jump_out);
  // The jumps out summed so far. Never above the infinity (a log-sum never exceeds the smaller of
  // its two costs), so it needs no cap.
  W out = inf;
  for (int k = 1; k <= L + 1; k++) {
    const FBtrans &t = T[k];
    // The emissions of each lane's residue (adjusted where it is constrained).
    W m = emission(em, k, idx), i = emission(ei, k, idx);
    if constexpr (kConstr)
      m = constrained_match<kPoly>(con, lm.info[k].label, m), i = constrained_insert(con, i);
    // D_k: silent move within the row, from the current row at k-1.
    const W D = lsum3<kPoly, kFarD>(VT::add(rd, VT::set1(t.d2d)), VT::add(rm, VT::set1(t.m2d)), VT::add(ri, VT::set1(t.i2d)));
    // M_k: from the previous row at k-1; I_k: from the previous row at k.
    W M = VT::add(m, lsum3<kPoly>(VT::add(VT::load(Q[k - 1].D), VT::set1(t.d2m)), VT::add(VT::load(Q[k - 1].M), VT::set1(t.m2m)),
                              VT::add(VT::load(Q[k - 1].I), VT::set1(t.i2m))));
    const W I = VT::add(i, lsum3<kPoly, kFarI>(VT::add(VT::load(Q[k].D), VT::set1(t.d2i)), VT::add(VT::load(Q[k].M), VT::set1(t.m2i)),
                                           VT::add(VT::load(Q[k].I), VT::set1(t.i2i))));
    if (k >= 2 && k <= L - 1) {  // local jumps, by the node's type
      const char type = lm.info[k].type;
      if (kIn && type != 'D' && type != 'E') M = cap(lsum<kPoly>(M, VT::add(in_base, m)));
      if (kOut && type != 'C' && type != 'D')
        out = _mm512_mask_mov_epi32(out, out_lanes, lsum<kPoly>(out, VT::add(M, out_cost)));
    }
    VT::store(R[k].D, D), VT::store(R[k].M, M), VT::store(R[k].I, I);
    rd = D, rm = M, ri = I;
    if (kOut && k == L) {  // the jumps out land in D_L, in the lanes that take them
      rd = _mm512_mask_mov_epi32(D, out_lanes, lsum<kPoly>(out, D));
      VT::store(R[L].D, rd);
    }
    span.note(rd, M, I);
  }
  span.give(hi, lo);
}

template <bool kPoly, bool kFar, bool kSpan, bool kConstr>
QOR_LANES void forward_row_by_jumps(bool in, __mmask16 out_lanes, const LaneModel &lm, W idx,
                                    const LaneConstraint &con, const LaneCell *Q, LaneCell *R, int32_t *hi,
                                    int32_t *lo) {
  if (in && out_lanes)
    forward_row<kPoly, kFar, true, true, kSpan, kConstr>(lm, idx, out_lanes, con, Q, R, hi, lo);
  else if (in)
    forward_row<kPoly, kFar, true, false, kSpan, kConstr>(lm, idx, 0, con, Q, R, hi, lo);
  else if (out_lanes)
    forward_row<kPoly, kFar, false, true, kSpan, kConstr>(lm, idx, out_lanes, con, Q, R, hi, lo);
  else
    forward_row<kPoly, kFar, false, false, kSpan, kConstr>(lm, idx, 0, con, Q, R, hi, lo);
}

// The row by the corrections at hand, the model and whether some lane's residue is constrained.
template <bool kSpan>
QOR_LANES void forward_row_by_model(bool in, __mmask16 out_lanes, const LaneModel &lm, W idx,
                                    const LaneConstraint &con, const LaneCell *Q, LaneCell *R, int32_t *hi,
                                    int32_t *lo) {
  if (con.lanes != 0) {  // rare: rows with a constrained residue have their own instances
    if (!sumlog_poly_exact)
      forward_row_by_jumps<false, false, kSpan, true>(in, out_lanes, lm, idx, con, Q, R, hi, lo);
    else if (lm.far_di)
      forward_row_by_jumps<true, true, kSpan, true>(in, out_lanes, lm, idx, con, Q, R, hi, lo);
    else
      forward_row_by_jumps<true, false, kSpan, true>(in, out_lanes, lm, idx, con, Q, R, hi, lo);
  } else if (!sumlog_poly_exact) {
    forward_row_by_jumps<false, false, kSpan, false>(in, out_lanes, lm, idx, con, Q, R, hi, lo);
  } else if (lm.far_di) {
    forward_row_by_jumps<true, true, kSpan, false>(in, out_lanes, lm, idx, con, Q, R, hi, lo);
  } else {
    forward_row_by_jumps<true, false, kSpan, false>(in, out_lanes, lm, idx, con, Q, R, hi, lo);
  }
}

// The letter of row j in each lane (0 where the lane's sequence has ended or the lane is unused),
// its residue's constraint, and the lanes that row j grants jumps out: all in local mode, in
// semi-local mode those whose last row it is (unless their sequence has one residue).
QOR_LANES void row_lanes(const LaneGroup &g, int j, int mode, W *idx, __mmask16 *out_lanes,
                         LaneConstraint *con) {
  *out_lanes = static_cast<__mmask16>(lanes_jumping_out(mode, j, g.count, [&g](int s) { return g.seq[s].n; }));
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

QOR_LANES void forward_row_any(const LaneModel &lm, const LaneGroup &g, int j, int mode, const LaneCell *Q,
                               LaneCell *R, int32_t *hi, int32_t *lo) {
  W idx;
  __mmask16 out_lanes;
  LaneConstraint con;
  row_lanes(g, j, mode, &idx, &out_lanes, &con);
  const bool in = row_jumps_in(mode, j);
  if (hi != nullptr)
    forward_row_by_model<true>(in, out_lanes, lm, idx, con, Q, R, hi, lo);
  else
    forward_row_by_model<false>(in, out_lanes, lm, idx, con, Q, R, nullptr, nullptr);
}

QOR_AVX512_WARNINGS_ON

}  // namespace

// ---- Passes -----------------------------------------------------------------------------------

bool lanes_supported() {
  return sumlog_poly_supported(SUMLOG_PATH_AVX512);
}

bool lanes_sum_forward_row(const LaneModel &lm, const LaneGroup &g, int j, int mode, const LaneCell *prev,
                           LaneCell *cur, int32_t *hi, int32_t *lo) {
  if (!lanes_supported()) return false;
  forward_row_any(lm, g, j, mode, prev, cur, hi, lo);
  return true;
}
#else
bool lanes_supported() {
  return false;
}

bool lanes_sum_forward_row(const LaneModel &, const LaneGroup &, int, int, const LaneCell *, LaneCell *,
                           int32_t *, int32_t *) {
  return false;
}
#endif

void lanes_sum_init_row(const LaneModel &lm, LaneCell *row) {
  std::vector<DPcell> one(lm.L + 2);
  init_dprow(lm.L, one.data(), lm.trans, nullptr);
  for (int k = 0; k <= lm.L + 1; k++)
    for (int s = 0; s < LANES; s++) row[k].D[s] = one[k].D, row[k].M[s] = one[k].M, row[k].I[s] = one[k].I;
}

bool lanes_sum_forward(const LaneModel &lm, const LaneGroup &g, int mode, LaneCell *rows, int32_t *totals) {
  if (!lanes_supported()) return false;
  const int W = lm.L + 2;
  int longest = 0;
  for (int s = 0; s < g.count; s++) longest = std::max(longest, g.seq[s].n);
  lanes_sum_init_row(lm, rows);
  for (int s = 0; s < g.count; s++) totals[s] = rows[lm.L + 1].D[s];
  for (int j = 0; j < longest; j++) {
    LaneCell *cur = rows + static_cast<size_t>(j + 1) * W;
    lanes_sum_forward_row(lm, g, j, mode, cur - W, cur);
    for (int s = 0; s < g.count; s++)
      if (g.seq[s].n == j + 1) totals[s] = cur[lm.L + 1].D[s];
  }
  return true;
}

}  // namespace lanes
}  // namespace qor
