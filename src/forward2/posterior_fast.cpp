// The state and transition posteriors of one residue in vector form: eight nodes at a time, the
// backward row and the flow rows (indexed by reverse node r = L+1-k) read in reverse lane order.
// Every posterior is clamp(a + b [- c] - total) to 0..20000 as in the scalar forms
// (posterior.cpp); the sums are formed in 32 bits and watched for overflow, and a row in which any
// sum left the 32-bit range is done again by the scalar form (which sums in 64 bits), so the
// results are always the scalar ones.
//
// Sections: vector helpers | state posteriors | transition posteriors
#include "forward2/posterior_fast.h"

#include <cstdint>

#include "forward2/kernels/dprow_variants.h"

#if QOR_KERNELS_X86
#include <immintrin.h>

#include "forward2/kernels/dprow_avx2.h"
#endif

namespace qor {

#if QOR_KERNELS_X86
namespace {

using namespace ::qor::avx2;

// ---- Vector helpers ---------------------------------------------------------------------------

// Lanes in reverse order.
QOR_AVX2 inline V reverse(V x) {
  return VT::perm(x, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
}

// Sums that watch for 32-bit overflow: the sign bit of `over` is set in every lane where one
// happened.
QOR_AVX2 inline V add_watch(V a, V b, V &over) {
  V s = _mm256_add_epi32(a, b);
  over = _mm256_or_si256(over, _mm256_and_si256(_mm256_xor_si256(a, s), _mm256_xor_si256(b, s)));
  return s;
}
QOR_AVX2 inline V sub_watch(V a, V b, V &over) {
  V s = _mm256_sub_epi32(a, b);
  over = _mm256_or_si256(over, _mm256_and_si256(_mm256_xor_si256(a, b), _mm256_xor_si256(a, s)));
  return s;
}
QOR_AVX2 inline V clamp_cost(V x) {
  return _mm256_min_epi32(_mm256_max_epi32(x, _mm256_setzero_si256()), VT::set1(PD_MAX_COST));
}
// clamp(a + b - total).
QOR_AVX2 inline V post2(V a, V b, V total, V &over) {
  return clamp_cost(sub_watch(add_watch(a, b, over), total, over));
}
// clamp(a + b - c - total).
QOR_AVX2 inline V post3(V a, V b, V c, V total, V &over) {
  return clamp_cost(sub_watch(sub_watch(add_watch(a, b, over), c, over), total, over));
}
QOR_AVX2 inline bool overflowed(V over) {
  return _mm256_movemask_ps(_mm256_castsi256_ps(over)) != 0;
}

// Entries `first`..`first`+7 of the records W[base+7], W[base+6], ..., W[base]: e[i] lane x holds
// entry first+i of W[base+7-x] (the reverse node order of the flow rows against the forward nodes).
QOR_AVX2 inline void load_down(const FBtrans *W, int base, int first, V e[8]) {
  load_entries8(W + base, first, e);
  for (int i = 0; i < 8; i++) e[i] = reverse(e[i]);
}

// ---- State posteriors -------------------------------------------------------------------------

// mp[k] = clamp(B[L+1-k].M + F[k].M - rmcol[L+1-k] - total), k = 1..L+1, and
// ip[k] = clamp(B[L-k].I + F[k].I - ricol[L-k] - total), k = 1..L; the blocks that fit. Returns the
// first node left to the scalar form in *mnext and *inext; false when a sum overflowed.
QOR_AVX2 bool state_blocks_impl(int L, const DPcell *F, const DPcell *B, const int32_t *rmcol,
                                const int32_t *ricol, int32_t total, int32_t *mp, int32_t *ip, int *mnext,
                                int *inext) {
  const V t = VT::set1(total);
  V over = _mm256_setzero_si256();
  int k = 1;
  for (; k + 7 <= L + 1; k += 8) {
    const int r = L - 6 - k;  // lowest reverse node of the block
    V bm = reverse(load_cells(B + r).m);
    V fm = load_cells(F + k).m;
    VT::storeu(mp + k, post3(bm, fm, reverse(VT::loadu(rmcol + r)), t, over));
  }
  *mnext = k;
  for (k = 1; k + 7 <= L; k += 8) {
    const int r = L - 7 - k;
    V bi = reverse(load_cells(B + r).i);
    V fi = load_cells(F + k).i;
    VT::storeu(ip + k, post3(bi, fi, reverse(VT::loadu(ricol + r)), t, over));
  }
  *inext = k;
  return !overflowed(over);
}

// ---- Transition posteriors --------------------------------------------------------------------

// The flow entries a block reads from the record r+1 of each node (the node below's record r) and
// so from the block below: the vectors moved up by from_below, whose lane 0 holds the entry of the
// record below the block's lowest node. Before the first block (node 1) that is record L+1.
struct FlowCarry {
  V d2d1, m2d1;  // W_{j+1}[r+1]: d2d, m2d
  V d2m, m2m;    // W_j[r+1]: d2m, m2m
};

// Record r-1 of each node in node order: x moved down one node, the block's highest node taking
// `above` (the entry of the record below the block's lowest record).
QOR_AVX2 inline V from_above(V x, int32_t above) {
  V down = VT::perm(x, _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 7));
  return _mm256_blend_epi32(down, VT::set1(above), 0x80);
}

// Entries 1..3 (from 0: 0..2) of the records P[0..7] from three vectors of one entry each; entries
// 4..9 of the records are set to 20000. Every write lies within the eight records and entries 1..2
// of P[8], which the next block or the scalar form writes afterwards.
QOR_AVX2 inline void store_into_deletes(FBtrans *P, V d2d, V m2d, V i2d, V none) {
  int32_t *p = reinterpret_cast<int32_t *>(P);
  for (int x = 0; x < 8; x++) VT::storeu(p + 9 * x + 3, none);  // entries 4..9 (and P[x+1]'s 1..2)
  // [d2d m2d i2d none] of nodes n (low half) and n+4 (high half).
  const V a0 = _mm256_unpacklo_epi32(d2d, m2d), a1 = _mm256_unpackhi_epi32(d2d, m2d);
  const V b0 = _mm256_unpacklo_epi32(i2d, none), b1 = _mm256_unpackhi_epi32(i2d, none);
  const V q[4] = {_mm256_unpacklo_epi64(a0, b0), _mm256_unpackhi_epi64(a0, b0), _mm256_unpacklo_epi64(a1, b1),
                  _mm256_unpackhi_epi64(a1, b1)};
  for (int n = 0; n < 4; n++) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 9 * n), _mm256_castsi256_si128(q[n]));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 9 * (n + 4)), _mm256_extracti128_si256(q[n], 1));
  }
}

// Entries 4..9 of the records N[0..7] from six vectors of one entry each; entries 1..3, the next
// row's own, are left as they are (masked stores).
QOR_AVX2 inline void store_into_emitters(FBtrans *N, V e4, V e5, V e6, V e7, V e8, V e9) {
  const V z = _mm256_setzero_si256();
  V rec[8];
  flow_records8(z, z, e4, e5, e6, e7, e8, e9, rec);  // entries 2 and 3 left out by the mask
  const V mask = _mm256_setr_epi32(0, 0, -1, -1, -1, -1, -1, -1);
  int *f = reinterpret_cast<int *>(N) + 1;
  for (int n = 0; n < 8; n++) _mm256_maskstore_epi32(f + n * 9, mask, rec[n]);
}

// The transition posteriors of nodes k..k+7 at residue j >= 0 (1 <= k, k+7 <= L), as the scalar
// form's node step: entries 1..3 into P, entries 4..9 into the next row's records (P's set to
// 20000). Each flow row is transposed once a block, at the records r of the eight nodes; records
// r+1 and r-1 are those moved by a node (c carries the block below's).
QOR_AVX2 void transition_block(int L, int k, const DPcell *F, const FBtrans *Wj, const FBtrans *Wj1,
                               FBtrans *P, FBtrans *next, const FBtrans *ahead, V t, V &over, FlowCarry &c) {
  // The row the next residue's combination writes, asked for now: its records' lines are then in
  // the cache when they are written.
  const char *a = reinterpret_cast<const char *>(ahead + k);
  for (int x = 0; x < 8 * 36; x += 64) _mm_prefetch(a + x, _MM_HINT_T0);
  const Cells f = load_cells(F + k - 1), g = load_cells(F + k);
  const int r1 = L + 2 - k;  // reverse node r+1 of node k
  V w[8], w1[8];
  load_down(Wj, r1 - 8, 1, w);    // Wj[r]: w[i] entry i+1 (from 0)
  load_down(Wj1, r1 - 8, 0, w1);  // Wj1[r]: w1[i] entry i
  const V w1_d2d_up = from_below(w1[0], c.d2d1, &c.d2d1), w1_m2d_up = from_below(w1[1], c.m2d1, &c.m2d1);
  const V w_d2m_up = from_below(w[2], c.d2m, &c.d2m), w_m2m_up = from_below(w[3], c.m2m, &c.m2m);
  const V w_i2i_below = from_above(w[7], Wj[r1 - 9].i2i);
  // Out of D_{k-1}, M_{k-1}, I_{k-1} into D_k and M_k.
  V d2d = post2(f.d, w1_d2d_up, t, over);
  V m2d = post2(f.m, w_d2m_up, t, over);
  V i2d = post2(f.i, w[5], t, over);
  V d2m = post2(f.d, w1_m2d_up, t, over);
  V m2m = post2(f.m, w_m2m_up, t, over);
  V i2m = post2(f.i, w[6], t, over);
  // Out of D_k, M_k, I_k into I_k.
  V d2i = post2(g.d, w1[2], t, over);
  V m2i = post2(g.m, w[4], t, over);
  V i2i = post2(g.i, w_i2i_below, t, over);
  store_into_deletes(P + k, d2d, m2d, i2d, VT::set1(PD_MAX_COST));
  store_into_emitters(next + k, d2m, m2m, i2m, d2i, m2i, i2i);
}

}  // namespace

QOR_AVX2 bool state_posteriors_avx2(int L, const DPcell *F, const DPcell *B, const int32_t *rmcol,
                                    const int32_t *ricol, int32_t total, int32_t *mp, int32_t *ip, int *mnext,
                                    int *inext) {
  return state_blocks_impl(L, F, B, rmcol, ricol, total, mp, ip, mnext, inext);
}

QOR_AVX2 bool transition_posteriors_avx2(int L, const DPcell *F, const FBtrans *Wj, const FBtrans *Wj1,
                                         FBtrans *P, FBtrans *next, const FBtrans *ahead, int32_t total,
                                         int *knext) {
  const V t = VT::set1(total);
  V over = _mm256_setzero_si256();
  FlowCarry c{VT::set1(Wj1[L + 1].d2d), VT::set1(Wj1[L + 1].m2d), VT::set1(Wj[L + 1].d2m),
              VT::set1(Wj[L + 1].m2m)};
  int k = 1;
  for (; k + 7 <= L; k += 8) transition_block(L, k, F, Wj, Wj1, P, next, ahead, t, over, c);
  *knext = k;
  return !overflowed(over);
}

bool posterior_vectors_available() {
  return dprow_active_path() >= DPROW_AVX2;
}

#else

bool state_posteriors_avx2(int, const DPcell *, const DPcell *, const int32_t *, const int32_t *, int32_t,
                           int32_t *, int32_t *, int *mnext, int *inext) {
  *mnext = *inext = 1;
  return false;
}
bool transition_posteriors_avx2(int, const DPcell *, const FBtrans *, const FBtrans *, FBtrans *, FBtrans *,
                                const FBtrans *, int32_t, int *knext) {
  *knext = 1;
  return false;
}
bool posterior_vectors_available() {
  return false;
}

#endif

}  // namespace qor
