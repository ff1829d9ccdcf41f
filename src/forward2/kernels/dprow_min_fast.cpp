// The four minimum row kernels (dprow_viterbi, dprow_align, dprow_swviterbi, dprow_swalign) in
// vector form: dprow_viterbi_avx2, ... (dprow_dispatch.cpp chooses between them and the references).
//
// A row is computed in blocks of eight nodes, each in two passes. The match/insert pass takes the
// eight nodes at once: M_k and I_k read only the previous row, so they, their trace codes and the
// local jumps in and out need no result of a neighbour; the pass also forms, per node, the better
// of the two delete candidates that come from this row's M_{k-1} and I_{k-1}. The delete pass
// then runs the row's only serial chain, D_k from D_{k-1}, one node at a time; it runs one block
// behind the match/insert pass, so that the processor overlaps the two. Nodes 0 and 1, the
// few nodes below L that do not fill a block of eight, node L and the end node run through the
// reference code of dprow_impl.h. Every comparison is the reference's, in its order, so all ties
// resolve alike: rows and trace codes are identical to the scalar kernels'.
//
// The vector form needs AVX2; it is compiled for that instruction set function by function and
// runs only when the processor reports it, the reference kernels everywhere else.
//
// Sections: vector helpers | one row | kernel entry | kernels
#include <cstddef>
#include <cstdint>

#include "forward2/kernels/dprow_impl.h"
#include "forward2/kernels/dprow_variants.h"

#if QOR_KERNELS_X86
#include <immintrin.h>

#include "forward2/kernels/dprow_avx2.h"
#endif

namespace qor {
namespace dprow {
namespace {

#if QOR_KERNELS_X86
using namespace ::qor::avx2;  // the shared vector helpers

// The trace code of the minimum of candidates (d, m, i): D only when strictly below both others,
// else I when strictly below M, else M.
QOR_AVX2 inline V code3(V d, V m, V i) {
  V im = VT::add(VT::set1(TRACE_M), VT::lt(i, m));  // -3 when I beats M, else -2
  return VT::select(_mm256_and_si256(VT::lt(d, m), VT::lt(d, i)), VT::set1(TRACE_D), im);
}

// ---- One row ----------------------------------------------------------------------------------

// The delete chain of block k..k+7: D_k = min(D_{k-1} + T[k].1, P_k), the D candidate (code -1)
// only when strictly below P_k, else P_k's code. P and PC hold the block's P_k and codes.
template <class O>
QOR_AVX2 inline void delete_chain(int k, const FBtrans *T, const int32_t *P, const int32_t *PC, DPcell *R,
                                  DPcell *Tr, int32_t &D) {
  static_assert(TRACE_D == -1, "the delete code is all ones");
  for (int x = 0; x < 8; x++) {
    int32_t dd = D + T[k + x].d2d, p = P[x];
    int32_t take = -static_cast<int32_t>(dd < p);  // all ones when the D candidate wins
    D = dd < p ? dd : p;
    R[k + x].D = D;
    if constexpr (O::trace) Tr[k + x].D = PC[x] | take;
  }
}

// Nodes 2..last of the row, last = 1 + 8 * floor((L - 2) / 8) <= L - 1, the carry standing at
// node 1; returns last and leaves the carry and the jump state at node last.
//
// Each block of eight nodes runs the match/insert pass, then the delete chain of the block below:
// the chain, the row's only serial dependency, then overlaps with the vector work of the next
// block. The trace row may lie two cells below the previous row, and the current row may be the
// previous row itself: block k reads the previous row at k..k+7 before it writes any cell of
// k..k+7 (or of the trace two cells lower), and no block reads below its own k.
template <class O, bool kConstr, bool kIn, bool kOut>
QOR_AVX2 __attribute__((noinline)) int row_middle(const FBtrans *T, const int32_t *mcol, const int32_t *icol,
                                                  int L, const DPcell *Q, DPcell *R, DPcell *Tr,
                                                  const PosConstraint *pc, const FBnodeinfo *info, Carry &c,
                                                  Jumps &jp) {
  const int blocks = (L - 2) / 8;
  if (blocks <= 0) return 1;
  const int last = 1 + 8 * blocks;

  // Moved vectors of the block below (lane 0: its last node): previous row D, M, I; this row M, I.
  V mqd = VT::set1(c.qd), mqm = VT::set1(c.qm), mqi = VT::set1(c.qi);
  V mrm = VT::set1(c.rm), mri = VT::set1(c.ri);
  const V in_base = VT::set1(jp.in_base), out_cost = VT::set1(jp.out_cost);
  const V type_c = VT::set1('C'), type_d = VT::set1('D'), type_e = VT::set1('E');
  V out = VT::set1(jp.out), out_node = VT::set1(jp.out_node), node = _mm256_setr_epi32(2, 3, 4, 5, 6, 7, 8, 9);
  V con_label = VT::set1(pc->label), con_sat = VT::set1(pc->satisfied_cost), con_unsat = VT::set1(pc->unsatisfied_cost),
    con_z = VT::set1(pc->unconstrained_cost);
  // Per node of the last two blocks: P_k = min(M_{k-1} + T[k].2, I_{k-1} + T[k].3), and its code,
  // I when strictly below the M candidate, else M.
  alignas(32) int32_t P[16], PC[16];
  int32_t D = c.rd;

  for (int k = 2; k <= last; k += 8) {
    int32_t *p = P + (k & 8), *pcode = PC + (k & 8);  // blocks alternate between the two halves

    // Previous row at nodes k..k+7 (for I) and k-1..k+6 (for M).
    Cells q = load_cells(Q + k);
    V qd1 = from_below(q.d, mqd, &mqd), qm1 = from_below(q.m, mqm, &mqm), qi1 = from_below(q.i, mqi, &mqi);
    Trans t = load_trans(T + k);

    // Emission costs; with a constraint m becomes min(INF, d (+) (m + z)) and i becomes i + z.
    V raw_m = VT::loadu(mcol + k);
    V m = raw_m;
    V i = O::insert_emit ? VT::loadu(icol + k) : _mm256_setzero_si256();
    V label, type;
    if constexpr (kIn || kOut || kConstr) load_info(info + k, &label, &type);
    if constexpr (kConstr) {
      V d = VT::select(VT::eq(label, con_label), con_sat, con_unsat);
      V x = VT::add(raw_m, con_z);
      V diff = _mm256_abs_epi32(_mm256_sub_epi32(d, x));
      V near = VT::lt(diff, VT::set1(SUMLOG_MAX + 1));
      V index = _mm256_min_epu32(diff, VT::set1(SUMLOG_MAX));  // in the table whatever the mask says
      V correction = _mm256_and_si256(_mm256_i32gather_epi32(SUMLOG, index, 4), near);
      m = VT::min(_mm256_sub_epi32(VT::min(d, x), correction), VT::set1(DP_INFINITY));
      if constexpr (O::insert_emit) i = VT::add(i, con_z);
    }

    // M_k = m_k + min(Q[k-1].D + T.4, Q[k-1].M + T.5, Q[k-1].I + T.6).
    V md = qd1, mm = qm1, mi = qi1;
    if constexpr (O::match_trans) md = VT::add(md, t.d2m), mm = VT::add(mm, t.m2m), mi = VT::add(mi, t.i2m);
    V M = VT::add(m, VT::min(VT::min(md, mm), mi));
    // I_k = i_k + min(Q[k].D + T.7, Q[k].M + T.8, Q[k].I + T.9).
    V id = VT::add(q.d, t.d2i), im = VT::add(q.m, t.m2i), ii = VT::add(q.i, t.i2i);
    V I = VT::add(i, VT::min(VT::min(id, im), ii));
    V cm = _mm256_setzero_si256(), ci = _mm256_setzero_si256();
    if constexpr (O::trace) cm = code3(md, mm, mi), ci = code3(id, im, ii);

    // Jump in (type not 'D' or 'E'), paying the adjusted match cost m_k: replaces M_k when not
    // above it, code 1.
    if constexpr (kIn) {
      V term = VT::add(in_base, m);
      V keep = _mm256_or_si256(_mm256_or_si256(VT::eq(type, type_d), VT::eq(type, type_e)), VT::lt(M, term));
      M = VT::select(keep, M, term);
      if constexpr (O::trace) cm = VT::select(keep, cm, VT::set1(TRACE_JUMP_IN));
    }
    // Jump out (type not 'C' or 'D'): each lane keeps its smallest M_k + jump_out_cost and its
    // first node; the lanes are merged after the row.
    if constexpr (kOut) {
      V term = VT::add(M, out_cost);
      V take = _mm256_andnot_si256(_mm256_or_si256(VT::eq(type, type_c), VT::eq(type, type_d)), VT::lt(term, out));
      out = VT::select(take, term, out);
      out_node = VT::select(take, node, out_node);
      node = VT::add(node, VT::set1(8));
    }

    // Delete candidates from this row at k-1: min(M_{k-1} + T.2, I_{k-1} + T.3) and its code.
    V dm = VT::add(from_below(M, mrm, &mrm), t.m2d), di = VT::add(from_below(I, mri, &mri), t.i2d);
    VT::storeu(p, VT::min(dm, di));
    if constexpr (O::trace) VT::storeu(pcode, VT::add(VT::set1(TRACE_M), VT::lt(di, dm)));

    store_mi(R + k, M, I);
    if constexpr (O::trace) store_mi(Tr + k, cm, ci);
    // Two lines (at least the 96 bytes of one block) of the current row kPrefetchAhead nodes ahead,
    // for writing; an address past the row is harmless.
    prefetch_for_writing(R + k, kPrefetchAhead * sizeof(DPcell));
    prefetch_for_writing(R + k, kPrefetchAhead * sizeof(DPcell) + 64);

    // The delete chain of the block below.
    if (k > 2) delete_chain<O>(k - 8, T, P + ((k - 8) & 8), PC + ((k - 8) & 8), R, Tr, D);
  }
  delete_chain<O>(last - 7, T, P + ((last - 7) & 8), PC + ((last - 7) & 8), R, Tr, D);

  c = Carry{VT::lane0(mqd), VT::lane0(mqm), VT::lane0(mqi), D, VT::lane0(mrm), VT::lane0(mri)};
  if constexpr (kOut) {  // the smallest jump out over the lanes, the lowest node on ties
    alignas(32) int32_t value[8], at[8];
    VT::storeu(value, out);
    VT::storeu(at, out_node);
    for (int l = 0; l < 8; l++)
      if (value[l] < jp.out || (value[l] == jp.out && at[l] < jp.out_node))
        jp.out = value[l], jp.out_node = at[l];
  }
  return last;
}

// ---- Kernel entry -----------------------------------------------------------------------------

// The vector middle of a row, for min_kernel_with_middle (dprow_impl.h).
struct Middle8 {
  template <class O, bool kConstr, bool kIn, bool kOut>
  static int run(const DProwArgs &a, const PosConstraint *pc, Carry &c, Jumps &jp) {
    return row_middle<O, kConstr, kIn, kOut>(a.trans, a.mcol, a.icol, a.L, a.prev, a.cur, a.trace, pc, a.info, c, jp);
  }
};

#endif  // QOR_KERNELS_X86

}  // namespace
}  // namespace dprow

// ---- Kernels ----------------------------------------------------------------------------------

#if QOR_KERNELS_X86
QOR_AVX2 DPcell *dprow_viterbi_avx2(const DProwArgs &args) {
  return dprow::min_kernel_with_middle<dprow::ViterbiOptions, dprow::Middle8>(args);
}

QOR_AVX2 DPcell *dprow_align_avx2(const DProwArgs &args) {
  return dprow::min_kernel_with_middle<dprow::AlignOptions, dprow::Middle8>(args);
}

QOR_AVX2 DPcell *dprow_swviterbi_avx2(const DProwArgs &args) {
  return dprow::min_kernel_with_middle<dprow::SWViterbiOptions, dprow::Middle8>(args);
}

QOR_AVX2 DPcell *dprow_swalign_avx2(const DProwArgs &args) {
  return dprow::min_kernel_with_middle<dprow::SWAlignOptions, dprow::Middle8>(args);
}
#endif

}  // namespace qor
