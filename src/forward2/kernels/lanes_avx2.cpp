// The lane kernel with 8 lanes of an AVX2 vector, compiled for that instruction set function by
// function; lanes_viterbi_run.cpp calls it only on processors that report AVX2.
#include "forward2/kernels/lanes.h"
#include "forward2/kernels/vector_traits.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>

#include <vector>

#define LANES_TARGET __attribute__((target("avx2")))
#define LANES_NS lanes256

namespace qor {
namespace lanes256 {

// The vector operations of lanes_impl.h: 8 lanes.
using VT = simd::Vec256;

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
