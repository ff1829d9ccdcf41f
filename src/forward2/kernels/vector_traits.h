// The vector vocabulary of every kernel: one traits record per vector width, its 32-bit lanes:
// loads and stores, arithmetic, comparisons into masks, selections, gathers and the emission
// permutation by letter. Vec512 (AVX-512 F, BW and VL, 16 lanes) and Vec256 (AVX2, 8 lanes) offer
// the same operations under the same names (a few, the two-vector permutations and the lane shift,
// only at the width whose instructions give them), so a kernel written once over a traits type `VT`
// (lanes_impl.h) compiles for either width; the row kernels (dprow_min_fast.cpp, dprow_sum_fast.cpp,
// the posterior combination) use Vec256, the log-sum lanes and the one-sequence minimum kernels
// (dprow_min_avx512.cpp) Vec512. Every operation is compiled for
// its instruction set by function attribute and inlined into its callers, which run only after a
// check of the processor.
//
// Sections: AVX-512 | AVX2
#ifndef QOR_FORWARD2_KERNELS_VECTOR_TRAITS_H
#define QOR_FORWARD2_KERNELS_VECTOR_TRAITS_H

#include "forward2/kernels/dprow_variants.h"

#if QOR_KERNELS_X86
#include <immintrin.h>

#include <cstdint>

#include "forward2/kernels/lane_model.h"
#include "forward2/sumlog_poly.h"

// The instruction sets of each width, for whole kernels (QOR_TARGET512, QOR_TARGET256) and for the
// traits' operations, which are always inlined into them (QOR_VEC512, QOR_VEC256).
#define QOR_TARGET512 __attribute__((target("avx512f,avx512bw,avx512vl")))
#define QOR_TARGET256 __attribute__((target("avx2")))
#define QOR_VEC512 QOR_TARGET512 __attribute__((always_inline))
#define QOR_VEC256 QOR_TARGET256 __attribute__((always_inline))

namespace qor {
namespace simd {

QOR_AVX512_WARNINGS_OFF

// ---- AVX-512 ----------------------------------------------------------------------------------

// Sixteen 32-bit lanes of an AVX-512 vector (F, BW and VL); masks are the processor's mask registers.
struct Vec512 {
  typedef __m512i V;
  typedef __mmask16 M;
  static constexpr int W = 16;
  struct Sel {
    V index;  // each lane's letter
  };
  QOR_VEC512 static V load(const int32_t *p) { return _mm512_load_si512(p); }
  QOR_VEC512 static V loadu(const int32_t *p) { return _mm512_loadu_si512(p); }
  QOR_VEC512 static void store(int32_t *p, V v) { _mm512_store_si512(p, v); }
  QOR_VEC512 static void storeu(int32_t *p, V v) { _mm512_storeu_si512(p, v); }
  QOR_VEC512 static V set1(int32_t x) { return _mm512_set1_epi32(x); }
  QOR_VEC512 static V add(V a, V b) { return _mm512_add_epi32(a, b); }
  QOR_VEC512 static V sub(V a, V b) { return _mm512_sub_epi32(a, b); }
  QOR_VEC512 static V min(V a, V b) { return _mm512_min_epi32(a, b); }
  QOR_VEC512 static V max(V a, V b) { return _mm512_max_epi32(a, b); }
  QOR_VEC512 static V min_u(V a, V b) { return _mm512_min_epu32(a, b); }
  QOR_VEC512 static V abs(V a) { return _mm512_abs_epi32(a); }
  QOR_VEC512 static M lt(V a, V b) { return _mm512_cmplt_epi32_mask(a, b); }
  QOR_VEC512 static M le(V a, V b) { return _mm512_cmple_epi32_mask(a, b); }
  QOR_VEC512 static M ge(V a, V b) { return _mm512_cmpge_epi32_mask(a, b); }
  QOR_VEC512 static M eq(V a, V b) { return _mm512_cmpeq_epi32_mask(a, b); }
  QOR_VEC512 static M mand(M a, M b) { return static_cast<M>(a & b); }
  QOR_VEC512 static M none() { return 0; }
  QOR_VEC512 static bool any(M m) { return m != 0; }
  QOR_VEC512 static uint16_t bits(M m) { return static_cast<uint16_t>(m); }
  QOR_VEC512 static M from_bits(unsigned b) { return static_cast<M>(b); }
  // One mask to w, straight from its mask register. Written as the instruction itself: left to
  // the compiler, the eight masks of a node are moved through general registers and packed into
  // one vector store, which costs more than the eight stores.
  QOR_VEC512 static void store_mask(uint16_t *w, M m) { __asm__("kmovw %1, %0" : "=m"(*w) : "k"(m)); }
  // In the node step, the nodes that allow jumps are taken as lane masks, without a branch.
  static constexpr bool JUMPS_BY_MASK = true;
  // Per-node lane masks (every lane or none) as a node table holds them.
  typedef uint16_t MaskWord;
  static constexpr MaskWord ALL_LANES = 0xffff;
  QOR_VEC512 static M mask_at(const MaskWord *p) { return _load_mask16(const_cast<MaskWord *>(p)); }
  // a < b, a <= b in the lanes of `where`, false elsewhere.
  QOR_VEC512 static M lt_where(M where, V a, V b) { return _mm512_mask_cmplt_epi32_mask(where, a, b); }
  QOR_VEC512 static M le_where(M where, V a, V b) { return _mm512_mask_cmple_epi32_mask(where, a, b); }
  QOR_VEC512 static V select(M m, V yes, V no) { return _mm512_mask_blend_epi32(m, no, yes); }
  QOR_VEC512 static V gather(const int32_t *base, V index) {
    return _mm512_i32gather_epi32(index, base, 4);
  }
  QOR_VEC512 static V zero() { return _mm512_setzero_si512(); }
  QOR_VEC512 static V bit_and(V a, V b) { return _mm512_and_si512(a, b); }
  // Lane x holds first + step * x.
  QOR_VEC512 static V iota(int32_t first, int32_t step) {
    return add(set1(first), _mm512_mullo_epi32(set1(step), _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
                                                                             12, 13, 14, 15)));
  }
  QOR_VEC512 static M mor(M a, M b) { return static_cast<M>(a | b); }
  QOR_VEC512 static M mnot(M a) { return static_cast<M>(~a); }
  QOR_VEC512 static bool all(M m) { return m == 0xFFFF; }
  // a + b, min(a, b) in the lanes of `where`, a elsewhere.
  QOR_VEC512 static V add_where(M where, V a, V b) { return _mm512_mask_add_epi32(a, where, a, b); }
  QOR_VEC512 static V min_where(M where, V a, V b) { return _mm512_mask_min_epi32(a, where, a, b); }
  // x in the lanes of m, zero elsewhere.
  QOR_VEC512 static V zero_unless(M m, V x) { return _mm512_maskz_mov_epi32(m, x); }
  // x moved up N lanes: lane l takes lane l - N of x, the lowest N lanes the highest N of `below`.
  template <int N>
  QOR_VEC512 static V shift_up(V x, V below) {
    return _mm512_alignr_epi32(x, below, W - N);
  }
  QOR_VEC512 static int32_t last(V x) { return _mm_extract_epi32(_mm512_extracti32x4_epi32(x, 3), 3); }
  QOR_VEC512 static V broadcast_last(V x) { return _mm512_permutexvar_epi32(set1(W - 1), x); }
  QOR_VEC512 static int32_t reduce_min(V x) { return _mm512_reduce_min_epi32(x); }
  // Lanes rearranged: lane l takes lane index[l] of x.
  QOR_VEC512 static V perm(V x, V index) { return _mm512_permutexvar_epi32(index, x); }
  // Lane l takes lane index[l] of the 32 lanes of a (0..15) and b (16..31).
  QOR_VEC512 static V perm2(V a, V index, V b) { return _mm512_permutex2var_epi32(a, index, b); }
  // As perm2 by pairs of lanes: pair p takes pair index[p] (64-bit lanes) of the 16 pairs of a and b.
  QOR_VEC512 static V perm2_pairs(V a, V index, V b) { return _mm512_permutex2var_epi64(a, index, b); }
  // perm(x, index) in the lanes of `where`, src elsewhere.
  QOR_VEC512 static V perm_where(V src, M where, V index, V x) {
    return _mm512_mask_permutexvar_epi32(src, where, index, x);
  }
  // W / 2 lanes from lo in the low half, W / 2 from hi in the high half.
  QOR_VEC512 static V load_halves(const int32_t *lo, const int32_t *hi) {
    return _mm512_inserti64x4(_mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(lo))),
                              _mm256_loadu_si256(reinterpret_cast<const __m256i *>(hi)), 1);
  }
  // Interleaving within each group of four lanes: the low or high two lanes (or pairs of lanes).
  QOR_VEC512 static V unpacklo(V a, V b) { return _mm512_unpacklo_epi32(a, b); }
  QOR_VEC512 static V unpackhi(V a, V b) { return _mm512_unpackhi_epi32(a, b); }
  QOR_VEC512 static V unpacklo_pairs(V a, V b) { return _mm512_unpacklo_epi64(a, b); }
  QOR_VEC512 static V unpackhi_pairs(V a, V b) { return _mm512_unpackhi_epi64(a, b); }
  QOR_VEC512 static Sel select_letters(V letters) { return Sel{letters}; }
  // Each lane's cost from a node's row of LANE_LETTERS letter costs: one two-register permutation.
  QOR_VEC512 static V emission(const int32_t *row, const Sel &s) {
    return _mm512_permutex2var_epi32(_mm512_loadu_si512(row), s.index, _mm512_loadu_si512(row + 16));
  }
};

// ---- AVX2 -------------------------------------------------------------------------------------

// Eight 32-bit lanes of an AVX2 vector; a mask is a vector of all-ones or zero lanes.
struct Vec256 {
  typedef __m256i V;
  typedef __m256i M;
  static constexpr int W = 8;
  struct Sel {
    V index;       // each lane's letter (the permutation reads its low three bits)
    M bit3, bit4;  // lanes whose letter has bit 3, bit 4 set: which eight of the 32 costs
  };
  QOR_VEC256 static V load(const int32_t *p) { return _mm256_load_si256(reinterpret_cast<const V *>(p)); }
  QOR_VEC256 static V loadu(const int32_t *p) { return _mm256_loadu_si256(reinterpret_cast<const V *>(p)); }
  QOR_VEC256 static void store(int32_t *p, V v) { _mm256_store_si256(reinterpret_cast<V *>(p), v); }
  QOR_VEC256 static void storeu(int32_t *p, V v) { _mm256_storeu_si256(reinterpret_cast<V *>(p), v); }
  QOR_VEC256 static V set1(int32_t x) { return _mm256_set1_epi32(x); }
  QOR_VEC256 static V add(V a, V b) { return _mm256_add_epi32(a, b); }
  QOR_VEC256 static V sub(V a, V b) { return _mm256_sub_epi32(a, b); }
  QOR_VEC256 static V min(V a, V b) { return _mm256_min_epi32(a, b); }
  QOR_VEC256 static V max(V a, V b) { return _mm256_max_epi32(a, b); }
  QOR_VEC256 static V min_u(V a, V b) { return _mm256_min_epu32(a, b); }
  QOR_VEC256 static V abs(V a) { return _mm256_abs_epi32(a); }
  QOR_VEC256 static M lt(V a, V b) { return _mm256_cmpgt_epi32(b, a); }
  QOR_VEC256 static M le(V a, V b) {
    return _mm256_xor_si256(_mm256_cmpgt_epi32(a, b), _mm256_set1_epi32(-1));
  }
  QOR_VEC256 static M ge(V a, V b) {
    return _mm256_xor_si256(_mm256_cmpgt_epi32(b, a), _mm256_set1_epi32(-1));
  }
  QOR_VEC256 static M eq(V a, V b) { return _mm256_cmpeq_epi32(a, b); }
  QOR_VEC256 static M mand(M a, M b) { return _mm256_and_si256(a, b); }
  QOR_VEC256 static M none() { return _mm256_setzero_si256(); }
  QOR_VEC256 static bool any(M m) { return !_mm256_testz_si256(m, m); }
  QOR_VEC256 static uint16_t bits(M m) {
    return static_cast<uint16_t>(_mm256_movemask_ps(_mm256_castsi256_ps(m)));
  }
  // One mask to w, one bit a lane. Written as the instruction itself: left to the compiler, the
  // eight masks of a node are packed into one vector store at more cost than the eight stores.
  QOR_VEC256 static void store_mask(uint16_t *w, M m) {
    __asm__("movw %w1, %0" : "=m"(*w) : "r"(_mm256_movemask_ps(_mm256_castsi256_ps(m))));
  }
  // In the node step, a branch on the node type for the jumps: here it is cheaper than the masks (AVX2 has no
  // mask registers, and the masked forms spill).
  static constexpr bool JUMPS_BY_MASK = false;
  // Per-node lane masks (every lane or none) as a node table holds them.
  typedef int32_t MaskWord;
  static constexpr MaskWord ALL_LANES = -1;
  QOR_VEC256 static M mask_at(const MaskWord *p) { return _mm256_set1_epi32(*p); }
  // a < b, a <= b in the lanes of `where`, false elsewhere.
  QOR_VEC256 static M lt_where(M where, V a, V b) { return mand(where, lt(a, b)); }
  QOR_VEC256 static M le_where(M where, V a, V b) {
    return _mm256_andnot_si256(_mm256_cmpgt_epi32(a, b), where);
  }
  QOR_VEC256 static M from_bits(unsigned b) {
    const V lane_bit = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    return _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(static_cast<int>(b)), lane_bit), lane_bit);
  }
  QOR_VEC256 static V select(M m, V yes, V no) { return _mm256_blendv_epi8(no, yes, m); }
  QOR_VEC256 static V gather(const int32_t *base, V index) {
    return _mm256_i32gather_epi32(base, index, 4);
  }
  QOR_VEC256 static Sel select_letters(V letters) {
    return Sel{letters, _mm256_cmpeq_epi32(_mm256_and_si256(letters, set1(8)), set1(8)),
               _mm256_cmpeq_epi32(_mm256_and_si256(letters, set1(16)), set1(16))};
  }
  // Each lane's cost from a node's row of LANE_LETTERS letter costs: four eight-entry permutations
  // and the choice among them by bits 3 and 4 of the letter.
  QOR_VEC256 static V emission(const int32_t *row, const Sel &s) {
    V p0 = _mm256_permutevar8x32_epi32(loadu(row), s.index);
    V p1 = _mm256_permutevar8x32_epi32(loadu(row + 8), s.index);
    V p2 = _mm256_permutevar8x32_epi32(loadu(row + 16), s.index);
    V p3 = _mm256_permutevar8x32_epi32(loadu(row + 24), s.index);
    return select(s.bit4, select(s.bit3, p3, p2), select(s.bit3, p1, p0));
  }
  QOR_VEC256 static V zero() { return _mm256_setzero_si256(); }
  QOR_VEC256 static V bit_and(V a, V b) { return _mm256_and_si256(a, b); }
  QOR_VEC256 static M mor(M a, M b) { return _mm256_or_si256(a, b); }
  QOR_VEC256 static M mnot(M a) { return _mm256_xor_si256(a, _mm256_set1_epi32(-1)); }
  QOR_VEC256 static bool all(M m) { return bits(m) == 0xFF; }
  // x in the lanes of m, zero elsewhere.
  QOR_VEC256 static V zero_unless(M m, V x) { return _mm256_and_si256(x, m); }
  // W / 2 lanes from lo in the low half, W / 2 from hi in the high half.
  QOR_VEC256 static V load_halves(const int32_t *lo, const int32_t *hi) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(lo))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i *>(hi)), 1);
  }
  // Interleaving within each group of four lanes: the low or high two lanes (or pairs of lanes).
  QOR_VEC256 static V unpacklo(V a, V b) { return _mm256_unpacklo_epi32(a, b); }
  QOR_VEC256 static V unpackhi(V a, V b) { return _mm256_unpackhi_epi32(a, b); }
  QOR_VEC256 static V unpacklo_pairs(V a, V b) { return _mm256_unpacklo_epi64(a, b); }
  QOR_VEC256 static V unpackhi_pairs(V a, V b) { return _mm256_unpackhi_epi64(a, b); }
  // Lanes rearranged: lane x takes lane index[x] of x.
  QOR_VEC256 static V perm(V x, V index) { return _mm256_permutevar8x32_epi32(x, index); }
  QOR_VEC256 static int32_t lane0(V x) { return _mm_cvtsi128_si32(_mm256_castsi256_si128(x)); }
};

QOR_AVX512_WARNINGS_ON

}  // namespace simd
}  // namespace qor

#endif  // QOR_KERNELS_X86
#endif
