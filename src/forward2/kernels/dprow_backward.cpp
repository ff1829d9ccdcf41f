// Backward kernel, scalar reference (the vector form is in dprow_sum_fast.cpp): log-sum over the reversed
// model, writing the transition-flow row.
//
// The recurrence is the one of every row kernel, run over the reversed tables (reverse node r is
// forward node L+1-r, and the residues arrive from last to first): node 0, then nodes 1..L+1 with
// D from the current row at r-1, M from the previous row at r-1 and I from the previous row at r,
// combined by log-sum. Beside the row it writes the flow row: each of the nine transition terms
// into node r (predecessor plus transition cost) before they are combined.
//
// Local jumps are those of the forward model read backwards, so that both directions sum over the
// same paths:
//   - a forward jump out of M_k into D_L becomes a jump from D'_1 of the previous backward row
//     into M'_r: granted in the rows where the forward model jumps out, at nodes whose type allows
//     a jump out, at the cost jump_out_cost;
//   - a forward jump in from D_1 into M_k becomes a jump out of M'_r into D'_L of the same row:
//     granted in the rows where the forward model jumps in, at nodes whose type allows a jump in,
//     at the cost jump_in_cost.
// A jump in pays the match cost of M_k after the constraint adjustment, like every other entry
// into M_k; so its mirror here leaves M'_r with the same adjusted cost as every other way out.
//
// Sections: combination | one row | kernel entry (one node: dprow_back_node.h)
#include "forward2/dprow.h"
#include "forward2/sumlog.h"
#include "forward2/kernels/dprow_back_node.h"
#include "forward2/kernels/dprow_impl.h"
#include "forward2/kernels/dprow_variants.h"

namespace qor {
namespace {

// ---- Combination ------------------------------------------------------------------------------

using backnode::BackJumps;
using backnode::cap;
using backnode::logsum3;

// The log-sum of the reference.
struct PlainSum {
  static int32_t sum(int32_t a, int32_t b) { return sumlog(a, b); }
};

template <bool kConstr, bool kIn, bool kOut>
inline void back_node(int r, const FBtrans *T, const int32_t *mcol, const int32_t *icol, const DPcell *Q,
                      DPcell *R, FBtrans *F, const PosConstraint *pc, const FBnodeinfo *info, BackJumps &jp) {
  backnode::back_node<PlainSum, kConstr, kIn, kOut>(r, T, mcol, icol, Q, R, F, pc, info, jp);
}

// ---- One row ----------------------------------------------------------------------------------

template <bool kConstr, bool kIn, bool kOut>
void back_row(const DProwArgs &a, const PosConstraint *pc) {
  const FBtrans *T = a.trans;
  const int32_t *mcol = a.mcol, *icol = a.icol;
  const DPcell *Q = a.prev;
  DPcell *R = a.cur;
  FBtrans *F = a.flow;
  const FBnodeinfo *info = a.info;
  const int L = a.L;
  BackJumps jp{0, DP_INFINITY, a.jump_in_cost};
  if constexpr (kIn) jp.in_base = Q[1].D + a.jump_out_cost;

  // Node 0: D and M impossible; I from the previous row at node 0 (only the insert cost adjusted).
  {
    int32_t i0 = icol[0];
    if constexpr (kConstr) i0 += pc->unconstrained_cost;
    const int32_t id = Q[0].D + T[0].d2i, im = Q[0].M + T[0].m2i, ii = Q[0].I + T[0].i2i;
    F[0] = FBtrans{DP_INFINITY, DP_INFINITY, DP_INFINITY, DP_INFINITY, DP_INFINITY, DP_INFINITY, id, im, ii};
    R[0] = DPcell{DP_INFINITY, DP_INFINITY, i0 + logsum3<PlainSum>(id, im, ii)};
  }
  // Node 1: never jumps.
  back_node<kConstr, false, false>(1, T, mcol, icol, Q, R, F, pc, info, jp);
  // Nodes 2..L-1: the only nodes where local jumps happen.
  for (int r = 2; r <= L - 1; r++) back_node<kConstr, kIn, kOut>(r, T, mcol, icol, Q, R, F, pc, info, jp);
  // Node L (when L > 1), where the jumps out land in D'_L.
  if (L > 1) back_node<kConstr, false, false>(L, T, mcol, icol, Q, R, F, pc, info, jp);
  if constexpr (kOut) R[L].D = cap(sumlog(jp.out, R[L].D));
  // End node L+1 (the forward begin node).
  back_node<kConstr, false, false>(L + 1, T, mcol, icol, Q, R, F, pc, info, jp);
}

}  // namespace

// ---- Kernel entry -----------------------------------------------------------------------------

// dprow_backward_ref: row j of the backward pass (residue j of n; the previous row is that of j+1,
//   or the initial backward row for j = n-1) over the reversed tables T, reversed emission
//   columns and reversed node information; writes the current row and the flow row and returns
//   the current row. The reversed model jumps in where the forward model jumps out (semi-local:
//   residue n-1, not when n is 1; local: every residue) and jumps out where the forward model
//   jumps in (semi-local: residue 0; local: every residue). All nodes 0..L+1 are computed.
DPcell *dprow_backward_ref(const DProwArgs &args) {
  const PosConstraint *pc;
  dprow::with_row_case<true>(args, &pc, [&](auto kConstr, auto kIn, auto kOut) {
    back_row<decltype(kConstr)::value, decltype(kIn)::value, decltype(kOut)::value>(args, pc);
  });
  return args.cur;
}

}  // namespace qor
