// AVX2 helpers shared by the vector row kernels (dprow_min_fast.cpp, dprow_sum_fast.cpp) and the
// posterior combination (posterior_fast.cpp), over the AVX2 vector traits (VT, Vec256 of
// vector_traits.h): the moves between the rows' cell and transition records (arrays of structures)
// and one vector per state or entry, eight nodes at a time. Compiled for AVX2 by function
// attribute only; callers run them after a runtime check of the processor.
#ifndef QOR_FORWARD2_KERNELS_DPROW_AVX2_H
#define QOR_FORWARD2_KERNELS_DPROW_AVX2_H

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "forward2/kernels/dprow_impl.h"
#include "forward2/kernels/vector_traits.h"

#define QOR_AVX2 __attribute__((target("avx2")))

namespace qor {
namespace avx2 {

static_assert(sizeof(DPcell) == 12, "a DP cell is three 32-bit values");
static_assert(sizeof(FBtrans) == 36, "a transition record is nine 32-bit values");
static_assert(sizeof(FBnodeinfo) == 8 && offsetof(FBnodeinfo, type) == 4,
              "node information is a 32-bit label and a type character in the next 32-bit slot");

// ---- Vector helpers ---------------------------------------------------------------------------

using VT = simd::Vec256;  // the vector operations (vector_traits.h)
typedef VT::V V;          // eight 32-bit costs (or codes) of nodes k..k+7

// Four values at lo in the low half, four at hi in the high half.
QOR_AVX2 inline V load_pair(const int32_t *lo, const int32_t *hi) {
  return VT::load_halves(lo, hi);
}
// x moved up one node; node k-1 (lane 0) taken from the previous block's moved vector, whose lane 0
// holds that block's last node. *moved receives x moved, for the next block.
QOR_AVX2 inline V from_below(V x, V previous_moved, V *moved) {
  *moved = VT::perm(x, _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6));
  return _mm256_blend_epi32(*moved, previous_moved, 0x01);
}

// The three states of cells k..k+7 of a row.
struct Cells {
  V d, m, i;
};

// Cells row[0..7] (24 values D, M, I, D, ...) split into their three states: two blends gather the
// values of one state from the three loads, a permutation puts them in node order.
QOR_AVX2 inline Cells load_cells(const DPcell *row) {
  const int32_t *p = reinterpret_cast<const int32_t *>(row);
  V a = VT::loadu(p), b = VT::loadu(p + 8), c = VT::loadu(p + 16);
  V d = _mm256_blend_epi32(_mm256_blend_epi32(a, b, 0x92), c, 0x24);
  V m = _mm256_blend_epi32(_mm256_blend_epi32(a, b, 0x24), c, 0x49);
  V i = _mm256_blend_epi32(_mm256_blend_epi32(a, b, 0x49), c, 0x92);
  return Cells{VT::perm(d, _mm256_setr_epi32(0, 3, 6, 1, 4, 7, 2, 5)),
               VT::perm(m, _mm256_setr_epi32(1, 4, 7, 2, 5, 0, 3, 6)),
               VT::perm(i, _mm256_setr_epi32(2, 5, 0, 3, 6, 1, 4, 7))};
}

// Writes the M and I entries of cells row[0..7] (the inverse of load_cells). The D entries receive
// placeholder values here; the delete pass writes them afterwards.
QOR_AVX2 inline void store_mi(DPcell *row, V m, V i) {
  int32_t *p = reinterpret_cast<int32_t *>(row);
  V ym = VT::perm(m, _mm256_setr_epi32(5, 0, 3, 6, 1, 4, 7, 2));
  V yi = VT::perm(i, _mm256_setr_epi32(2, 5, 0, 3, 6, 1, 4, 7));
  VT::storeu(p, _mm256_blend_epi32(ym, yi, 0x24));
  VT::storeu(p + 8, _mm256_blend_epi32(ym, yi, 0x49));
  VT::storeu(p + 16, _mm256_blend_epi32(ym, yi, 0x92));
}

// Transition entries 2..9 of nodes k..k+7 (entry 1, D to D, is read by the delete pass).
struct Trans {
  V m2d, i2d, d2m, m2m, i2m, d2i, m2i, i2i;
};

// Four vectors [four entries of node n | the same of node n+4], n = 0..3, turned into four vectors
// of one entry each for nodes 0..7.
QOR_AVX2 inline void transpose4(V a0, V a1, V a2, V a3, V *e0, V *e1, V *e2, V *e3) {
  V u0 = VT::unpacklo(a0, a1), u1 = VT::unpackhi(a0, a1);
  V u2 = VT::unpacklo(a2, a3), u3 = VT::unpackhi(a2, a3);
  *e0 = VT::unpacklo_pairs(u0, u2);
  *e1 = VT::unpackhi_pairs(u0, u2);
  *e2 = VT::unpacklo_pairs(u1, u3);
  *e3 = VT::unpackhi_pairs(u1, u3);
}

// Eight consecutive entries of eight records of nine values: e[i] holds entry `first` + i of
// records 0..7 (entries counted from 0).
QOR_AVX2 inline void load_entries8(const FBtrans *T, int first, V e[8]) {
  const int32_t *t = reinterpret_cast<const int32_t *>(T) + first;
  transpose4(load_pair(t, t + 36), load_pair(t + 9, t + 45), load_pair(t + 18, t + 54),
             load_pair(t + 27, t + 63), &e[0], &e[1], &e[2], &e[3]);
  transpose4(load_pair(t + 4, t + 40), load_pair(t + 13, t + 49), load_pair(t + 22, t + 58),
             load_pair(t + 31, t + 67), &e[4], &e[5], &e[6], &e[7]);
}

// Entries 2..9 of the transition records T[0..7] (nine values each).
QOR_AVX2 inline Trans load_trans(const FBtrans *T) {
  V e[8];
  load_entries8(T, 1, e);
  return Trans{e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7]};
}

// Labels and type characters of nodes info[0..7].
QOR_AVX2 inline void load_info(const FBnodeinfo *info, V *label, V *type) {
  const int32_t *w = reinterpret_cast<const int32_t *>(info);  // two 32-bit words a node
  __m256 a = _mm256_castsi256_ps(VT::loadu(w)), b = _mm256_castsi256_ps(VT::loadu(w + 8));
  // Within each half: nodes 0, 1, 4, 5 (low) and 2, 3, 6, 7 (high); the 64-bit permutation restores
  // node order.
  V l = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
  V t = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
  *label = _mm256_permute4x64_epi64(l, _MM_SHUFFLE(3, 1, 2, 0));
  *type = _mm256_and_si256(_mm256_permute4x64_epi64(t, _MM_SHUFFLE(3, 1, 2, 0)), VT::set1(0xFF));
}

// Eight vectors of one entry each (entries 2..9 of records 0..7) turned into one vector per record,
// rec[n] holding entries 2..9 of record n: an 8x8 transposition.
QOR_AVX2 inline void flow_records8(V e1, V e2, V e3, V e4, V e5, V e6, V e7, V e8, V rec[8]) {
  V a0 = _mm256_unpacklo_epi32(e1, e2), a1 = _mm256_unpackhi_epi32(e1, e2);
  V a2 = _mm256_unpacklo_epi32(e3, e4), a3 = _mm256_unpackhi_epi32(e3, e4);
  V a4 = _mm256_unpacklo_epi32(e5, e6), a5 = _mm256_unpackhi_epi32(e5, e6);
  V a6 = _mm256_unpacklo_epi32(e7, e8), a7 = _mm256_unpackhi_epi32(e7, e8);
  V b0 = _mm256_unpacklo_epi64(a0, a2), b1 = _mm256_unpackhi_epi64(a0, a2);
  V b2 = _mm256_unpacklo_epi64(a1, a3), b3 = _mm256_unpackhi_epi64(a1, a3);
  V b4 = _mm256_unpacklo_epi64(a4, a6), b5 = _mm256_unpackhi_epi64(a4, a6);
  V b6 = _mm256_unpacklo_epi64(a5, a7), b7 = _mm256_unpackhi_epi64(a5, a7);
  // b0: records 0 (low half) and 4 (high half), entries 2..5 of e1..e4 | b4 the entries 6..9.
  rec[0] = _mm256_permute2x128_si256(b0, b4, 0x20);
  rec[1] = _mm256_permute2x128_si256(b1, b5, 0x20);
  rec[2] = _mm256_permute2x128_si256(b2, b6, 0x20);
  rec[3] = _mm256_permute2x128_si256(b3, b7, 0x20);
  rec[4] = _mm256_permute2x128_si256(b0, b4, 0x31);
  rec[5] = _mm256_permute2x128_si256(b1, b5, 0x31);
  rec[6] = _mm256_permute2x128_si256(b2, b6, 0x31);
  rec[7] = _mm256_permute2x128_si256(b3, b7, 0x31);
}

// Writes entries 2..9 of the records F[0..7] from eight vectors of one entry each (the inverse of
// load_trans): an 8x8 transposition, then one store of eight values per record.
QOR_AVX2 inline void store_flow8(FBtrans *F, V e1, V e2, V e3, V e4, V e5, V e6, V e7, V e8) {
  V rec[8];
  flow_records8(e1, e2, e3, e4, e5, e6, e7, e8, rec);
  int32_t *f = reinterpret_cast<int32_t *>(F) + 1;
  for (int n = 0; n < 8; n++) VT::storeu(f + n * 9, rec[n]);
}

}  // namespace avx2
}  // namespace qor

#endif
#endif
