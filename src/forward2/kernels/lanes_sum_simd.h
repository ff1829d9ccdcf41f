// Lane operations shared by the log-sum passes in lanes (lanes_sum_forward.cpp,
// lanes_sum_backward.cpp, lanes_decode.cpp), written over the AVX-512 vector traits (VT, Vec512 of
// vector_traits.h): sixteen 32-bit costs a vector, the log-sum with its correction from the
// polynomial or the table, a node's emissions. Compiled for AVX-512 by function attribute;
// callers run them after lanes_supported().
#ifndef QOR_FORWARD2_KERNELS_LANES_SUM_SIMD_H
#define QOR_FORWARD2_KERNELS_LANES_SUM_SIMD_H

#include "forward2/kernels/lanes_sum.h"
#include "forward2/kernels/vector_traits.h"
#include "forward2/sumlog_poly.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define QOR_LANES_X86 1

namespace qor {
namespace lanes {

QOR_AVX512_WARNINGS_OFF

#define QOR_LANES QOR_SUMLOG_AVX512
#define QOR_LANES_INLINE QOR_SUMLOG_AVX512 inline __attribute__((always_inline))

using VT = simd::Vec512;  // the vector operations (vector_traits.h)
typedef VT::V W;          // one 32-bit cost in each of the sixteen lanes

// min(x, DP_INFINITY).
QOR_LANES_INLINE W cap(W x) {
  return VT::min(x, VT::set1(DP_INFINITY));
}

// min(a, b) less the correction for the difference t = a - b (wrapping as 32-bit integers), none
// beyond the table. kPoly: the correction from the polynomial, which takes the signed difference
// itself; else from the padded table at |t| read as unsigned (a difference of INT32_MIN, whose
// absolute value has no signed form, then reads as 2^31: beyond the table, as it is).
template <bool kPoly>
QOR_LANES_INLINE W lsum_of(W a, W b, W t) {
  const W c = kPoly ? sumlog_poly16(t) : VT::gather(sumlog_padded, VT::min_u(VT::abs(t), VT::set1(SUMLOG_MAX + 1)));
  return VT::sub(VT::min(a, b), c);
}
// a (+) b lane by lane.
template <bool kPoly>
QOR_LANES_INLINE W lsum(W a, W b) {
  return lsum_of<kPoly>(a, b, VT::sub(a, b));
}
// Which of the two costs of lsum_far is expected the smaller by more than the table.
enum FarSide : int { FAR_NONE = 0, FAR_A_BELOW = -1, FAR_A_ABOVE = 1 };

// a (+) b where the two are expected to lie beyond the table in every lane, a below b (kSide
// FAR_A_BELOW) or above it (FAR_A_ABOVE), because one of them comes through a transition of cost
// far above the table: then it is min(a, b), the correction 0, and the polynomial is skipped;
// should any lane lie on the other side or within the table, the whole log-sum. One signed
// comparison of the wrapped difference t = a - b with the table's edge on the expected side tests
// it: t < -SUMLOG_MAX (or t > SUMLOG_MAX) in every lane implies |t| > SUMLOG_MAX, read as unsigned
// as the correction reads it (INT32_MIN included), so the correction is 0 there. The test is
// exact either way; only the time depends on how often it holds.
template <bool kPoly, int kSide>
QOR_LANES_INLINE W lsum_far(W a, W b) {
  static_assert(kSide == FAR_A_BELOW || kSide == FAR_A_ABOVE, "a side is expected");
  const W t = VT::sub(a, b);
  const VT::M other = kSide == FAR_A_BELOW ? VT::ge(t, VT::set1(-SUMLOG_MAX)) : VT::le(t, VT::set1(SUMLOG_MAX));
  if (__builtin_expect(other == 0, 1)) return VT::min(a, b);
  return lsum_of<kPoly>(a, b, t);
}
// cap(cap(d (+) i) (+) m): the three candidates of one state. kSide: d and i are expected beyond
// the table of each other, d on that side of i (lsum_far), or FAR_NONE. The outer cap changes
// nothing: a log-sum never exceeds the smaller of its two costs (no correction is negative), and
// cap(d (+) i) is at most the infinity.
template <bool kPoly, int kSide = FAR_NONE>
QOR_LANES_INLINE W lsum3(W d, W m, W i) {
  W di;
  if constexpr (kSide != FAR_NONE)
    di = lsum_far<kPoly, kSide>(d, i);
  else
    di = lsum<kPoly>(d, i);
  return lsum<kPoly>(cap(di), m);
}

// The emission costs of node k in each lane: lane s takes table[k * LANE_LETTERS + idx[s]].
QOR_LANES_INLINE W emission(const int32_t *table, int k, W idx) {
  return VT::emission(table + k * LANE_LETTERS, VT::Sel{idx});
}

// The largest and smallest value of each lane among the values a row pass notes (kOn), kept as
// the row is made so that the row need not be read again to measure it; nothing when off.
template <bool kOn>
struct RowSpan {
  W top, bottom;
  QOR_LANES_INLINE RowSpan() : top(VT::set1(INT32_MIN)), bottom(VT::set1(INT32_MAX)) {}
  QOR_LANES_INLINE void note(W x) {
    if constexpr (kOn) top = VT::max(top, x), bottom = VT::min(bottom, x);
  }
  QOR_LANES_INLINE void note(W a, W b, W c) { note(a), note(b), note(c); }
  QOR_LANES_INLINE void give(int32_t *hi, int32_t *lo) const {
    if constexpr (kOn) VT::store(hi, top), VT::store(lo, bottom);
  }
};

QOR_AVX512_WARNINGS_ON

}  // namespace lanes
}  // namespace qor

#else
#define QOR_LANES_X86 0
#endif
#endif
