// The lane kernel with 16 lanes of an AVX-512 vector (F, BW and VL), compiled for that instruction
// set function by function; lanes_viterbi_run.cpp calls it only on processors that report all three.
#include "forward2/kernels/lanes.h"
#include "forward2/kernels/vector_traits.h"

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

// The vector operations of lanes_impl.h: 16 lanes.
using VT = simd::Vec512;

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
