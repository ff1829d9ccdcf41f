// The four minimum row kernels (dprow_viterbi, dprow_align, dprow_swviterbi, dprow_swalign) in
// AVX-512 form: one sequence, sixteen consecutive nodes a vector. The form for a sequence the
// lanes do not serve (too few sequences left to fill them, or one too long for their store): it is
// as fast per cell at any sequence length, since it works on one row at a time.
//
// A row is computed in blocks of sixteen nodes, each block entirely in vectors:
// - the match and insert states, their trace codes and the local jumps read only the previous row,
//   as in the AVX2 form (dprow_min_fast.cpp);
// - the delete chain D_k = min(D_{k-1} + T[k].d2d, P_k), with P_k the better of the candidates
//   from M_{k-1} and I_{k-1}, is solved for the sixteen nodes at once as a prefix in four doubling
//   steps: each node holds the chain's map x -> min(x + A_k, B_k) over the nodes below it in the
//   block, and the block's D is min(D_{k-1} + A_k, B_k) of the node below the block. The doubling
//   adds several transition costs at once, which might leave the 32-bit range where the reference's
//   single additions do not; so the block's D is checked against the recurrence itself, one
//   reference step per node (D_k = min(D_{k-1} + T[k].d2d, P_k) in 32 bits, which has exactly one
//   solution from the node below the block), and a block that fails the check, which only tables
//   with costs near the range's limits can make, is recomputed by the reference's serial chain;
// - the delete code is the reference's: the D candidate (code -1) only when strictly below P_k.
// Nodes 0 and 1, the nodes below L that do not fill a block, node L and the end node run through
// the reference code of dprow_impl.h. Every comparison is the reference's, so all ties resolve
// alike: rows and trace codes are identical to the reference kernels'.
//
// Compiled for AVX-512 (F, BW, VL) function by function, over the vector traits Vec512
// (vector_traits.h); runs only when the processor reports it.
//
// Sections: vector helpers | one row | kernels
#include <cstddef>
#include <cstdint>

#include "forward2/kernels/dprow_impl.h"
#include "forward2/kernels/dprow_variants.h"
#include "forward2/kernels/vector_traits.h"

namespace qor {

#if QOR_KERNELS_X86

namespace dprow {
namespace {

QOR_AVX512_WARNINGS_OFF

static_assert(sizeof(DPcell) == 12, "a DP cell is three 32-bit values");
static_assert(sizeof(FBtrans) == 36, "a transition record is nine 32-bit values");
static_assert(sizeof(FBnodeinfo) == 8 && offsetof(FBnodeinfo, type) == 4,
              "node information is a 32-bit label and a type character in the next 32-bit slot");
static_assert(TRACE_D == -1 && TRACE_M == -2 && TRACE_I == -3, "the trace codes the blends below give");

// ---- Vector helpers ---------------------------------------------------------------------------

using VT = simd::Vec512;  // the vector operations (vector_traits.h)
typedef VT::V V;          // sixteen 32-bit costs (or codes) of nodes k..k+15
typedef VT::M K;          // one bit per node

QOR_TARGET512 inline V load16(const void *p) {
  return VT::loadu(static_cast<const int32_t *>(p));
}
QOR_TARGET512 inline void store16(void *p, V v) {
  VT::storeu(static_cast<int32_t *>(p), v);
}
// x moved up one node, node k-1 (lane 0) taken from lane 15 of `below` (the block below).
QOR_TARGET512 inline V from_below(V x, V below) {
  return VT::shift_up<1>(x, below);
}

// The trace code of the minimum of candidates (d, m, i): D only when strictly below both others,
// else I when strictly below M, else M.
QOR_TARGET512 inline V code3(V d, V m, V i) {
  V im = VT::select(VT::lt(i, m), VT::set1(TRACE_I), VT::set1(TRACE_M));
  return VT::select(VT::mand(VT::lt(d, m), VT::lt(d, i)), VT::set1(TRACE_D), im);
}

// The three states of cells k..k+15 of a row.
struct Cells {
  V d, m, i;
};

// The permutations between sixteen cells (48 values D, M, I, D, ... in three vectors) and one
// vector per state: state s of cell c is value 3c + s. Loading: state s takes its values of the first
// two vectors by from_ab[s], then those of the third (lanes c_lanes[s]) by from_c[s]. Storing: output
// vector o takes D and M by to_ab[o], then I (lanes i_lanes[o]) by to_c[o].
struct CellPerms {
  int32_t from_ab[3][16], from_c[3][16];
  uint16_t c_lanes[3];
  int32_t to_ab[3][16], to_c[3][16];
  uint16_t i_lanes[3];
};

constexpr CellPerms make_cell_perms() {
  CellPerms p{};
  for (int s = 0; s < 3; s++) {
    for (int c = 0; c < 16; c++) {
      int v = 3 * c + s;  // flat value index 0..47
      p.from_ab[s][c] = v < 32 ? v : 0;
      p.from_c[s][c] = v >= 32 ? v - 32 : 0;
      if (v >= 32) p.c_lanes[s] = static_cast<uint16_t>(p.c_lanes[s] | (1u << c));
    }
  }
  for (int o = 0; o < 3; o++) {
    for (int x = 0; x < 16; x++) {
      int v = 16 * o + x, c = v / 3, s = v % 3;
      p.to_ab[o][x] = s == 0 ? c : s == 1 ? 16 + c : 0;  // D (first operand) or M (second)
      p.to_c[o][x] = s == 2 ? c : 0;
      if (s == 2) p.i_lanes[o] = static_cast<uint16_t>(p.i_lanes[o] | (1u << x));
    }
  }
  return p;
}

alignas(64) constexpr CellPerms kCellPerms = make_cell_perms();

QOR_TARGET512 inline Cells load_cells(const DPcell *row) {
  const CellPerms &p = kCellPerms;
  const int32_t *q = reinterpret_cast<const int32_t *>(row);
  V a = load16(q), b = load16(q + 16), c = load16(q + 32);
  V s[3];
  for (int x = 0; x < 3; x++)
    s[x] = VT::perm_where(VT::perm2(a, load16(p.from_ab[x]), b), p.c_lanes[x], load16(p.from_c[x]), c);
  return Cells{s[0], s[1], s[2]};
}

QOR_TARGET512 inline void store_cells(DPcell *row, V d, V m, V i) {
  const CellPerms &p = kCellPerms;
  int32_t *q = reinterpret_cast<int32_t *>(row);
  for (int o = 0; o < 3; o++)
    store16(q + 16 * o, VT::perm_where(VT::perm2(d, load16(p.to_ab[o]), m), p.i_lanes[o], load16(p.to_c[o]), i));
}

// Transition entries of nodes k..k+15, one vector each.
struct Trans {
  V d2d, m2d, i2d, d2m, m2m, i2m, d2i, m2i, i2i;
};

// Entries 2..9 by a transposition (node n and node n + 8 share a vector, then three rounds of
// interleaving); entry 1 (D to D, every ninth value of the 144) picked from the nine vectors the
// records span, two at a time.
QOR_TARGET512 inline Trans load_trans(const FBtrans *T) {
  const int32_t *t = reinterpret_cast<const int32_t *>(T);
  V z[8];
  for (int n = 0; n < 8; n++) z[n] = VT::load_halves(t + 9 * n + 1, t + 9 * (n + 8) + 1);
  V u[8], w[8];
  for (int h = 0; h < 2; h++) {
    V *zz = z + 4 * h, *uu = u + 4 * h;
    uu[0] = VT::unpacklo(zz[0], zz[1]), uu[1] = VT::unpackhi(zz[0], zz[1]);
    uu[2] = VT::unpacklo(zz[2], zz[3]), uu[3] = VT::unpackhi(zz[2], zz[3]);
    V *ww = w + 4 * h;
    ww[0] = VT::unpacklo_pairs(uu[0], uu[2]), ww[1] = VT::unpackhi_pairs(uu[0], uu[2]);
    ww[2] = VT::unpacklo_pairs(uu[1], uu[3]), ww[3] = VT::unpackhi_pairs(uu[1], uu[3]);
  }
  // w[r] (nodes 0..3, 8..11) and w[4 + r] (nodes 4..7, 12..15) hold in 128-bit lane s the entry
  // 2 + 4 (s mod 2) + r; lanes s and s + 2 are nodes n and n + 8.
  alignas(64) static constexpr int64_t kPairs[2][8] = {{0, 1, 8, 9, 4, 5, 12, 13}, {2, 3, 10, 11, 6, 7, 14, 15}};
  V e[8];
  for (int s = 0; s < 2; s++) {
    V idx = load16(kPairs[s]);
    for (int r = 0; r < 4; r++) e[4 * s + r] = VT::perm2_pairs(w[r], idx, w[4 + r]);
  }
  // Value 9n lies in vector 9n / 32 of the pair (2p, 2p + 1) with p = 9n / 32 (lanes n = 0..3, 4..7,
  // 8..10, 11..14) or in vector 8 (n = 15); the permutations read the index modulo the table.
  const V every9 = VT::iota(0, 9);
  V d2d = VT::perm2(load16(t), every9, load16(t + 16));
  d2d = VT::select(VT::from_bits(0x00F0), VT::perm2(load16(t + 32), every9, load16(t + 48)), d2d);
  d2d = VT::select(VT::from_bits(0x0700), VT::perm2(load16(t + 64), every9, load16(t + 80)), d2d);
  d2d = VT::select(VT::from_bits(0x7800), VT::perm2(load16(t + 96), every9, load16(t + 112)), d2d);
  d2d = VT::select(VT::from_bits(0x8000), VT::perm(load16(t + 128), every9), d2d);
  return Trans{d2d, e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7]};
}

// Labels and type characters of nodes info[0..15].
QOR_TARGET512 inline void load_info(const FBnodeinfo *info, V *label, V *type) {
  const int32_t *p = reinterpret_cast<const int32_t *>(info);
  V a = load16(p), b = load16(p + 16);
  *label = VT::perm2(a, VT::iota(0, 2), b);
  *type = VT::bit_and(VT::perm2(a, VT::iota(1, 2), b), VT::set1(0xFF));
}

// ---- One row ----------------------------------------------------------------------------------

// One doubling step of the delete chain: each node above the lowest S composes its map
// x -> min(x + A, B) with that of the node S below it.
template <int S>
QOR_TARGET512 inline void double_step(V &A, V &B) {
  const K above = VT::from_bits(0xFFFFu << S);
  V As = VT::shift_up<S>(A, VT::zero()), Bs = VT::shift_up<S>(B, VT::zero());
  B = VT::min_where(above, B, VT::add(Bs, A));
  A = VT::add_where(above, A, As);
}

// The delete chain of one block from D_{k-1} = carry: D_k = min(D_{k-1} + d2d_k, P_k) by doubling,
// checked against the recurrence; *from receives D_{k-1} of each node. False when the check fails.
QOR_TARGET512 inline bool delete_block(V carry, V d2d, V P, V *D, V *from) {
  V A = d2d, B = P;
  double_step<1>(A, B);
  double_step<2>(A, B);
  double_step<4>(A, B);
  double_step<8>(A, B);
  V d = VT::min(VT::add(carry, A), B);
  V below = from_below(d, carry);
  *D = d;
  *from = below;
  return VT::all(VT::eq(VT::min(VT::add(below, d2d), P), d));
}

// Nodes 2..last of the row, last = 1 + 16 * floor((L - 2) / 16) <= L - 1, the carry standing at
// node 1; returns last and leaves the carry and the jump state at node last. The trace row may lie
// two cells below the previous row, and the current row may be the previous row itself: a block
// reads the previous row at k..k+15 before it writes any cell of k..k+15 (or of the trace two
// cells lower), and no block reads below its own k.
template <class O, bool kConstr, bool kIn, bool kOut>
QOR_TARGET512 __attribute__((noinline)) int row_middle(const FBtrans *T, const int32_t *mcol, const int32_t *icol,
                                                    int L, const DPcell *Q, DPcell *R, DPcell *Tr,
                                                    const PosConstraint *pc, const FBnodeinfo *info, Carry &c,
                                                    Jumps &jp) {
  const int blocks = (L - 2) / 16;
  if (blocks <= 0) return 1;
  const int last = 1 + 16 * blocks;

  // The block below (lane 15: its last node): previous row D, M, I; this row D, M, I.
  V bqd = VT::set1(c.qd), bqm = VT::set1(c.qm), bqi = VT::set1(c.qi);
  V brd = VT::set1(c.rd), brm = VT::set1(c.rm), bri = VT::set1(c.ri);
  const V in_base = VT::set1(jp.in_base), out_cost = VT::set1(jp.out_cost);
  const V type_c = VT::set1('C'), type_d = VT::set1('D'), type_e = VT::set1('E');
  V out = VT::set1(jp.out), out_node = VT::set1(jp.out_node), node = VT::iota(2, 1);
  const V con_label = VT::set1(pc->label), con_sat = VT::set1(pc->satisfied_cost), con_unsat = VT::set1(pc->unsatisfied_cost),
          con_z = VT::set1(pc->unconstrained_cost);

  for (int k = 2; k <= last; k += 16) {
    Cells q = load_cells(Q + k);
    V qd1 = from_below(q.d, bqd), qm1 = from_below(q.m, bqm), qi1 = from_below(q.i, bqi);
    Trans t = load_trans(T + k);

    // Emission costs; with a constraint m becomes min(INF, d (+) (m + z)) and i becomes i + z.
    V raw_m = load16(mcol + k);
    V m = raw_m;
    V i = O::insert_emit ? load16(icol + k) : VT::zero();
    V label, type;
    if constexpr (kIn || kOut || kConstr) load_info(info + k, &label, &type);
    if constexpr (kConstr) {
      V d = VT::select(VT::eq(label, con_label), con_sat, con_unsat);
      V x = VT::add(raw_m, con_z);
      V diff = VT::abs(VT::sub(d, x));
      K near = VT::lt(diff, VT::set1(SUMLOG_MAX + 1));
      V index = VT::min_u(diff, VT::set1(SUMLOG_MAX));  // in the table whatever the mask says
      V correction = VT::zero_unless(near, VT::gather(SUMLOG, index));
      m = VT::min(VT::sub(VT::min(d, x), correction), VT::set1(DP_INFINITY));
      if constexpr (O::insert_emit) i = VT::add(i, con_z);
    }

    // M_k = m_k + min(Q[k-1].D + T.4, Q[k-1].M + T.5, Q[k-1].I + T.6).
    V md = qd1, mm = qm1, mi = qi1;
    if constexpr (O::match_trans) md = VT::add(md, t.d2m), mm = VT::add(mm, t.m2m), mi = VT::add(mi, t.i2m);
    V M = VT::add(m, VT::min(VT::min(md, mm), mi));
    // I_k = i_k + min(Q[k].D + T.7, Q[k].M + T.8, Q[k].I + T.9).
    V id = VT::add(q.d, t.d2i), im = VT::add(q.m, t.m2i), ii = VT::add(q.i, t.i2i);
    V I = VT::add(i, VT::min(VT::min(id, im), ii));
    V cm = VT::zero(), ci = VT::zero();
    if constexpr (O::trace) cm = code3(md, mm, mi), ci = code3(id, im, ii);

    // Jump in (type not 'D' or 'E'), paying the adjusted match cost: replaces M_k when not above it.
    if constexpr (kIn) {
      V term = VT::add(in_base, m);
      K keep = VT::mor(VT::mor(VT::eq(type, type_d), VT::eq(type, type_e)), VT::lt(M, term));
      M = VT::select(keep, M, term);
      if constexpr (O::trace) cm = VT::select(keep, cm, VT::set1(TRACE_JUMP_IN));
    }
    // Jump out (type not 'C' or 'D'): each lane keeps its smallest M_k + jump_out_cost and its first
    // node; the lanes are merged after the row.
    if constexpr (kOut) {
      V term = VT::add(M, out_cost);
      K take = VT::mand(VT::mnot(VT::mor(VT::eq(type, type_c), VT::eq(type, type_d))), VT::lt(term, out));
      out = VT::select(take, term, out);
      out_node = VT::select(take, node, out_node);
      node = VT::add(node, VT::set1(16));
    }

    // P_k = min(M_{k-1} + T.2, I_{k-1} + T.3), code I when strictly below the M candidate.
    V dm = VT::add(from_below(M, brm), t.m2d), di = VT::add(from_below(I, bri), t.i2d);
    V P = VT::min(dm, di);
    V D, from;
    V carry = VT::broadcast_last(brd);
    if (__builtin_expect(!delete_block(carry, t.d2d, P, &D, &from), 0)) {
      // The reference's serial chain.
      alignas(64) int32_t p[16], dd[16], dv[16];
      store16(p, P), store16(dd, t.d2d);
      int32_t x = VT::last(brd);
      for (int n = 0; n < 16; n++) {
        int32_t cand = x + dd[n];
        x = cand < p[n] ? cand : p[n];
        dv[n] = x;
      }
      D = load16(dv);
      from = from_below(D, brd);
    }

    store_cells(R + k, D, M, I);
    if constexpr (O::trace) {
      V pcode = VT::select(VT::lt(di, dm), VT::set1(TRACE_I), VT::set1(TRACE_M));
      V cd = VT::select(VT::lt(VT::add(from, t.d2d), P), VT::set1(TRACE_D), pcode);
      store_cells(Tr + k, cd, cm, ci);
    }
    prefetch_for_writing(R + k, kPrefetchAhead * sizeof(DPcell));
    prefetch_for_writing(R + k, kPrefetchAhead * sizeof(DPcell) + 64);
    prefetch_for_writing(R + k, kPrefetchAhead * sizeof(DPcell) + 128);

    bqd = q.d, bqm = q.m, bqi = q.i;
    brd = D, brm = M, bri = I;
  }

  c = Carry{VT::last(bqd), VT::last(bqm), VT::last(bqi), VT::last(brd), VT::last(brm), VT::last(bri)};
  if constexpr (kOut) {  // the smallest jump out over the lanes, the lowest node on ties
    int32_t value = VT::reduce_min(out);
    int32_t at = VT::reduce_min(VT::select(VT::eq(out, VT::set1(value)), out_node, VT::set1(INT32_MAX)));
    if (value < jp.out || (value == jp.out && at < jp.out_node)) jp.out = value, jp.out_node = at;
  }
  return last;
}

// The vector middle of a row, for min_kernel_with_middle (dprow_impl.h).
struct Middle16 {
  template <class O, bool kConstr, bool kIn, bool kOut>
  static int run(const DProwArgs &a, const PosConstraint *pc, Carry &c, Jumps &jp) {
    return row_middle<O, kConstr, kIn, kOut>(a.trans, a.mcol, a.icol, a.L, a.prev, a.cur, a.trace, pc, a.info, c, jp);
  }
};

QOR_AVX512_WARNINGS_ON

}  // namespace
}  // namespace dprow

// ---- Kernels ----------------------------------------------------------------------------------

QOR_TARGET512 DPcell *dprow_viterbi_avx512(const DProwArgs &args) {
  return dprow::min_kernel_with_middle<dprow::ViterbiOptions, dprow::Middle16>(args);
}
QOR_TARGET512 DPcell *dprow_align_avx512(const DProwArgs &args) {
  return dprow::min_kernel_with_middle<dprow::AlignOptions, dprow::Middle16>(args);
}
QOR_TARGET512 DPcell *dprow_swviterbi_avx512(const DProwArgs &args) {
  return dprow::min_kernel_with_middle<dprow::SWViterbiOptions, dprow::Middle16>(args);
}
QOR_TARGET512 DPcell *dprow_swalign_avx512(const DProwArgs &args) {
  return dprow::min_kernel_with_middle<dprow::SWAlignOptions, dprow::Middle16>(args);
}

#else

DPcell *dprow_viterbi_avx512(const DProwArgs &args) {
  return dprow_viterbi_ref(args);
}
DPcell *dprow_align_avx512(const DProwArgs &args) {
  return dprow_align_ref(args);
}
DPcell *dprow_swviterbi_avx512(const DProwArgs &args) {
  return dprow_swviterbi_ref(args);
}
DPcell *dprow_swalign_avx512(const DProwArgs &args) {
  return dprow_swalign_ref(args);
}

#endif

}  // namespace qor
