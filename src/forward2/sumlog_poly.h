// The log-sum correction in vector form: SUMLOG[min(d, SUMLOG_MAX + 1)] (0 beyond the table) for
// eight (AVX2) or sixteen (AVX-512; d = |t| of signed differences t) differences at once,
// evaluated from a piecewise polynomial instead of looked up: the cubic sumlog_poly for eight
// lanes, the quadratic sumlog_quad for sixteen. Sixteen lanes cost less than a sixteen-lane
// gather from the table; eight lanes cost more than an eight-lane gather
// (bench/kernel_bench.cpp, BM_SumlogCorrection), so the one-sequence AVX2 kernels keep the
// gather. The values are the table's only while sumlog_poly_exact holds; a kernel that uses them
// tests it and looks the table up otherwise. Compiled by function attribute; callers run these
// after a runtime check of the processor (sumlog_poly_supported).
//
// Sections: evaluation paths | AVX2 | AVX-512
#ifndef QOR_FORWARD2_SUMLOG_POLY_H
#define QOR_FORWARD2_SUMLOG_POLY_H

#include <cstdint>

#include "forward2/dprow.h"
#include "forward2/sumlog.h"

namespace qor {

static_assert(SUMLOG_POLY_SEGMENTS <= 16,
              "one register of sixteen floats holds a coefficient of every segment");
static_assert(SUMLOG_QUAD_SEGMENTS <= 32,
              "two registers of sixteen floats hold a coefficient of every segment");

// ---- Evaluation paths -------------------------------------------------------------------------

constexpr int SUMLOG_PATH_SCALAR = 0;          // sumlog_poly_value, one difference at a time
constexpr int SUMLOG_PATH_AVX2 = 1;            // sumlog_poly8: AVX2 and FMA
constexpr int SUMLOG_PATH_AVX512 = 2;          // sumlog_poly16: AVX-512 F, BW, VL
constexpr int SUMLOG_PATH_AVX512_NEGATED = 3;  // sumlog_poly16 given the differences negated
constexpr int SUMLOG_PATHS = 4;

// Fits the polynomials to the table and checks them (check_sumlog_poly), once after each build_sumlog;
// the runs of the posterior lanes call it before they start (build_sumlog leaves sumlog_poly_exact
// false until then). Not to be called while lanes run on other threads.
void prepare_sumlog_poly();
// Whether this processor runs the evaluation `path` (the scalar one always).
bool sumlog_poly_supported(int path);
// The corrections for d = 0..SUMLOG_MAX+1 through the evaluation `path` into out[0..SUMLOG_MAX+1];
// false (out untouched) when the processor does not run it.
bool sumlog_poly_table(int path, int32_t *out);

}  // namespace qor

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>

#define QOR_SUMLOG_AVX2 __attribute__((target("avx2,fma")))

// GCC 12's AVX-512 intrinsics start some results from an undefined register value, which its
// -Wuninitialized and -Wmaybe-uninitialized report wherever they are inlined; the value is never
// read. Code using them sits between these two.
#if defined(__clang__)
#define QOR_AVX512_WARNINGS_OFF
#define QOR_AVX512_WARNINGS_ON
#else
#define QOR_AVX512_WARNINGS_OFF                                                        \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wuninitialized\"") \
      _Pragma("GCC diagnostic ignored \"-Wmaybe-uninitialized\"")
#define QOR_AVX512_WARNINGS_ON _Pragma("GCC diagnostic pop")
#endif
#define QOR_SUMLOG_AVX512 __attribute__((target("avx2,fma,avx512f,avx512bw,avx512vl")))

namespace qor {

// ---- AVX2 -------------------------------------------------------------------------------------

// The coefficient of one row of sumlog_poly for each of eight segments s (0..15): the row's first
// eight floats or its last eight, by one permutation each and a blend on s > 7.
QOR_SUMLOG_AVX2 inline __m256 sumlog_coefficient8(const float *row, __m256i s, __m256 high) {
  return _mm256_blendv_ps(_mm256_permutevar8x32_ps(_mm256_load_ps(row), s),
                          _mm256_permutevar8x32_ps(_mm256_load_ps(row + 8), s), high);
}

// The correction for eight differences d (each 0..SUMLOG_MAX+1): segment s = d / 512 picks each
// lane's coefficients, x = d mod 512, then Horner's rule with one FMA a step; the polynomial
// carries the 0.5 of rounding to nearest in its constant, so truncation gives the integer.
QOR_SUMLOG_AVX2 inline __m256i sumlog_poly8(__m256i d) {
  const __m256i s = _mm256_srli_epi32(d, SUMLOG_POLY_SHIFT);
  const __m256 high = _mm256_castsi256_ps(_mm256_cmpgt_epi32(s, _mm256_set1_epi32(7)));
  const __m256 x = _mm256_cvtepi32_ps(_mm256_and_si256(d, _mm256_set1_epi32(SUMLOG_POLY_SEGMENT - 1)));
  __m256 v = sumlog_coefficient8(sumlog_poly[SUMLOG_POLY_DEGREE], s, high);
  for (int i = SUMLOG_POLY_DEGREE - 1; i >= 0; i--)
    v = _mm256_fmadd_ps(v, x, sumlog_coefficient8(sumlog_poly[i], s, high));
  return _mm256_cvttps_epi32(v);
}

// ---- AVX-512 ----------------------------------------------------------------------------------

QOR_AVX512_WARNINGS_OFF

// The coefficient of one row of sumlog_quad for each of sixteen segments: one permutation over the
// row's two halves, reading the five low bits of each lane of s.
QOR_SUMLOG_AVX512 inline __m512 sumlog_coefficient16(const float *row, __m512i s) {
  return _mm512_permutex2var_ps(_mm512_load_ps(row), s, _mm512_load_ps(row + 16));
}

// The correction for sixteen signed differences t (any 32-bit values): SUMLOG[|t|], 0 beyond the
// table. d = |t| read as unsigned (INT32_MIN, whose magnitude has no signed form, reads as 2^31:
// beyond the table, as it is); its segment d / 256 picks each lane's coefficients with three
// permutations, which read only the segment's five low bits; two multiply-adds in x = d itself
// (each segment's quadratic is fitted in x, so no offset within the segment is taken); and the
// conversion to an integer by truncation sets the lanes beyond the table to 0, whatever their
// polynomial gave. The mask of those lanes, not a clamp of d, is what keeps the log-sum's chain
// of dependent operations short: the comparison runs beside the polynomial.
QOR_SUMLOG_AVX512 inline __m512i sumlog_poly16(__m512i t) {
  const __m512i d = _mm512_abs_epi32(t);
  const __mmask16 within = _mm512_cmple_epu32_mask(d, _mm512_set1_epi32(SUMLOG_MAX));
  const __m512i s = _mm512_srli_epi32(d, SUMLOG_QUAD_SHIFT);
  const __m512 x = _mm512_cvtepi32_ps(d);
  __m512 v = sumlog_coefficient16(sumlog_quad[SUMLOG_QUAD_DEGREE], s);
  for (int i = SUMLOG_QUAD_DEGREE - 1; i >= 0; i--)
    v = _mm512_fmadd_ps(v, x, sumlog_coefficient16(sumlog_quad[i], s));
  return _mm512_maskz_cvttps_epi32(within, v);
}

QOR_AVX512_WARNINGS_ON

}  // namespace qor

#endif
#endif
