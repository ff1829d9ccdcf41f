// The two log-sum row kernels (dprow_forward, dprow_backward) in vector form, beside their scalar
// references (dprow_forward.cpp, dprow_backward.cpp).
//
// As in the vector minimum kernels (dprow_min_fast.cpp) a row is computed in blocks of eight
// nodes, each in two passes. The match/insert pass takes the eight nodes at once: M and I read only
// the previous row, so they, the constraint adjustment and the jump in need no neighbour's result;
// every log-sum a (+) b = min(a, b) - SUMLOG[|a - b|] (no correction beyond the table) is formed
// with one table gather for eight nodes. The pass also forms the two delete terms that come from
// this row's M and I at the node below, and (backward) writes entries 2..9 of the flow records.
// The serial pass then runs, one node at a time and one block behind, the row's chains: D from the
// D below, the log-sum of the local jumps out (and the flow entry 1, D to D). D waits for the D
// below only when that term comes within the table of the insert term: otherwise its value was
// formed by the vector pass (see serial_chain). Every log-sum is the reference's, with the same
// operands in the same order, so the rows are identical.
//
// Nodes 0 and 1, the nodes below L that do not fill a block, node L and the end node run scalar
// code: the forward kernel the reference's own (dprow_impl.h), the backward kernel the node step
// below, written as the reference's. The vector forms (dprow_forward_avx2, dprow_forward_pair_avx2,
// dprow_backward_avx2) need AVX2; dprow_dispatch.cpp runs them only when the processor has it and
// the implementation chosen (dprow_select_path) is DPROW_AVX2 or above, the references otherwise.
//
// Sections: vector helpers | forward | backward scalar nodes | backward | kernels
#include <cstddef>
#include <cstdint>

#include "forward2/kernels/dprow_back_node.h"
#include "forward2/kernels/dprow_impl.h"
#include "forward2/kernels/dprow_variants.h"

#if QOR_KERNELS_X86
#include <immintrin.h>

#include "forward2/kernels/dprow_avx2.h"
#endif

namespace qor {
namespace sumfast {
namespace {

#if QOR_KERNELS_X86
using namespace ::qor::avx2;  // the shared vector helpers

// The steps of a row are always inlined: a row's state then stays in registers.
#define QOR_AVX2_INLINE QOR_AVX2 inline __attribute__((always_inline))

// ---- Scalar helpers ---------------------------------------------------------------------------

// sumlog(a, b) without a branch on the difference (the serial chains would mispredict it): the
// index is clamped to the padded table's 0 beyond the end, so no test follows the look-up.
inline int32_t sumlog_nb(int32_t a, int32_t b) {
  const int32_t lo = a < b ? a : b;
  const uint32_t d = static_cast<uint32_t>(a < b ? b - a : a - b);
  const uint32_t index = d < SUMLOG_MAX + 1 ? d : SUMLOG_MAX + 1;
  return lo - sumlog_padded[index];
}

// ---- Vector helpers ---------------------------------------------------------------------------

// min(x, DP_INFINITY).
QOR_AVX2 inline V vcap(V x) {
  return VT::min(x, VT::set1(DP_INFINITY));
}
// a (+) b of sumlog, lane by lane: the lower value less the table's correction for the difference
// (none beyond the table).
// When no lane's difference falls inside the table (terms through impossible transitions, a
// common case) the look-up is skipped: a gather costs more than the rest of the log-sum.
QOR_AVX2 inline V vsumlog(V a, V b) {
  V diff = _mm256_abs_epi32(_mm256_sub_epi32(a, b));
  V index = _mm256_min_epu32(diff, VT::set1(SUMLOG_MAX + 1));  // beyond the table: the padding's 0
  V near = VT::eq(index, diff);                                // lanes with diff <= SUMLOG_MAX + 1
  if (_mm256_testz_si256(near, near)) return VT::min(a, b);
  return _mm256_sub_epi32(VT::min(a, b), _mm256_i32gather_epi32(sumlog_padded, index, 4));
}
// cap(cap(d (+) i) (+) m): the combination of the three terms into one state.
QOR_AVX2 inline V vlogsum3(V d, V m, V i) {
  return vcap(vsumlog(vcap(vsumlog(d, i)), m));
}
// The match cost after the constraint adjustment, min(INF, d (+) (m + z)).
QOR_AVX2 inline V adjusted_match(V raw_m, V label, const PosConstraint *pc) {
  V d = VT::select(VT::eq(label, VT::set1(pc->label)), VT::set1(pc->satisfied_cost), VT::set1(pc->unsatisfied_cost));
  return vcap(vsumlog(d, VT::add(raw_m, VT::set1(pc->unconstrained_cost))));
}

// The serial chain of one block: D_k = cap(cap((D_{k-1} + T[k].1) (+) DI_k) (+) DM_k), with the
// flow entry 1 when F is given; then, in node order, the jumps out: out = cap(out (+) OT_k) where
// OA_k is set. When the D term lies more than the table above DI_k, the inner log-sum is DI_k
// whatever its exact value, and D_k is EK_k = cap(cap(DI_k) (+) DM_k), formed beforehand for the
// whole block: then D_k does not wait for D_{k-1} (the test is predicted, not waited for). When
// DI_k lies more than the table above the D term, the inner log-sum is the D term itself.
// One node of a serial chain (x: its place in the block).
QOR_AVX2_INLINE void chain_node(int x, int k, const FBtrans *T, const int32_t *DM, const int32_t *DI,
                                const int32_t *EK, DPcell *R, FBtrans *F, int32_t &D) {
  const int32_t dd = D + T[k + x].d2d;
  if (F != nullptr) F[k + x].d2d = dd;
  if (dd > DI[x] && dd - DI[x] > SUMLOG_MAX) {
    D = EK[x];
  } else if (DI[x] > dd && DI[x] - dd > SUMLOG_MAX) {
    // The insert term lies beyond the table above the D term (an I-to-D transition that is
    // impossible or nearly so, the common case): the inner log-sum is the D term itself, and the
    // chain waits for one table look-up per node instead of two.
    D = dprow::cap(sumlog_nb(dprow::cap(dd), DM[x]));
  } else {
    D = dprow::cap(sumlog_nb(dprow::cap(sumlog_nb(dd, DI[x])), DM[x]));
  }
  R[k + x].D = D;
}

template <bool kOut>
QOR_AVX2_INLINE void chain_outs(const int32_t *OT, const int32_t *OA, int32_t &out) {
  if constexpr (kOut) {
    for (int x = 0; x < 8; x++)
      if (OA[x]) out = dprow::cap(sumlog_nb(out, OT[x]));
  } else {
    (void)OT, (void)OA, (void)out;
  }
}

template <bool kOut>
QOR_AVX2_INLINE void serial_chain(int k, const FBtrans *T, const int32_t *DM, const int32_t *DI,
                                  const int32_t *EK, const int32_t *OT, const int32_t *OA, DPcell *R,
                                  FBtrans *F, int32_t &D, int32_t &out) {
  for (int x = 0; x < 8; x++) chain_node(x, k, T, DM, DI, EK, R, F, D);
  chain_outs<kOut>(OT, OA, out);
}

// ---- Forward ----------------------------------------------------------------------------------

using dprow::ForwardOptions;

// The state of the middle of one forward row: the row's tables and rows, the moved vectors of the
// block below, the chain's D and jump-out sum, and the scratch of two blocks.
struct FwdMiddle {
  const FBtrans *T;
  const int32_t *mcol, *icol;
  const DPcell *Q;
  DPcell *R;
  const PosConstraint *pc;
  const FBnodeinfo *info;
  V mqd, mqm, mqi, mrm, mri, in_base;
  int32_t D, out, out_cost;
  alignas(32) int32_t DM[16], DI[16], EK[16], OT[16], OA[16];
};

QOR_AVX2_INLINE void fwd_start(FwdMiddle &s, const FBtrans *T, const int32_t *mcol, const int32_t *icol,
                               const DPcell *Q, DPcell *R, const PosConstraint *pc, const FBnodeinfo *info,
                               const dprow::Carry &c, const dprow::Jumps &jp) {
  s.T = T, s.mcol = mcol, s.icol = icol, s.Q = Q, s.R = R, s.pc = pc, s.info = info;
  s.mqd = VT::set1(c.qd), s.mqm = VT::set1(c.qm), s.mqi = VT::set1(c.qi);
  s.mrm = VT::set1(c.rm), s.mri = VT::set1(c.ri);
  s.in_base = VT::set1(jp.in_base);
  s.D = c.rd, s.out = jp.out, s.out_cost = jp.out_cost;
}

// The vector pass of the block at k: M and I of nodes k..k+7 written, the chain's terms kept.
template <bool kConstr, bool kIn, bool kOut>
QOR_AVX2_INLINE void fwd_vector(FwdMiddle &s, int k) {
  const int h = k & 8;  // blocks alternate between the two halves of the scratch arrays
  Cells q = load_cells(s.Q + k);
  V qd1 = from_below(q.d, s.mqd, &s.mqd), qm1 = from_below(q.m, s.mqm, &s.mqm),
    qi1 = from_below(q.i, s.mqi, &s.mqi);
  Trans t = load_trans(s.T + k);
  V raw_m = VT::loadu(s.mcol + k);
  V m = raw_m, i = VT::loadu(s.icol + k);
  V label, type;
  if constexpr (kIn || kOut || kConstr) load_info(s.info + k, &label, &type);
  if constexpr (kConstr) {
    m = adjusted_match(raw_m, label, s.pc);
    i = VT::add(i, VT::set1(s.pc->unconstrained_cost));
  }
  V M = VT::add(m, vlogsum3(VT::add(qd1, t.d2m), VT::add(qm1, t.m2m), VT::add(qi1, t.i2m)));
  V I = VT::add(i, vlogsum3(VT::add(q.d, t.d2i), VT::add(q.m, t.m2i), VT::add(q.i, t.i2i)));
  if constexpr (kIn) {  // jump in (type not 'D' or 'E'), paying the adjusted match cost m_k
    V barred = _mm256_or_si256(VT::eq(type, VT::set1('D')), VT::eq(type, VT::set1('E')));
    M = VT::select(barred, M, vcap(vsumlog(M, VT::add(s.in_base, m))));
  }
  if constexpr (kOut) {  // jump out (type not 'C' or 'D'), summed in node order by the chain
    VT::storeu(s.OT + h, VT::add(M, VT::set1(s.out_cost)));
    VT::storeu(s.OA + h,
           _mm256_andnot_si256(_mm256_or_si256(VT::eq(type, VT::set1('C')), VT::eq(type, VT::set1('D'))), VT::set1(-1)));
  }
  const V dm = VT::add(from_below(M, s.mrm, &s.mrm), t.m2d), di = VT::add(from_below(I, s.mri, &s.mri), t.i2d);
  VT::storeu(s.DM + h, dm);
  VT::storeu(s.DI + h, di);
  VT::storeu(s.EK + h, vcap(vsumlog(vcap(di), dm)));
  store_mi(s.R + k, M, I);
}

// The serial chain of the block at k (its vector pass done).
template <bool kOut>
QOR_AVX2_INLINE void fwd_chain(FwdMiddle &s, int k) {
  const int b = k & 8;
  serial_chain<kOut>(k, s.T, s.DM + b, s.DI + b, s.EK + b, s.OT + b, s.OA + b, s.R, nullptr, s.D, s.out);
}

// The serial chains of two rows' blocks, node by node in turn: the two chains do not depend on
// each other, so the processor overlaps their look-ups.
template <bool kOut>
QOR_AVX2_INLINE void fwd_chain_pair(FwdMiddle &a, int ka, FwdMiddle &b, int kb) {
  const int ha = ka & 8, hb = kb & 8;
  for (int x = 0; x < 8; x++) {
    chain_node(x, ka, a.T, a.DM + ha, a.DI + ha, a.EK + ha, a.R, nullptr, a.D);
    chain_node(x, kb, b.T, b.DM + hb, b.DI + hb, b.EK + hb, b.R, nullptr, b.D);
  }
  chain_outs<kOut>(a.OT + ha, a.OA + ha, a.out);
  chain_outs<kOut>(b.OT + hb, b.OA + hb, b.out);
}

QOR_AVX2_INLINE void fwd_finish(const FwdMiddle &s, dprow::Carry &c, dprow::Jumps &jp) {
  c = dprow::Carry{VT::lane0(s.mqd), VT::lane0(s.mqm), VT::lane0(s.mqi), s.D, VT::lane0(s.mrm), VT::lane0(s.mri)};
  jp.out = s.out;
}

// Nodes 2..last of a forward row, last = 1 + 8 * floor((L - 2) / 8) <= L - 1, the carry standing at
// node 1; returns last and leaves the carry and the jump state at node last. The current row may
// be the previous row itself: block k reads the previous row at k..k+7 before it writes there, and
// node k-1 of the previous row comes from the block below.
template <bool kConstr, bool kIn, bool kOut>
QOR_AVX2 int forward_middle(const FBtrans *T, const int32_t *mcol, const int32_t *icol, int L,
                            const DPcell *Q, DPcell *R, const PosConstraint *pc, const FBnodeinfo *info,
                            dprow::Carry &c, dprow::Jumps &jp) {
  const int blocks = (L - 2) / 8;
  if (blocks <= 0) return 1;
  const int last = 1 + 8 * blocks;
  FwdMiddle s;
  fwd_start(s, T, mcol, icol, Q, R, pc, info, c, jp);
  for (int k = 2; k <= last; k += 8) {
    fwd_vector<kConstr, kIn, kOut>(s, k);
    if (k > 2) fwd_chain<kOut>(s, k - 8);
  }
  fwd_chain<kOut>(s, last - 7);
  fwd_finish(s, c, jp);
  return last;
}

// Two consecutive unconstrained forward rows with the same jumps: row A from QA into RA, row B from
// RA into RB. Row B runs one block behind row A, so that block k of B finds the nodes of A it
// reads (up to k+7) complete, and the serial chains of the two rows run side by side.
template <bool kIn, bool kOut>
QOR_AVX2 void forward_pair_rows(const DProwArgs &A, const DProwArgs &B) {
  const FBtrans *T = A.trans;
  const int32_t *mcolA = A.mcol, *icolA = A.icol, *mcolB = B.mcol, *icolB = B.icol;
  const DPcell *QA = A.prev;
  DPcell *RA = A.cur, *RB = B.cur;
  const FBnodeinfo *info = A.info;
  const int L = A.L;
  const PosConstraint *pc = &noPosConstraint;
  dprow::Jumps ja = dprow::row_jumps<kIn>(QA, A.jump_in_cost, A.jump_out_cost), jb;
  dprow::Carry ca, cb;
  dprow::row_head<ForwardOptions, false>(T, mcolA, icolA, QA, RA, nullptr, nullptr, pc, info, ca, ja);
  jb = dprow::row_jumps<kIn>(RA, A.jump_in_cost, A.jump_out_cost);
  dprow::row_head<ForwardOptions, false>(T, mcolB, icolB, RA, RB, nullptr, nullptr, pc, info, cb, jb);
  const int blocks = (L - 2) / 8;
  int done = 1;
  if (blocks > 0) {
    const int last = 1 + 8 * blocks;
    FwdMiddle a, b;
    fwd_start(a, T, mcolA, icolA, QA, RA, pc, info, ca, ja);
    fwd_start(b, T, mcolB, icolB, RA, RB, pc, info, cb, jb);
    for (int k = 2; k <= last; k += 8) {
      fwd_vector<false, kIn, kOut>(a, k);
      if (k >= 10) {
        // A's block k-8 completes; B's block k-16 (its vector pass done a block ago) with it.
        if (k >= 18)
          fwd_chain_pair<kOut>(a, k - 8, b, k - 16);
        else
          fwd_chain<kOut>(a, k - 8);
        fwd_vector<false, kIn, kOut>(b, k - 8);
      }
    }
    if (last - 15 >= 2)
      fwd_chain_pair<kOut>(a, last - 7, b, last - 15);
    else
      fwd_chain<kOut>(a, last - 7);
    fwd_vector<false, kIn, kOut>(b, last - 7);
    fwd_chain<kOut>(b, last - 7);
    fwd_finish(a, ca, ja);
    fwd_finish(b, cb, jb);
    done = last;
  }
  dprow::row_tail<ForwardOptions, false, kIn, kOut>(done + 1, T, mcolA, icolA, L, QA, RA, nullptr, nullptr,
                                                    pc, info, ca, ja);
  dprow::row_tail<ForwardOptions, false, kIn, kOut>(done + 1, T, mcolB, icolB, L, RA, RB, nullptr, nullptr,
                                                    pc, info, cb, jb);
}

template <bool kConstr, bool kIn, bool kOut>
QOR_AVX2 void forward_row(const DProwArgs &a, const PosConstraint *pc) {
  const FBtrans *T = a.trans;
  const int32_t *mcol = a.mcol, *icol = a.icol;
  const DPcell *Q = a.prev;
  DPcell *R = a.cur;
  const FBnodeinfo *info = a.info;
  dprow::Jumps jp = dprow::row_jumps<kIn>(Q, a.jump_in_cost, a.jump_out_cost);
  dprow::Carry c;
  dprow::row_head<ForwardOptions, kConstr>(T, mcol, icol, Q, R, nullptr, nullptr, pc, info, c, jp);
  int done = forward_middle<kConstr, kIn, kOut>(T, mcol, icol, a.L, Q, R, pc, info, c, jp);
  dprow::row_tail<ForwardOptions, kConstr, kIn, kOut>(done + 1, T, mcol, icol, a.L, Q, R, nullptr, nullptr,
                                                      pc, info, c, jp);
}

QOR_AVX2 DPcell *forward_fast(const DProwArgs &a) {
  const PosConstraint *pc;
  dprow::with_row_case(a, &pc, [&](auto kConstr, auto kIn, auto kOut) {
    forward_row<decltype(kConstr)::value, decltype(kIn)::value, decltype(kOut)::value>(a, pc);
  });
  return a.cur;
}

// Rows A (residue j) and B (residue j+1, from A's row) by forward_pair_rows when both are
// unconstrained, the mode grants them the same jumps and the records describe consecutive rows of
// one pass; false (nothing computed) otherwise.
QOR_AVX2 bool forward_pair_fast(const DProwArgs &A, const DProwArgs &B) {
  if ((A.pc != nullptr && A.pc->label != -1) || (B.pc != nullptr && B.pc->label != -1)) return false;
  if (B.j != A.j + 1 || B.prev != A.cur || B.trans != A.trans || B.info != A.info || B.n != A.n ||
      B.L != A.L || B.mode != A.mode || B.jump_in_cost != A.jump_in_cost ||
      B.jump_out_cost != A.jump_out_cost)
    return false;
  bool inA, outA, inB, outB;
  dprow::jumps_of_row(A.mode, A.j, A.n, &inA, &outA);
  dprow::jumps_of_row(B.mode, B.j, B.n, &inB, &outB);
  if (inA != inB || outA != outB) return false;
  dprow::with_jumps(inA, outA, [&](auto kIn, auto kOut) {
    forward_pair_rows<decltype(kIn)::value, decltype(kOut)::value>(A, B);
  });
  return true;
}

// ---- Backward scalar nodes --------------------------------------------------------------------

using backnode::BackJumps;

// The branch-free log-sum of the serial chains.
struct BranchlessSum {
  static int32_t sum(int32_t a, int32_t b) { return sumlog_nb(a, b); }
};

inline int32_t logsum3(int32_t d, int32_t m, int32_t i) {
  return backnode::logsum3<BranchlessSum>(d, m, i);
}

// Node r of a backward row, as the reference computes it (kIn, kOut: the row grants the jumps).
template <bool kConstr, bool kIn, bool kOut>
inline void back_node(int r, const FBtrans *T, const int32_t *mcol, const int32_t *icol, const DPcell *Q,
                      DPcell *R, FBtrans *F, const PosConstraint *pc, const FBnodeinfo *info, BackJumps &jp) {
  backnode::back_node<BranchlessSum, kConstr, kIn, kOut>(r, T, mcol, icol, Q, R, F, pc, info, jp);
}

// ---- Backward ---------------------------------------------------------------------------------

// Nodes 2..last of a backward row (last as in forward_middle), nodes 0 and 1 written; returns last
// and leaves the jump state at node last. The current row is not the previous row.
template <bool kConstr, bool kIn, bool kOut>
QOR_AVX2 int backward_middle(const FBtrans *T, const int32_t *mcol, const int32_t *icol, int L,
                             const DPcell *Q, DPcell *R, FBtrans *F, const PosConstraint *pc,
                             const FBnodeinfo *info, BackJumps &jp) {
  const int blocks = (L - 2) / 8;
  if (blocks <= 0) return 1;
  const int last = 1 + 8 * blocks;
  V mqd = VT::set1(Q[1].D), mqm = VT::set1(Q[1].M), mqi = VT::set1(Q[1].I);
  V mrm = VT::set1(R[1].M), mri = VT::set1(R[1].I);
  const V in_base = VT::set1(jp.in_base), in_cost = VT::set1(jp.out_cost);
  const V type_c = VT::set1('C'), type_d = VT::set1('D'), type_e = VT::set1('E');
  alignas(32) int32_t DM[16], DI[16], EK[16], OT[16], OA[16];
  int32_t D = R[1].D, out = jp.out;

  for (int r = 2; r <= last; r += 8) {
    const int h = r & 8;
    Cells q = load_cells(Q + r);
    V qd1 = from_below(q.d, mqd, &mqd), qm1 = from_below(q.m, mqm, &mqm), qi1 = from_below(q.i, mqi, &mqi);
    Trans t = load_trans(T + r);
    V raw_m = VT::loadu(mcol + r);
    V m = raw_m, i = VT::loadu(icol + r);
    V label, type;
    if constexpr (kIn || kOut || kConstr) load_info(info + r, &label, &type);
    if constexpr (kConstr) {
      m = adjusted_match(raw_m, label, pc);
      i = VT::add(i, VT::set1(pc->unconstrained_cost));
    }
    const V md = VT::add(qd1, t.d2m), mm = VT::add(qm1, t.m2m), mi = VT::add(qi1, t.i2m);
    const V id = VT::add(q.d, t.d2i), im = VT::add(q.m, t.m2i), ii = VT::add(q.i, t.i2i);
    V M = VT::add(m, vlogsum3(md, mm, mi));
    const V I = VT::add(i, vlogsum3(id, im, ii));
    if constexpr (kIn) {  // from D'_1 of the previous row (type not 'C' or 'D')
      const V in_barred = _mm256_or_si256(VT::eq(type, type_c), VT::eq(type, type_d));
      M = VT::select(in_barred, M, vcap(vsumlog(M, VT::add(in_base, m))));
    }
    if constexpr (kOut) {  // towards D'_L (type not 'D' or 'E'), summed in node order by the chain
      VT::storeu(OT + h, VT::add(M, in_cost));
      VT::storeu(OA + h, _mm256_andnot_si256(_mm256_or_si256(VT::eq(type, type_d), VT::eq(type, type_e)), VT::set1(-1)));
    }
    const V dm = VT::add(from_below(M, mrm, &mrm), t.m2d), di = VT::add(from_below(I, mri, &mri), t.i2d);
    VT::storeu(DM + h, dm);
    VT::storeu(DI + h, di);
    VT::storeu(EK + h, vcap(vsumlog(vcap(di), dm)));
    store_flow8(F + r, dm, di, md, mm, mi, id, im, ii);
    store_mi(R + r, M, I);
    if (r > 2) {
      const int b = (r - 8) & 8;
      serial_chain<kOut>(r - 8, T, DM + b, DI + b, EK + b, OT + b, OA + b, R, F, D, out);
    }
  }
  const int b = (last - 7) & 8;
  serial_chain<kOut>(last - 7, T, DM + b, DI + b, EK + b, OT + b, OA + b, R, F, D, out);
  jp.out = out;
  return last;
}

template <bool kConstr, bool kIn, bool kOut>
QOR_AVX2 void backward_row(const DProwArgs &a, const PosConstraint *pc) {
  const FBtrans *T = a.trans;
  const int32_t *mcol = a.mcol, *icol = a.icol;
  const DPcell *Q = a.prev;
  DPcell *R = a.cur;
  FBtrans *F = a.flow;
  const FBnodeinfo *info = a.info;
  const int L = a.L;
  BackJumps jp{0, DP_INFINITY, a.jump_in_cost};
  if constexpr (kIn) jp.in_base = Q[1].D + a.jump_out_cost;
  {  // node 0: D and M impossible; I from the previous row at node 0
    int32_t i0 = icol[0];
    if constexpr (kConstr) i0 += pc->unconstrained_cost;
    const int32_t id = Q[0].D + T[0].d2i, im = Q[0].M + T[0].m2i, ii = Q[0].I + T[0].i2i;
    F[0] = FBtrans{DP_INFINITY, DP_INFINITY, DP_INFINITY, DP_INFINITY, DP_INFINITY, DP_INFINITY, id, im, ii};
    R[0] = DPcell{DP_INFINITY, DP_INFINITY, i0 + logsum3(id, im, ii)};
  }
  back_node<kConstr, false, false>(1, T, mcol, icol, Q, R, F, pc, info, jp);
  const int done = backward_middle<kConstr, kIn, kOut>(T, mcol, icol, L, Q, R, F, pc, info, jp);
  for (int r = done + 1; r <= L - 1; r++)
    back_node<kConstr, kIn, kOut>(r, T, mcol, icol, Q, R, F, pc, info, jp);
  if (L > 1) back_node<kConstr, false, false>(L, T, mcol, icol, Q, R, F, pc, info, jp);
  if constexpr (kOut) R[L].D = dprow::cap(sumlog_nb(jp.out, R[L].D));
  back_node<kConstr, false, false>(L + 1, T, mcol, icol, Q, R, F, pc, info, jp);
}

// The jumps of backward row j: in where the forward model jumps out, out where it jumps in.
QOR_AVX2 DPcell *backward_fast(const DProwArgs &a) {
  const PosConstraint *pc;
  dprow::with_row_case<true>(a, &pc, [&](auto kConstr, auto kIn, auto kOut) {
    backward_row<decltype(kConstr)::value, decltype(kIn)::value, decltype(kOut)::value>(a, pc);
  });
  return a.cur;
}

#endif  // QOR_KERNELS_X86

}  // namespace
}  // namespace sumfast

// ---- Kernels ----------------------------------------------------------------------------------

#if QOR_KERNELS_X86
QOR_AVX2 DPcell *dprow_forward_avx2(const DProwArgs &args) {
  return sumfast::forward_fast(args);
}

QOR_AVX2 bool dprow_forward_pair_avx2(const DProwArgs &row, const DProwArgs &next) {
  return sumfast::forward_pair_fast(row, next);
}

QOR_AVX2 DPcell *dprow_backward_avx2(const DProwArgs &args) {
  return sumfast::backward_fast(args);
}
#endif

}  // namespace qor
