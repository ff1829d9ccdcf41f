// The lane kernel with 8 lanes of an AVX2 vector, compiled for that instruction set function by
// function; lanes_batch.cpp calls it only on processors that report AVX2.
#include "forward2/kernels/lanes.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>

#include <vector>

#define LANES_TARGET __attribute__((target("avx2")))
#define LANES_NS lanes256

namespace qor {
namespace lanes256 {

// The vector operations of lanes_impl.h on 8 lanes; a mask is a vector of all-ones or zero lanes.
struct VT {
  typedef __m256i V;
  typedef __m256i M;
  static constexpr int W = 8;
  struct Sel {
    V index;       // each lane's letter (the permutation reads its low three bits)
    M bit3, bit4;  // lanes whose letter has bit 3, bit 4 set: which eight of the 32 costs
  };
  LANES_TARGET static V load(const int32_t *p) { return _mm256_load_si256(reinterpret_cast<const V *>(p)); }
  LANES_TARGET static V loadu(const int32_t *p) { return _mm256_loadu_si256(reinterpret_cast<const V *>(p)); }
  LANES_TARGET static void store(int32_t *p, V v) { _mm256_store_si256(reinterpret_cast<V *>(p), v); }
  LANES_TARGET static void storeu(int32_t *p, V v) { _mm256_storeu_si256(reinterpret_cast<V *>(p), v); }
  LANES_TARGET static V set1(int32_t x) { return _mm256_set1_epi32(x); }
  LANES_TARGET static V add(V a, V b) { return _mm256_add_epi32(a, b); }
  LANES_TARGET static V sub(V a, V b) { return _mm256_sub_epi32(a, b); }
  LANES_TARGET static V min(V a, V b) { return _mm256_min_epi32(a, b); }
  LANES_TARGET static V max(V a, V b) { return _mm256_max_epi32(a, b); }
  LANES_TARGET static V min_u(V a, V b) { return _mm256_min_epu32(a, b); }
  LANES_TARGET static V abs(V a) { return _mm256_abs_epi32(a); }
  LANES_TARGET static M lt(V a, V b) { return _mm256_cmpgt_epi32(b, a); }
  LANES_TARGET static M le(V a, V b) {
    return _mm256_xor_si256(_mm256_cmpgt_epi32(a, b), _mm256_set1_epi32(-1));
  }
  LANES_TARGET static M ge(V a, V b) {
    return _mm256_xor_si256(_mm256_cmpgt_epi32(b, a), _mm256_set1_epi32(-1));
  }
  LANES_TARGET static M eq(V a, V b) { return _mm256_cmpeq_epi32(a, b); }
  LANES_TARGET static M mand(M a, M b) { return _mm256_and_si256(a, b); }
  LANES_TARGET static M none() { return _mm256_setzero_si256(); }
  LANES_TARGET static bool any(M m) { return !_mm256_testz_si256(m, m); }
  LANES_TARGET static uint16_t bits(M m) {
    return static_cast<uint16_t>(_mm256_movemask_ps(_mm256_castsi256_ps(m)));
  }
  // One mask to w, one bit a lane. Written as the instruction itself: left to the compiler, the
  // eight masks of a node are packed into one vector store at more cost than the eight stores.
  LANES_TARGET static void store_mask(uint16_t *w, M m) {
    __asm__("movw %w1, %0" : "=m"(*w) : "r"(_mm256_movemask_ps(_mm256_castsi256_ps(m))));
  }
  // In the node step, a branch on the node type for the jumps: here it is cheaper than the masks (AVX2 has no
  // mask registers, and the masked forms spill).
  static constexpr bool JUMPS_BY_MASK = false;
  // Per-node lane masks (every lane or none) as a node table holds them.
  typedef int32_t MaskWord;
  static constexpr MaskWord ALL_LANES = -1;
  LANES_TARGET static M mask_at(const MaskWord *p) { return _mm256_set1_epi32(*p); }
  // a < b, a <= b in the lanes of `where`, false elsewhere.
  LANES_TARGET static M lt_where(M where, V a, V b) { return mand(where, lt(a, b)); }
  LANES_TARGET static M le_where(M where, V a, V b) {
    return _mm256_andnot_si256(_mm256_cmpgt_epi32(a, b), where);
  }
  LANES_TARGET static M from_bits(unsigned b) {
    const V lane_bit = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    return _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(static_cast<int>(b)), lane_bit), lane_bit);
  }
  LANES_TARGET static V select(M m, V yes, V no) { return _mm256_blendv_epi8(no, yes, m); }
  LANES_TARGET static V gather(const int32_t *base, V index) {
    return _mm256_i32gather_epi32(base, index, 4);
  }
  LANES_TARGET static Sel select_letters(V letters) {
    return Sel{letters, _mm256_cmpeq_epi32(_mm256_and_si256(letters, set1(8)), set1(8)),
               _mm256_cmpeq_epi32(_mm256_and_si256(letters, set1(16)), set1(16))};
  }
  // Each lane's cost from a node's row of LANE_LETTERS letter costs: four eight-entry permutations
  // and the choice among them by bits 3 and 4 of the letter.
  LANES_TARGET static V emission(const int32_t *row, const Sel &s) {
    V p0 = _mm256_permutevar8x32_epi32(loadu(row), s.index);
    V p1 = _mm256_permutevar8x32_epi32(loadu(row + 8), s.index);
    V p2 = _mm256_permutevar8x32_epi32(loadu(row + 16), s.index);
    V p3 = _mm256_permutevar8x32_epi32(loadu(row + 24), s.index);
    return select(s.bit4, select(s.bit3, p3, p2), select(s.bit3, p1, p0));
  }
};

}  // namespace lanes256
}  // namespace qor

#include "forward2/kernels/lanes_impl.h"

namespace qor {
void lanes_viterbi_avx2(const LaneModel &model, LaneGroup &group) {
  lanes256::pass(model, group);
}
void lanes_recompute_avx2(const LaneModel &model, LaneGroup &group, int segment) {
  lanes256::recompute(model, group, segment);
}
}  // namespace qor

#else
namespace qor {
void lanes_viterbi_avx2(const LaneModel &, LaneGroup &) {}
void lanes_recompute_avx2(const LaneModel &, LaneGroup &, int) {}
}  // namespace qor
#endif
