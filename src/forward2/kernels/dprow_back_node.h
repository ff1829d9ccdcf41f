// One node of a backward row, shared by the scalar backward kernel (dprow_backward.cpp) and the
// edge nodes of its vector form (dprow_sum_fast.cpp). The two differ only in how a log-sum is
// formed (with or without a branch on the difference), which the Sum parameter supplies; the
// values are the same.
#ifndef QOR_FORWARD2_KERNELS_DPROW_BACK_NODE_H
#define QOR_FORWARD2_KERNELS_DPROW_BACK_NODE_H

#include <cstdint>

#include "forward2/dprow.h"
#include "forward2/sumlog.h"

namespace qor {
namespace backnode {

inline int32_t cap(int32_t x) {
  return x < DP_INFINITY ? x : DP_INFINITY;
}

// Jump state of one backward row.
struct BackJumps {
  int32_t in_base;   // Q[1].D + jump_out_cost: the mirror of the forward jump out
  int32_t out;       // X: the log-sum of M'_r + jump_in_cost, the mirror of the forward jump in
  int32_t out_cost;  // jump_in_cost
};

// Three candidates of one state: (d (+) i) capped, (+) m, capped.
template <class Sum>
inline int32_t logsum3(int32_t d, int32_t m, int32_t i) {
  return cap(Sum::sum(cap(Sum::sum(d, i)), m));
}

// Node r of the row (kIn, kOut: this node may take the jumps the row grants).
// Invariant: R[0..r-1] hold the current row, Q the previous backward row (residue j+1).
template <class Sum, bool kConstr, bool kIn, bool kOut>
inline void back_node(int r, const FBtrans *T, const int32_t *mcol, const int32_t *icol, const DPcell *Q,
                      DPcell *R, FBtrans *F, const PosConstraint *pc, const FBnodeinfo *info, BackJumps &jp) {
  const FBtrans &t = T[r];
  int32_t m = mcol[r], i = icol[r];
  if constexpr (kConstr) {  // m = min(INF, d (+) (m + z)), i = i + z
    int32_t d = info[r].label == pc->label ? pc->satisfied_cost : pc->unsatisfied_cost;
    m = cap(Sum::sum(d, m + pc->unconstrained_cost));
    i += pc->unconstrained_cost;
  }
  // The nine terms into node r.
  const int32_t dd = R[r - 1].D + t.d2d, dm = R[r - 1].M + t.m2d, di = R[r - 1].I + t.i2d;
  const int32_t md = Q[r - 1].D + t.d2m, mm = Q[r - 1].M + t.m2m, mi = Q[r - 1].I + t.i2m;
  const int32_t id = Q[r].D + t.d2i, im = Q[r].M + t.m2i, ii = Q[r].I + t.i2i;
  F[r] = FBtrans{dd, dm, di, md, mm, mi, id, im, ii};

  const int32_t D = logsum3<Sum>(dd, dm, di);      // D'_r: silent move within the row
  int32_t M = m + logsum3<Sum>(md, mm, mi);        // M'_r: emits residue j
  const int32_t I = i + logsum3<Sum>(id, im, ii);  // I'_r: emits residue j

  const char type = info[r].type;
  if constexpr (kIn) {  // from D'_1 of the previous row (forward: jump out of M_k)
    if (type != 'C' && type != 'D') M = cap(Sum::sum(M, jp.in_base + m));
  }
  if constexpr (kOut) {  // towards D'_L of this row (forward: jump in to M_k, the same adjusted m)
    if (type != 'D' && type != 'E') jp.out = cap(Sum::sum(jp.out, M + jp.out_cost));
  }
  R[r] = DPcell{D, M, I};
}

}  // namespace backnode
}  // namespace qor

#endif
