// The log-sum of two costs: the correction table SUMLOG and its piecewise polynomials for the
// vector kernels (evaluated in sumlog_poly.h), and cost() in extended precision.
#ifndef QOR_FORWARD2_SUMLOG_H
#define QOR_FORWARD2_SUMLOG_H

#include <cmath>
#include <cstdint>

namespace qor {

// Largest cost difference the log-sum table covers.
constexpr int SUMLOG_MAX = 7600;
// SUMLOG[d]: the cost correction for adding two probabilities whose costs differ by d.
extern int32_t SUMLOG[SUMLOG_MAX + 1];
// SUMLOG followed by one 0: the correction for every difference d is
// sumlog_padded[min(d, SUMLOG_MAX + 1)], a look-up without a test (the vector kernels use it).
extern int32_t sumlog_padded[SUMLOG_MAX + 2];
// 693 once SUMLOG is built, 0 before.
extern int32_t log05;
// cost(p) in extended precision, for probabilities held in double or wider: 80000 at or below
// 2.0612e-9 (or for a probability that is not a number), else the integer part of
// 0.5 - 1000 ln p.
inline int32_t extended_cost(long double p) {
  if (!(p > 2.0612e-9L)) return 80000;
  return static_cast<int32_t>(0.5L - 1000.0L * logl(p));
}
// The same corrections as piecewise polynomials, for vector kernels (sumlog_poly.h). Each gives
// the integer part of its polynomial in single precision by Horner's rule with fused multiply-adds
// (0.5 of rounding to nearest included in the constant term), in one of two forms:
// - sixteen lanes (AVX-512, the posterior lanes): for d = |t| of a signed difference t, 0 when
//   d > SUMLOG_MAX, else in segment s = d / 256 a quadratic c2 x^2 + c1 x + c0 in x = d itself (no
//   offset within the segment), the coefficients of segment s being sumlog_quad[i][s];
// - eight lanes (AVX2): for d = 0..SUMLOG_MAX+1, segment s = d / 512 and x = d mod 512, a cubic
//   c3 x^3 + c2 x^2 + c1 x + c0, the coefficients of segment s being sumlog_poly[i][s].
// prepare_sumlog_poly (sumlog_poly.h) fits both to the table and checks every d, once per table,
// when the first run of the posterior lanes needs them.
constexpr int SUMLOG_QUAD_SHIFT = 8;                         // log2 of the segment width
constexpr int SUMLOG_QUAD_SEGMENT = 1 << SUMLOG_QUAD_SHIFT;  // differences per segment
constexpr int SUMLOG_QUAD_SEGMENTS = 30;                     // segments covering 0..SUMLOG_MAX
constexpr int SUMLOG_QUAD_DEGREE = 2;
static_assert(SUMLOG_QUAD_SEGMENTS * SUMLOG_QUAD_SEGMENT > SUMLOG_MAX, "segments cover the table");
// sumlog_quad[i][s]: coefficient of x^i in segment s; entries 30 and 31 of a row are 0 (read only
// for lanes beyond the table, whose correction the evaluation sets to 0).
alignas(64) extern float sumlog_quad[SUMLOG_QUAD_DEGREE + 1][32];
constexpr int SUMLOG_POLY_SHIFT = 9;                         // log2 of the segment width
constexpr int SUMLOG_POLY_SEGMENT = 1 << SUMLOG_POLY_SHIFT;  // differences per segment
constexpr int SUMLOG_POLY_SEGMENTS = 15;                     // segments covering 0..SUMLOG_MAX+1
constexpr int SUMLOG_POLY_DEGREE = 3;
static_assert(SUMLOG_POLY_SEGMENTS * SUMLOG_POLY_SEGMENT > SUMLOG_MAX + 1, "segments cover the table");
// sumlog_poly[i][s]: coefficient of x^i in segment s; entry 15 of a row is 0 (never reached).
alignas(64) extern float sumlog_poly[SUMLOG_POLY_DEGREE + 1][16];
// True when both polynomials give SUMLOG[d] for every d = 0..SUMLOG_MAX and 0 at SUMLOG_MAX+1
// through every evaluation this processor runs; the kernels in lanes (forward2/kernels) use them
// only then, else the table.
extern bool sumlog_poly_exact;
// The sixteen-lane form's correction for one difference d = 0..SUMLOG_MAX+1 (the same operations as
// its vector evaluation, so the same value).
int32_t sumlog_poly_value(int d);
// Checks the polynomials against the table for every difference through every evaluation this
// processor runs; sets and returns sumlog_poly_exact. *closest, when given, receives the nearest
// approach of a polynomial value to a rounding boundary (an integer) over all d and both forms.
bool check_sumlog_poly(double *closest);
// Fills SUMLOG and sumlog_padded and sets log05 (the polynomials are fitted later, when needed).
void build_sumlog();
// a (+) b: the cost of the sum of the two probabilities of costs a and b.
inline int32_t sumlog(int32_t a, int32_t b) {
  int32_t lo = a < b ? a : b;
  int32_t d = a < b ? b - a : a - b;
  return d <= SUMLOG_MAX ? lo - SUMLOG[d] : lo;
}

}  // namespace qor

#endif
