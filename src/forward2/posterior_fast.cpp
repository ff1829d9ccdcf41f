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

// The transition posteriors of nodes k..k+7 at residue j >= 0 (1 <= k, k+7 <= L), as the scalar
// form's node step: entries 1..3 into P, entries 4..9 into the next row's records (P's set to
// 20000).
QOR_AVX2 void transition_block(int L, int k, const DPcell *F, const FBtrans *Wj, const FBtrans *Wj1,
                               FBtrans *P, FBtrans *next, V t, V &over) {
  const Cells f = load_cells(F + k - 1), g = load_cells(F + k);
  const int r1 = L + 2 - k;  // reverse node r+1 of node k
  // Flow records r+1, r and r-1 of the eight nodes, in node order: entries 1..8 (from 0) or 2..9.
  V w1_up[8], w1_at[8], w_up[8], w_at[8], w_below[8];
  load_down(Wj1, r1 - 7, 0, w1_up);   // Wj1[r+1]: d2d, m2d
  load_down(Wj1, r1 - 8, 0, w1_at);   // Wj1[r]: i2d
  load_down(Wj, r1 - 7, 0, w_up);     // Wj[r+1]: d2m, m2m
  load_down(Wj, r1 - 8, 0, w_at);     // Wj[r]: i2m, d2i, m2i
  load_down(Wj, r1 - 9, 1, w_below);  // Wj[r-1]: i2i (entry 9)
  // Out of D_{k-1}, M_{k-1}, I_{k-1} into D_k and M_k.
  V d2d = post2(f.d, w1_up[0], t, over);
  V m2d = post2(f.m, w_up[3], t, over);
  V i2d = post2(f.i, w_at[6], t, over);
  V d2m = post2(f.d, w1_up[1], t, over);
  V m2m = post2(f.m, w_up[4], t, over);
  V i2m = post2(f.i, w_at[7], t, over);
  // Out of D_k, M_k, I_k into I_k.
  V d2i = post2(g.d, w1_at[2], t, over);
  V m2i = post2(g.m, w_at[5], t, over);
  V i2i = post2(g.i, w_below[7], t, over);
  const V none = VT::set1(PD_MAX_COST);
  store_flow8(P + k, m2d, i2d, none, none, none, none, none, none);
  alignas(32) int32_t dd[8];
  VT::storeu(dd, d2d);
  for (int x = 0; x < 8; x++) P[k + x].d2d = dd[x];
  // The next row's entries 2 and 3 are its own (written when it was combined): kept.
  V kept[8];
  load_entries8(next + k, 1, kept);
  store_flow8(next + k, kept[0], kept[1], d2m, m2m, i2m, d2i, m2i, i2i);
}

}  // namespace

QOR_AVX2 bool state_posteriors_avx2(int L, const DPcell *F, const DPcell *B, const int32_t *rmcol,
                                    const int32_t *ricol, int32_t total, int32_t *mp, int32_t *ip, int *mnext,
                                    int *inext) {
  return state_blocks_impl(L, F, B, rmcol, ricol, total, mp, ip, mnext, inext);
}

QOR_AVX2 bool transition_posteriors_avx2(int L, const DPcell *F, const FBtrans *Wj, const FBtrans *Wj1,
                                         FBtrans *P, FBtrans *next, int32_t total, int *knext) {
  const V t = VT::set1(total);
  V over = _mm256_setzero_si256();
  int k = 1;
  for (; k + 7 <= L; k += 8) transition_block(L, k, F, Wj, Wj1, P, next, t, over);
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
                                int32_t, int *knext) {
  *knext = 1;
  return false;
}
bool posterior_vectors_available() {
  return false;
}

#endif

}  // namespace qor
