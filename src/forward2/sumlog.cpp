// The log-sum table: SUMLOG[d] is the cost correction for adding two probabilities whose costs
// differ by d (d = 0..7600); log05 marks it built. Beside it the same corrections as piecewise
// polynomials for the vector kernels, fitted to the table when first needed (the posterior lanes)
// and checked against it for every difference.
//
// Sections: the table | the polynomials' fit | evaluation and check | building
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

alignas(64) float sumlog_quad[SUMLOG_QUAD_DEGREE + 1][32];
alignas(64) float sumlog_poly[SUMLOG_POLY_DEGREE + 1][16];
bool sumlog_poly_exact = false;
static bool sumlog_poly_pending = false;  // the table is built and the polynomials not yet fitted

namespace {

constexpr int kPolyEnd = SUMLOG_MAX + 1;  // the last difference the polynomials cover (correction 0)
constexpr int kMaxTerms = 4;              // of the polynomials' coefficients

// t = 1/(1 + e^(-d/1000)), e and t each rounded to single precision: the table holds the cost of t.
float sum_fraction(int d) {
  float e = static_cast<float>(exp(-d / 1000.0));
  return static_cast<float>(1.0 / (1.0 + static_cast<double>(e)));
}

// The correction the polynomials must give at d: the table's, and 0 just beyond it.
int32_t wanted(int d) {
  return d <= SUMLOG_MAX ? SUMLOG[d] : 0;
}

// One form of the polynomial: segments of 2^shift differences, a polynomial of `degree` in each,
// in x = d less the segment's first difference (from_start) or in x = d itself, for d = 0..last
// (beyond, the evaluation gives 0 by other means); coefficient i of segment s at
// coefficients[i * stride + s].
struct PolyForm {
  int shift, segments, degree;
  bool from_start;
  int last;
  float *coefficients;
  int stride;
};

// Sixteen lanes: a zero-masked conversion gives 0 beyond the table; eight lanes: the caller
// clamps d to SUMLOG_MAX + 1, where the polynomial gives 0.
const PolyForm kQuad = {
    SUMLOG_QUAD_SHIFT, SUMLOG_QUAD_SEGMENTS, SUMLOG_QUAD_DEGREE, false, SUMLOG_MAX, &sumlog_quad[0][0], 32};
const PolyForm kCubic = {
    SUMLOG_POLY_SHIFT, SUMLOG_POLY_SEGMENTS, SUMLOG_POLY_DEGREE, true, kPolyEnd, &sumlog_poly[0][0], 16};

// The form's polynomial at d = 0..f.last before truncation: Horner's rule in single precision
// with a fused multiply-add a step, as the vector evaluations.
float poly_at(const PolyForm &f, int d) {
  const int s = d >> f.shift;
  const float x = static_cast<float>(f.from_start ? d - (s << f.shift) : d);
  float v = f.coefficients[f.degree * f.stride + s];
  for (int i = f.degree - 1; i >= 0; i--) v = fmaf(v, x, f.coefficients[i * f.stride + s]);
  return v;
}

// Distance of v from the nearest integer (a truncation boundary).
double boundary_distance(float v) {
  return fabs(static_cast<double>(v) - nearbyint(static_cast<double>(v)));
}

// ---- The polynomials' fit ---------------------------------------------------------------------

// Solves the n x n system A a = b (n <= kMaxTerms + 1) by Gauss-Jordan elimination with partial
// pivoting, in extended precision.
void solve(long double A[kMaxTerms + 1][kMaxTerms + 2], int n, long double *a) {
  for (int i = 0; i < n; i++) {
    int pivot = i;
    for (int r = i + 1; r < n; r++)
      if (fabsl(A[r][i]) > fabsl(A[pivot][i])) pivot = r;
    for (int k = 0; k <= n; k++) std::swap(A[i][k], A[pivot][k]);
    for (int r = 0; r < n; r++) {
      if (r == i) continue;
      const long double f = A[r][i] / A[i][i];
      for (int k = 0; k <= n; k++) A[r][k] -= f * A[i][k];
    }
  }
  for (int i = 0; i < n; i++) a[i] = A[i][n] / A[i][i];
}

// The polynomial of degree n in u that errs least in the largest error over the points (u[i],
// y[i]), i < count (u increasing), by the exchange algorithm: on a reference of n + 2 points the
// polynomial whose errors there alternate in sign with one size h is solved for; the point of
// largest error then takes the place of a reference point so that the signs still alternate, until
// no point errs by more than |h|. Coefficients into a[0..n]; returns the largest error.
long double minimax(const long double *u, const long double *y, int count, int n, long double *a) {
  const int m = n + 2;
  int ref[kMaxTerms + 1];
  for (int k = 0; k < m; k++) ref[k] = k * (count - 1) / (m - 1);
  auto error = [&](int i) {
    long double p = 0;
    for (int j = n; j >= 0; j--) p = p * u[i] + a[j];
    return y[i] - p;
  };
  long double largest = 0;
  for (int round = 0; round < 100; round++) {
    long double A[kMaxTerms + 1][kMaxTerms + 2], solution[kMaxTerms + 1];
    for (int k = 0; k < m; k++) {
      long double p = 1.0L;
      for (int j = 0; j <= n; j++) A[k][j] = p, p *= u[ref[k]];
      A[k][n + 1] = k % 2 ? -1.0L : 1.0L;
      A[k][m] = y[ref[k]];
    }
    solve(A, m, solution);
    std::copy(solution, solution + n + 1, a);
    const long double h = fabsl(solution[n + 1]);
    int worst = -1;
    largest = h;
    for (int i = 0; i < count; i++) {
      const long double e = fabsl(error(i));
      if (e > largest * (1.0L + 1e-12L)) largest = e, worst = i;
    }
    if (worst < 0) return h;
    const bool up = error(worst) > 0;
    const int at = static_cast<int>(std::lower_bound(ref, ref + m, worst) - ref);
    if (at == 0) {
      if (up == (error(ref[0]) > 0)) {
        ref[0] = worst;
      } else {  // before the first, of the other sign: the last leaves
        std::copy_backward(ref, ref + m - 1, ref + m);
        ref[0] = worst;
      }
    } else if (at == m) {
      if (up == (error(ref[m - 1]) > 0)) {
        ref[m - 1] = worst;
      } else {  // after the last, of the other sign: the first leaves
        std::copy(ref + 1, ref + m, ref);
        ref[m - 1] = worst;
      }
    } else {  // between two of opposite signs: it replaces the one of its own sign
      ref[up == (error(ref[at - 1]) > 0) ? at - 1 : at] = worst;
    }
  }
  return largest;
}

// Fits each segment of the form. Every d of a segment must give an unrounded value in
// [SUMLOG[d], SUMLOG[d] + 1), that is within 1/2 of SUMLOG[d] + 1/2: the polynomial of least
// largest error from those midpoints passes if any does, with the most room. It is found in
// u = (d - first) / width for its conditioning, expanded into powers of x and rounded to single
// precision; whatever the rounding breaks, check_sumlog_poly finds.
void fit_form(const PolyForm &f) {
  static long double u[1 << SUMLOG_POLY_SHIFT], y[1 << SUMLOG_POLY_SHIFT];
  static_assert(SUMLOG_QUAD_SHIFT <= SUMLOG_POLY_SHIFT, "room for a segment of either form");
  const int width = 1 << f.shift;
  for (int i = 0; i <= f.degree; i++)
    std::fill(f.coefficients + i * f.stride, f.coefficients + (i + 1) * f.stride, 0.0f);
  for (int s = 0; s < f.segments; s++) {
    const int first = s * width;
    const int count = std::min(width, f.last + 1 - first);
    for (int x = 0; x < count; x++)
      u[x] = x / static_cast<long double>(width), y[x] = wanted(first + x) + 0.5L;
    long double a[kMaxTerms];
    minimax(u, y, count, f.degree, a);
    // sum_j a_j ((x - origin) / width)^j = sum_k c_k x^k, term by term by the binomial theorem
    const long double origin = f.from_start ? 0.0L : first;
    long double c[kMaxTerms] = {};
    for (int j = 0; j <= f.degree; j++) {
      long double binomial = 1.0L;
      for (int k = 0; k <= j; k++) {
        c[k] += a[j] * binomial * powl(-origin, j - k) / powl(width, j);
        binomial = binomial * (j - k) / (k + 1);
      }
    }
    for (int i = 0; i <= f.degree; i++) f.coefficients[i * f.stride + s] = static_cast<float>(c[i]);
  }
}

}  // namespace

// ---- Evaluation and check ---------------------------------------------------------------------

int32_t sumlog_poly_value(int d) {
  return d <= kQuad.last ? static_cast<int32_t>(poly_at(kQuad, d)) : 0;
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
// sign: 1 for the differences d themselves, -1 for -d.
QOR_SUMLOG_AVX512 void table_avx512(int32_t *out, int sign) {
  for (int d = 0; d <= kPolyEnd; d += 16) {
    const __m512i t = _mm512_mullo_epi32(
        _mm512_set1_epi32(sign),
        _mm512_min_epi32(_mm512_add_epi32(_mm512_set1_epi32(d), _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8,
                                                                                  9, 10, 11, 12, 13, 14, 15)),
                         _mm512_set1_epi32(kPolyEnd)));
    int32_t lanes[16];
    _mm512_storeu_si512(lanes, sumlog_poly16(t));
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
    case SUMLOG_PATH_AVX512_NEGATED:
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
  else if (path == SUMLOG_PATH_AVX512 || path == SUMLOG_PATH_AVX512_NEGATED)
    table_avx512(out, path == SUMLOG_PATH_AVX512 ? 1 : -1);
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
    fit_form(kQuad);
    fit_form(kCubic);
  }
  bool exact = log05 != 0;  // nothing to compare with before the table is built
  for (int path = 0; path < SUMLOG_PATHS && exact; path++) {
    if (!sumlog_poly_table(path, values)) continue;
    for (int d = 0; d <= kPolyEnd; d++) exact = exact && values[d] == wanted(d);
  }
  if (closest != nullptr) {
    *closest = 1.0;
    for (const PolyForm *f : {&kQuad, &kCubic})
      for (int d = 0; d <= f->last; d++) *closest = std::min(*closest, boundary_distance(poly_at(*f, d)));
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
  // The polynomials of the table are fitted and checked by the first prepare_sumlog_poly: only the
  // posterior lanes use them.
  sumlog_poly_exact = false;
  sumlog_poly_pending = true;
}

}  // namespace qor
