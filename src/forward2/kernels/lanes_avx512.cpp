// The lane kernel with 16 lanes of an AVX-512 vector (F, BW and VL), compiled for that instruction
// set function by function; lanes_batch.cpp calls it only on processors that report all three.
#include "forward2/kernels/lanes.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>

#include <vector>

// GCC 12's AVX-512 intrinsics start some results from _mm512_undefined_epi32(), which its
// uninitialised-value analysis reports at every use once inlined; the values are never read.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#define LANES_TARGET __attribute__((target("avx512f,avx512bw,avx512vl")))
#define LANES_NS lanes512

namespace qor {
namespace lanes512 {

// The vector operations of lanes_impl.h on 16 lanes; masks are the processor's mask registers.
struct VT {
  typedef __m512i V;
  typedef __mmask16 M;
  static constexpr int W = 16;
  struct Sel {
    V index;  // each lane's letter
  };
  LANES_TARGET static V load(const int32_t *p) { return _mm512_load_si512(p); }
  LANES_TARGET static V loadu(const int32_t *p) { return _mm512_loadu_si512(p); }
  LANES_TARGET static void store(int32_t *p, V v) { _mm512_store_si512(p, v); }
  LANES_TARGET static void storeu(int32_t *p, V v) { _mm512_storeu_si512(p, v); }
  LANES_TARGET static V set1(int32_t x) { return _mm512_set1_epi32(x); }
  LANES_TARGET static V add(V a, V b) { return _mm512_add_epi32(a, b); }
  LANES_TARGET static V sub(V a, V b) { return _mm512_sub_epi32(a, b); }
  LANES_TARGET static V min(V a, V b) { return _mm512_min_epi32(a, b); }
  LANES_TARGET static V max(V a, V b) { return _mm512_max_epi32(a, b); }
  LANES_TARGET static V min_u(V a, V b) { return _mm512_min_epu32(a, b); }
  LANES_TARGET static V abs(V a) { return _mm512_abs_epi32(a); }
  LANES_TARGET static M lt(V a, V b) { return _mm512_cmplt_epi32_mask(a, b); }
  LANES_TARGET static M le(V a, V b) { return _mm512_cmple_epi32_mask(a, b); }
  LANES_TARGET static M ge(V a, V b) { return _mm512_cmpge_epi32_mask(a, b); }
  LANES_TARGET static M eq(V a, V b) { return _mm512_cmpeq_epi32_mask(a, b); }
  LANES_TARGET static M mand(M a, M b) { return static_cast<M>(a & b); }
  LANES_TARGET static M none() { return 0; }
  LANES_TARGET static bool any(M m) { return m != 0; }
  LANES_TARGET static uint16_t bits(M m) { return static_cast<uint16_t>(m); }
  LANES_TARGET static M from_bits(unsigned b) { return static_cast<M>(b); }
  // One mask to w, straight from its mask register. Written as the instruction itself: left to
  // the compiler, the eight masks of a node are moved through general registers and packed into
  // one vector store, which costs more than the eight stores.
  LANES_TARGET static void store_mask(uint16_t *w, M m) { __asm__("kmovw %1, %0" : "=m"(*w) : "k"(m)); }
  // In the node step, the nodes that allow jumps are taken as lane masks, without a branch.
  static constexpr bool JUMPS_BY_MASK = true;
  // Per-node lane masks (every lane or none) as a node table holds them.
  typedef uint16_t MaskWord;
  static constexpr MaskWord ALL_LANES = 0xffff;
  LANES_TARGET static M mask_at(const MaskWord *p) { return _load_mask16(const_cast<MaskWord *>(p)); }
  // a < b, a <= b in the lanes of `where`, false elsewhere.
  LANES_TARGET static M lt_where(M where, V a, V b) { return _mm512_mask_cmplt_epi32_mask(where, a, b); }
  LANES_TARGET static M le_where(M where, V a, V b) { return _mm512_mask_cmple_epi32_mask(where, a, b); }
  LANES_TARGET static V select(M m, V yes, V no) { return _mm512_mask_blend_epi32(m, no, yes); }
  LANES_TARGET static V gather(const int32_t *base, V index) {
    return _mm512_i32gather_epi32(index, base, 4);
  }
  LANES_TARGET static Sel select_letters(V letters) { return Sel{letters}; }
  // Each lane's cost from a node's row of LANE_LETTERS letter costs: one two-register permutation.
  LANES_TARGET static V emission(const int32_t *row, const Sel &s) {
    return _mm512_permutex2var_epi32(_mm512_loadu_si512(row), s.index, _mm512_loadu_si512(row + 16));
  }
};

}  // namespace lanes512
}  // namespace qor

#include "forward2/kernels/lanes_impl.h"

namespace qor {
void lanes_viterbi_avx512(const LaneModel &model, LaneGroup &group) {
  lanes512::pass(model, group);
}
void lanes_recompute_avx512(const LaneModel &model, LaneGroup &group, int segment) {
  lanes512::recompute(model, group, segment);
}
}  // namespace qor

#else
namespace qor {
void lanes_viterbi_avx512(const LaneModel &, LaneGroup &) {}
void lanes_recompute_avx512(const LaneModel &, LaneGroup &, int) {}
}  // namespace qor
#endif
