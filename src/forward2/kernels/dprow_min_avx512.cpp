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
// Compiled for AVX-512 (F, BW, VL) function by function; runs only when the processor reports it.
//
// Sections: vector helpers | one row | kernels
#include <cstddef>
#include <cstdint>

#include "forward2/kernels/dprow_impl.h"
#include "forward2/kernels/dprow_variants.h"

// GCC 12's AVX-512 intrinsics start some results from _mm512_undefined_epi32(), which its
// uninitialised-value analysis reports at every use once inlined; the values are never read.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define QOR_ONEVEC_X86 1
#include <immintrin.h>
#else
#define QOR_ONEVEC_X86 0
#endif

namespace qor {

#if QOR_ONEVEC_X86

namespace dprow {
namespace {

#define QOR_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx2")))

static_assert(sizeof(DPcell) == 12, "a DP cell is three 32-bit values");
static_assert(sizeof(FBtrans) == 36, "a transition record is nine 32-bit values");
static_assert(sizeof(FBnodeinfo) == 8 && offsetof(FBnodeinfo, type) == 4,
              "node information is a 32-bit label and a type character in the next 32-bit slot");
static_assert(TRACE_D == -1 && TRACE_M == -2 && TRACE_I == -3, "the trace codes the blends below give");

// ---- Vector helpers ---------------------------------------------------------------------------

typedef __m512i Z;     // sixteen 32-bit costs (or codes) of nodes k..k+15
typedef __mmask16 K;  // one bit per node

QOR_AVX512 inline Z load16(const void *p) {
  return _mm512_loadu_si512(p);
}
QOR_AVX512 inline void store16(void *p, Z v) {
  _mm512_storeu_si512(p, v);
}
QOR_AVX512 inline Z set1(int32_t x) {
  return _mm512_set1_epi32(x);
}
QOR_AVX512 inline Z vadd(Z a, Z b) {
  return _mm512_add_epi32(a, b);
}
QOR_AVX512 inline Z vmin(Z a, Z b) {
  return _mm512_min_epi32(a, b);
}
QOR_AVX512 inline K lt(Z a, Z b) {
  return _mm512_cmplt_epi32_mask(a, b);
}
QOR_AVX512 inline K eq(Z a, Z b) {
  return _mm512_cmpeq_epi32_mask(a, b);
}
// yes where the mask is set, else no.
QOR_AVX512 inline Z select(K mask, Z yes, Z no) {
  return _mm512_mask_blend_epi32(mask, no, yes);
}
// x moved up one node, node k-1 (lane 0) taken from lane 15 of `below` (the block below).
QOR_AVX512 inline Z from_below(Z x, Z below) {
  return _mm512_alignr_epi32(x, below, 15);
}
QOR_AVX512 inline int32_t lane15(Z x) {
  return _mm_extract_epi32(_mm512_extracti32x4_epi32(x, 3), 3);
}
QOR_AVX512 inline Z index16(int a0, int step) {
  return _mm512_add_epi32(set1(a0), _mm512_mullo_epi32(set1(step), _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8,
                                                                                      9, 10, 11, 12, 13, 14, 15)));
}

// The trace code of the minimum of candidates (d, m, i): D only when strictly below both others,
// else I when strictly below M, else M.
QOR_AVX512 inline Z code3(Z d, Z m, Z i) {
  Z im = select(lt(i, m), set1(TRACE_I), set1(TRACE_M));
  return select(lt(d, m) & lt(d, i), set1(TRACE_D), im);
}

// The three states of cells k..k+15 of a row.
struct Cells {
  Z d, m, i;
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

QOR_AVX512 inline Cells load_cells(const DPcell *row) {
  const CellPerms &p = kCellPerms;
  const int32_t *q = reinterpret_cast<const int32_t *>(row);
  Z a = load16(q), b = load16(q + 16), c = load16(q + 32);
  Z s[3];
  for (int x = 0; x < 3; x++)
    s[x] = _mm512_mask_permutexvar_epi32(_mm512_permutex2var_epi32(a, load16(p.from_ab[x]), b), p.c_lanes[x],
                                         load16(p.from_c[x]), c);
  return Cells{s[0], s[1], s[2]};
}

QOR_AVX512 inline void store_cells(DPcell *row, Z d, Z m, Z i) {
  const CellPerms &p = kCellPerms;
  int32_t *q = reinterpret_cast<int32_t *>(row);
  for (int o = 0; o < 3; o++)
    store16(q + 16 * o, _mm512_mask_permutexvar_epi32(_mm512_permutex2var_epi32(d, load16(p.to_ab[o]), m),
                                                      p.i_lanes[o], load16(p.to_c[o]), i));
}

// Transition entries of nodes k..k+15, one vector each.
struct Trans {
  Z d2d, m2d, i2d, d2m, m2m, i2m, d2i, m2i, i2i;
};

// Entries 2..9 by a transposition (node n and node n + 8 share a vector, then three rounds of
// interleaving); entry 1 (D to D, every ninth value of the 144) picked from the nine vectors the
// records span, two at a time.
QOR_AVX512 inline Trans load_trans(const FBtrans *T) {
  const int32_t *t = reinterpret_cast<const int32_t *>(T);
  Z z[8];
  for (int n = 0; n < 8; n++)
    z[n] = _mm512_inserti64x4(_mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(t + 9 * n + 1))),
                              _mm256_loadu_si256(reinterpret_cast<const __m256i *>(t + 9 * (n + 8) + 1)), 1);
  Z u[8], w[8];
  for (int h = 0; h < 2; h++) {
    Z *zz = z + 4 * h, *uu = u + 4 * h;
    uu[0] = _mm512_unpacklo_epi32(zz[0], zz[1]), uu[1] = _mm512_unpackhi_epi32(zz[0], zz[1]);
    uu[2] = _mm512_unpacklo_epi32(zz[2], zz[3]), uu[3] = _mm512_unpackhi_epi32(zz[2], zz[3]);
    Z *ww = w + 4 * h;
    ww[0] = _mm512_unpacklo_epi64(uu[0], uu[2]), ww[1] = _mm512_unpackhi_epi64(uu[0], uu[2]);
    ww[2] = _mm512_unpacklo_epi64(uu[1], uu[3]), ww[3] = _mm512_unpackhi_epi64(uu[1], uu[3]);
  }
  // w[r] (nodes 0..3, 8..11) and w[4 + r] (nodes 4..7, 12..15) hold in 128-bit lane s the entry
  // 2 + 4 (s mod 2) + r; lanes s and s + 2 are nodes n and n + 8.
  Z e[8];
  for (int s = 0; s < 2; s++) {
    Z idx = _mm512_setr_epi64(2 * s, 2 * s + 1, 8 + 2 * s, 9 + 2 * s, 4 + 2 * s, 5 + 2 * s, 12 + 2 * s, 13 + 2 * s);
    for (int r = 0; r < 4; r++) e[4 * s + r] = _mm512_permutex2var_epi64(w[r], idx, w[4 + r]);
  }
  // Value 9n lies in vector 9n / 32 of the pair (2p, 2p + 1) with p = 9n / 32 (lanes n = 0..3, 4..7,
  // 8..10, 11..14) or in vector 8 (n = 15); the permutations read the index modulo the table.
  const Z every9 = index16(0, 9);
  Z d2d = _mm512_permutex2var_epi32(load16(t), every9, load16(t + 16));
  d2d = _mm512_mask_blend_epi32(0x00F0, d2d, _mm512_permutex2var_epi32(load16(t + 32), every9, load16(t + 48)));
  d2d = _mm512_mask_blend_epi32(0x0700, d2d, _mm512_permutex2var_epi32(load16(t + 64), every9, load16(t + 80)));
  d2d = _mm512_mask_blend_epi32(0x7800, d2d, _mm512_permutex2var_epi32(load16(t + 96), every9, load16(t + 112)));
  d2d = _mm512_mask_blend_epi32(0x8000, d2d, _mm512_permutexvar_epi32(every9, load16(t + 128)));
  return Trans{d2d, e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7]};
}

// Labels and type characters of nodes info[0..15].
QOR_AVX512 inline void load_info(const FBnodeinfo *info, Z *label, Z *type) {
  const int32_t *p = reinterpret_cast<const int32_t *>(info);
  Z a = load16(p), b = load16(p + 16);
  *label = _mm512_permutex2var_epi32(a, index16(0, 2), b);
  *type = _mm512_and_si512(_mm512_permutex2var_epi32(a, index16(1, 2), b), set1(0xFF));
}

// ---- One row ----------------------------------------------------------------------------------

constexpr int kPrefetchAhead = 64;  // nodes of the current row asked for ahead of the block

QOR_AVX512 inline void prefetch_for_writing(const DPcell *at, size_t offset) {
  __builtin_prefetch(reinterpret_cast<const void *>(reinterpret_cast<uintptr_t>(at) + offset), 1, 3);
}

// The delete chain of one block from D_{k-1} = carry: D_k = min(D_{k-1} + d2d_k, P_k) by doubling,
// checked against the recurrence; *from receives D_{k-1} of each node. False when the check fails.
QOR_AVX512 inline bool delete_block(Z carry, Z d2d, Z P, Z *D, Z *from) {
  Z A = d2d, B = P;
  const Z none = _mm512_setzero_si512();
  const int shifts[4] = {1, 2, 4, 8};
  for (int s : shifts) {
    K above = static_cast<K>(0xFFFFu << s);
    Z As, Bs;
    switch (s) {  // the immediate of the alignment must be a constant
      case 1: As = _mm512_alignr_epi32(A, none, 15), Bs = _mm512_alignr_epi32(B, none, 15); break;
      case 2: As = _mm512_alignr_epi32(A, none, 14), Bs = _mm512_alignr_epi32(B, none, 14); break;
      case 4: As = _mm512_alignr_epi32(A, none, 12), Bs = _mm512_alignr_epi32(B, none, 12); break;
      default: As = _mm512_alignr_epi32(A, none, 8), Bs = _mm512_alignr_epi32(B, none, 8); break;
    }
    B = _mm512_mask_min_epi32(B, above, B, vadd(Bs, A));
    A = _mm512_mask_add_epi32(A, above, A, As);
  }
  Z d = vmin(vadd(carry, A), B);
  Z below = from_below(d, carry);
  *D = d;
  *from = below;
  return eq(vmin(vadd(below, d2d), P), d) == 0xFFFF;
}

// Nodes 2..last of the row, last = 1 + 16 * floor((L - 2) / 16) <= L - 1, the carry standing at
// node 1; returns last and leaves the carry and the jump state at node last. The trace row may lie
// two cells below the previous row, and the current row may be the previous row itself: a block
// reads the previous row at k..k+15 before it writes any cell of k..k+15 (or of the trace two
// cells lower), and no block reads below its own k.
template <class O, bool kConstr, bool kIn, bool kOut>
QOR_AVX512 __attribute__((noinline)) int row_middle(const FBtrans *T, const int32_t *mcol, const int32_t *icol,
                                                    int L, const DPcell *Q, DPcell *R, DPcell *Tr,
                                                    const PosConstraint *pc, const FBnodeinfo *info, Carry &c,
                                                    Jumps &jp) {
  const int blocks = (L - 2) / 16;
  if (blocks <= 0) return 1;
  const int last = 1 + 16 * blocks;

  // The block below (lane 15: its last node): previous row D, M, I; this row D, M, I.
  Z bqd = set1(c.qd), bqm = set1(c.qm), bqi = set1(c.qi);
  Z brd = set1(c.rd), brm = set1(c.rm), bri = set1(c.ri);
  const Z in_base = set1(jp.in_base), out_cost = set1(jp.out_cost);
  const Z type_c = set1('C'), type_d = set1('D'), type_e = set1('E');
  Z out = set1(jp.out), out_node = set1(jp.out_node), node = index16(2, 1);
  const Z con_label = set1(pc->label), con_sat = set1(pc->satisfied_cost), con_unsat = set1(pc->unsatisfied_cost),
          con_z = set1(pc->unconstrained_cost);
  const Z last_lane = set1(15);

  for (int k = 2; k <= last; k += 16) {
    Cells q = load_cells(Q + k);
    Z qd1 = from_below(q.d, bqd), qm1 = from_below(q.m, bqm), qi1 = from_below(q.i, bqi);
    Trans t = load_trans(T + k);

    // Emission costs; with a constraint m becomes min(INF, d (+) (m + z)) and i becomes i + z.
    Z raw_m = load16(mcol + k);
    Z m = raw_m;
    Z i = O::insert_emit ? load16(icol + k) : _mm512_setzero_si512();
    Z label, type;
    if constexpr (kIn || kOut || kConstr) load_info(info + k, &label, &type);
    if constexpr (kConstr) {
      Z d = select(eq(label, con_label), con_sat, con_unsat);
      Z x = vadd(raw_m, con_z);
      Z diff = _mm512_abs_epi32(_mm512_sub_epi32(d, x));
      K near = lt(diff, set1(SUMLOG_MAX + 1));
      Z index = _mm512_min_epu32(diff, set1(SUMLOG_MAX));  // in the table whatever the mask says
      Z correction = _mm512_maskz_mov_epi32(near, _mm512_i32gather_epi32(index, SUMLOG, 4));
      m = vmin(_mm512_sub_epi32(vmin(d, x), correction), set1(DP_INFINITY));
      if constexpr (O::insert_emit) i = vadd(i, con_z);
    }

    // M_k = m_k + min(Q[k-1].D + T.4, Q[k-1].M + T.5, Q[k-1].I + T.6).
    Z md = qd1, mm = qm1, mi = qi1;
    if constexpr (O::match_trans) md = vadd(md, t.d2m), mm = vadd(mm, t.m2m), mi = vadd(mi, t.i2m);
    Z M = vadd(m, vmin(vmin(md, mm), mi));
    // I_k = i_k + min(Q[k].D + T.7, Q[k].M + T.8, Q[k].I + T.9).
    Z id = vadd(q.d, t.d2i), im = vadd(q.m, t.m2i), ii = vadd(q.i, t.i2i);
    Z I = vadd(i, vmin(vmin(id, im), ii));
    Z cm = _mm512_setzero_si512(), ci = _mm512_setzero_si512();
    if constexpr (O::trace) cm = code3(md, mm, mi), ci = code3(id, im, ii);

    // Jump in (type not 'D' or 'E'), paying the adjusted match cost: replaces M_k when not above it.
    if constexpr (kIn) {
      Z term = vadd(in_base, m);
      K keep = eq(type, type_d) | eq(type, type_e) | lt(M, term);
      M = select(keep, M, term);
      if constexpr (O::trace) cm = select(keep, cm, set1(TRACE_JUMP_IN));
    }
    // Jump out (type not 'C' or 'D'): each lane keeps its smallest M_k + jump_out_cost and its first
    // node; the lanes are merged after the row.
    if constexpr (kOut) {
      Z term = vadd(M, out_cost);
      K take = static_cast<K>(~(eq(type, type_c) | eq(type, type_d))) & lt(term, out);
      out = select(take, term, out);
      out_node = select(take, node, out_node);
      node = vadd(node, set1(16));
    }

    // P_k = min(M_{k-1} + T.2, I_{k-1} + T.3), code I when strictly below the M candidate.
    Z dm = vadd(from_below(M, brm), t.m2d), di = vadd(from_below(I, bri), t.i2d);
    Z P = vmin(dm, di);
    Z D, from;
    Z carry = _mm512_permutexvar_epi32(last_lane, brd);
    if (__builtin_expect(!delete_block(carry, t.d2d, P, &D, &from), 0)) {
      // The reference's serial chain.
      alignas(64) int32_t p[16], dd[16], dv[16];
      store16(p, P), store16(dd, t.d2d);
      int32_t x = lane15(brd);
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
      Z pcode = select(lt(di, dm), set1(TRACE_I), set1(TRACE_M));
      Z cd = select(lt(vadd(from, t.d2d), P), set1(TRACE_D), pcode);
      store_cells(Tr + k, cd, cm, ci);
    }
    prefetch_for_writing(R + k, kPrefetchAhead * sizeof(DPcell));
    prefetch_for_writing(R + k, kPrefetchAhead * sizeof(DPcell) + 64);
    prefetch_for_writing(R + k, kPrefetchAhead * sizeof(DPcell) + 128);

    bqd = q.d, bqm = q.m, bqi = q.i;
    brd = D, brm = M, bri = I;
  }

  c = Carry{lane15(bqd), lane15(bqm), lane15(bqi), lane15(brd), lane15(brm), lane15(bri)};
  if constexpr (kOut) {  // the smallest jump out over the lanes, the lowest node on ties
    int32_t value = _mm512_reduce_min_epi32(out);
    int32_t at = _mm512_reduce_min_epi32(select(eq(out, set1(value)), out_node, set1(INT32_MAX)));
    if (value < jp.out || (value == jp.out && at < jp.out_node)) jp.out = value, jp.out_node = at;
  }
  return last;
}

// One row: the reference head (nodes 0, 1), the vector middle, the reference tail.
template <class O, bool kConstr, bool kIn, bool kOut>
QOR_AVX512 void row_fast(const DProwArgs &a, const PosConstraint *pc) {
  for (size_t x = 0; x < kPrefetchAhead * sizeof(DPcell); x += 64) prefetch_for_writing(a.cur, x);
  row_with_middle<O, kConstr, kIn, kOut>(a, pc, [&](Carry &c, Jumps &jp) {
    return row_middle<O, kConstr, kIn, kOut>(a.trans, a.mcol, a.icol, a.L, a.prev, a.cur, a.trace, pc, a.info, c, jp);
  });
}

template <class O>
QOR_AVX512 DPcell *kernel16(const DProwArgs &a) {
  static_assert(!O::logsum && !O::flow && O::other_trans, "the sixteen-node form covers the minimum kernels");
  const PosConstraint *pc;
  with_row_case(a, &pc, [&](auto kConstr, auto kIn, auto kOut) {
    row_fast<O, decltype(kConstr)::value, decltype(kIn)::value, decltype(kOut)::value>(a, pc);
  });
  return a.cur;
}

}  // namespace
}  // namespace dprow

// ---- Kernels ----------------------------------------------------------------------------------

DPcell *dprow_viterbi_avx512(const DProwArgs &args) {
  return dprow::kernel16<dprow::ViterbiOptions>(args);
}
DPcell *dprow_align_avx512(const DProwArgs &args) {
  return dprow::kernel16<dprow::AlignOptions>(args);
}
DPcell *dprow_swviterbi_avx512(const DProwArgs &args) {
  return dprow::kernel16<dprow::SWViterbiOptions>(args);
}
DPcell *dprow_swalign_avx512(const DProwArgs &args) {
  return dprow::kernel16<dprow::SWAlignOptions>(args);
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
