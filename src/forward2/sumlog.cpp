// The log-sum table: SUMLOG[d] is the cost correction for adding two probabilities whose costs
// differ by d (d = 0..7600); log05 marks it built. Beside it the same corrections as a piecewise
// polynomial for the vector kernels, fitted to the table when first needed (the posterior lanes)
// and checked against it for every difference.
//
// Sections: the table | the polynomial's fit | evaluation and check | building
#include <algorithm>
#include <cmath>
#include <cstring>

#include "forward2/forward2.h"
#include "forward2/sumlog_poly.h"

namespace qor {

// ---- The table --------------------------------------------------------------------------------

int32_t SUMLOG[SUMLOG_MAX + 1];
int32_t sumlog_padded[SUMLOG_MAX + 2];
int32_t log05 = 0;
PosConstraint noPosConstraint = {-1, 80000, 80000, 0};

alignas(64) float sumlog_poly[SUMLOG_POLY_DEGREE + 1][16];
bool sumlog_poly_exact = false;
static bool sumlog_poly_pending = false;  // the table is built and the polynomial not yet fitted

namespace {

constexpr int kPolyEnd = SUMLOG_MAX + 1;  // the last difference the polynomial covers (correction 0)
constexpr int kTerms = SUMLOG_POLY_DEGREE + 1;

// t = 1/(1 + e^(-d/1000)), e and t each rounded to single precision: the table holds the cost of t.
float sum_fraction(int d) {
  float e = static_cast<float>(exp(-d / 1000.0));
  return static_cast<float>(1.0 / (1.0 + static_cast<double>(e)));
}

// The correction for d before truncation, 0.5 - 1000 ln t: the table holds its integer part
// (t >= 1/2, never at or below the cost floor's 2.0612e-9).
long double unrounded_correction(int d) {
  return 0.5L - 1000.0L * logl(sum_fraction(d));
}

// The correction the polynomial must give at d: the table's, and 0 just beyond it.
int32_t wanted(int d) {
  return d <= SUMLOG_MAX ? SUMLOG[d] : 0;
}

// Horner's rule in single precision with a fused multiply-add a step, as the vector evaluations.
float horner(const float c[kTerms], int x) {
  const float xf = static_cast<float>(x);
  float v = c[SUMLOG_POLY_DEGREE];
  for (int i = SUMLOG_POLY_DEGREE - 1; i >= 0; i--) v = fmaf(v, xf, c[i]);
  return v;
}

// The polynomial at d before truncation.
float poly_at(int d) {
  float c[kTerms];
  for (int i = 0; i < kTerms; i++) c[i] = sumlog_poly[i][d >> SUMLOG_POLY_SHIFT];
  return horner(c, d & (SUMLOG_POLY_SEGMENT - 1));
}

// Distance of v from the nearest integer (a truncation boundary).
double boundary_distance(float v) {
  return fabs(static_cast<double>(v) - nearbyint(static_cast<double>(v)));
}

// ---- The polynomial's fit ---------------------------------------------------------------------

// Weighted least squares of a polynomial in u = x / SUMLOG_POLY_SEGMENT through the points
// (x, y[x]), x = 0..count-1, by the normal equations in extended precision; the coefficients of x^i
// are a_i / SUMLOG_POLY_SEGMENT^i, rounded to single precision into c.
void fit_segment(const long double *y, const long double *w, int count, float c[kTerms]) {
  long double A[kTerms][kTerms + 1] = {};
  for (int x = 0; x < count; x++) {
    long double p[kTerms];
    p[0] = 1.0L;
    for (int i = 1; i < kTerms; i++) p[i] = p[i - 1] * (x / static_cast<long double>(SUMLOG_POLY_SEGMENT));
    for (int i = 0; i < kTerms; i++) {
      for (int k = 0; k < kTerms; k++) A[i][k] += w[x] * p[i] * p[k];
      A[i][kTerms] += w[x] * p[i] * y[x];
    }
  }
  for (int i = 0; i < kTerms; i++) {  // Gauss-Jordan elimination with partial pivoting
    int pivot = i;
    for (int r = i + 1; r < kTerms; r++)
      if (fabsl(A[r][i]) > fabsl(A[pivot][i])) pivot = r;
    for (int k = 0; k <= kTerms; k++) std::swap(A[i][k], A[pivot][k]);
    for (int r = 0; r < kTerms; r++) {
      if (r == i) continue;
      const long double f = A[r][i] / A[i][i];
      for (int k = 0; k <= kTerms; k++) A[r][k] -= f * A[i][k];
    }
  }
  long double scale = 1.0L;
  for (int i = 0; i < kTerms; i++) {
    c[i] = static_cast<float>(A[i][kTerms] / A[i][i] / scale);
    scale *= SUMLOG_POLY_SEGMENT;
  }
}

// Fits the coefficients of every segment to the unrounded corrections. A value that truncates to
// the wrong integer, or lies within kMargin of a boundary, gains weight and the segment is fitted
// again, up to kRounds times; whatever remains wrong, check_sumlog_poly finds.
void fit_sumlog_poly() {
  constexpr double kMargin = 1e-4;
  constexpr int kRounds = 64;
  static long double y[SUMLOG_POLY_SEGMENT], w[SUMLOG_POLY_SEGMENT];
  memset(sumlog_poly, 0, sizeof sumlog_poly);
  for (int s = 0; s < SUMLOG_POLY_SEGMENTS; s++) {
    const int first = s * SUMLOG_POLY_SEGMENT;
    const int count = std::min(SUMLOG_POLY_SEGMENT, kPolyEnd + 1 - first);
    for (int x = 0; x < count; x++) y[x] = unrounded_correction(first + x), w[x] = 1.0L;
    float c[kTerms];
    for (int round = 0; round < kRounds; round++) {
      fit_segment(y, w, count, c);
      bool done = true;
      for (int x = 0; x < count; x++) {
        const float v = horner(c, x);
        if (static_cast<int32_t>(v) != wanted(first + x)) {
          w[x] *= 2.0L, done = false;
        } else if (boundary_distance(v) < kMargin) {
          w[x] *= 1.5L, done = false;
        }
      }
      if (done) break;
    }
    for (int i = 0; i < kTerms; i++) sumlog_poly[i][s] = c[i];
  }
}

}  // namespace

// ---- Evaluation and check ---------------------------------------------------------------------

int32_t sumlog_poly_value(int d) {
  return static_cast<int32_t>(poly_at(d));
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
namespace {

QOR_SUMLOG_AVX2 void table_avx2(int32_t *out) {
  for (int d = 0; d <= kPolyEnd; d += 8) {
    const __m256i v = sumlog_poly8(
        _mm256_min_epu32(_mm256_add_epi32(_mm256_set1_epi32(d), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)),
                         _mm256_set1_epi32(kPolyEnd)));
    int32_t lanes[8];
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(lanes), v);
    for (int x = 0; x < 8 && d + x <= kPolyEnd; x++) out[d + x] = lanes[x];
  }
}

QOR_AVX512_WARNINGS_OFF
QOR_SUMLOG_AVX512 void table_avx512(int32_t *out) {
  for (int d = 0; d <= kPolyEnd; d += 16) {
    const __m512i v = sumlog_poly16(_mm512_min_epu32(
        _mm512_add_epi32(_mm512_set1_epi32(d),
                         _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)),
        _mm512_set1_epi32(kPolyEnd)));
    int32_t lanes[16];
    _mm512_storeu_si512(lanes, v);
    for (int x = 0; x < 16 && d + x <= kPolyEnd; x++) out[d + x] = lanes[x];
  }
}

QOR_AVX512_WARNINGS_ON

}  // namespace

bool sumlog_poly_supported(int path) {
  __builtin_cpu_init();
  switch (path) {
    case SUMLOG_PATH_SCALAR:
      return true;
    case SUMLOG_PATH_AVX2:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case SUMLOG_PATH_AVX512:
      return sumlog_poly_supported(SUMLOG_PATH_AVX2) && __builtin_cpu_supports("avx512f") &&
             __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
    default:
      return false;
  }
}

bool sumlog_poly_table(int path, int32_t *out) {
  if (!sumlog_poly_supported(path)) return false;
  if (path == SUMLOG_PATH_AVX2)
    table_avx2(out);
  else if (path == SUMLOG_PATH_AVX512)
    table_avx512(out);
  else
    for (int d = 0; d <= kPolyEnd; d++) out[d] = sumlog_poly_value(d);
  return true;
}
#else
bool sumlog_poly_supported(int path) {
  return path == SUMLOG_PATH_SCALAR;
}

bool sumlog_poly_table(int path, int32_t *out) {
  if (path != SUMLOG_PATH_SCALAR) return false;
  for (int d = 0; d <= kPolyEnd; d++) out[d] = sumlog_poly_value(d);
  return true;
}
#endif

bool check_sumlog_poly(double *closest) {
  static int32_t values[kPolyEnd + 1];
  if (sumlog_poly_pending) {
    sumlog_poly_pending = false;
    fit_sumlog_poly();
  }
  bool exact = log05 != 0;  // nothing to compare with before the table is built
  for (int path = 0; path < SUMLOG_PATHS && exact; path++) {
    if (!sumlog_poly_table(path, values)) continue;
    for (int d = 0; d <= kPolyEnd; d++) exact = exact && values[d] == wanted(d);
  }
  if (closest != nullptr) {
    *closest = 1.0;
    for (int d = 0; d <= kPolyEnd; d++) *closest = std::min(*closest, boundary_distance(poly_at(d)));
  }
  sumlog_poly_exact = exact;
  return exact;
}

void prepare_sumlog_poly() {
  if (sumlog_poly_pending) check_sumlog_poly(nullptr);
}

// ---- Building ---------------------------------------------------------------------------------

void build_sumlog() {
  for (int d = 0; d <= SUMLOG_MAX; d++) {
    SUMLOG[d] = prob_cost(sum_fraction(d));  // extended_cost of a float in [1/2, 1], computed faster
    sumlog_padded[d] = SUMLOG[d];
  }
  sumlog_padded[SUMLOG_MAX + 1] = 0;
  log05 = extended_cost(0.5L);
  // The polynomial of the table is fitted and checked by the first prepare_sumlog_poly: only the
  // posterior lanes use it.
  sumlog_poly_exact = false;
  sumlog_poly_pending = true;
}

}  // namespace qor
