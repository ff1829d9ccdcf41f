// The cost range guard (range_guard.h): the tables' cost range, the growth of a row, and the
// driver's guard.
#include "forward2/range_guard.h"

#include <algorithm>
#include <cstdlib>

#include "util/util.h"

namespace qor {

CostRange fbmodel_cost_range(const FBmodel *fb, bool forward_only) {
  CostRange r;
  const int L = fb->length;
  for (int dir = 0; dir < (forward_only ? 1 : 2); dir++) {
    const FBtrans *T = dir == 0 ? fb->trans : fb->rtrans;
    int32_t **mt = dir == 0 ? fb->mtables : fb->rmtables;
    int32_t **it = dir == 0 ? fb->itables : fb->ritables;
    if (T == nullptr || mt == nullptr) continue;
    if (dir == 1 && fb->is_seqmodel) continue;
    for (int k = 0; k <= L + 1; k++) {
      const int32_t *e = &T[k].d2d;
      for (int x = k == 0 ? 6 : 0; x < 9; x++) r.note(e[x]);
      for (int c = 0; c < fb->num_letters; c++) {
        r.note(mt[c][k]);
        r.note(it[c][k]);
      }
    }
  }
  return r;
}

int64_t constraint_cost_max(const Sequence *seq) {
  int64_t cmax = 0;
  if (seq->constraints != nullptr)
    for (int j = 0; j < seq->length; j++) {
      const PosConstraint &p = seq->constraints[j];
      if (p.label == -1) continue;
      int64_t a[3] = {p.satisfied_cost, p.unsatisfied_cost, p.unconstrained_cost};
      for (int64_t v : a) cmax = std::max(cmax, v < 0 ? -v : v);
    }
  return cmax;
}

RowGrowth row_growth(CostRange r, int32_t jump_in_cost, int32_t jump_out_cost, const Sequence *seq,
                     int64_t cmax, int L, bool logsum) {
  const int64_t jmax = std::abs(static_cast<int64_t>(jump_in_cost)) + std::abs(static_cast<int64_t>(jump_out_cost));
  r.pos += jmax;
  r.neg += jmax;
  if (seq->constraints != nullptr) {
    r.pos += cmax;
    r.neg += cmax + 693;
  }
  RowGrowth g;
  g.hi = 3 * (r.pos + (r.inf ? DP_INFINITY : 0));
  g.lo = static_cast<int64_t>(L + 3) * (3 * r.neg + (logsum ? 1386 : 0));
  return g;
}

void guard_start(const DPEngine &e, RangeGuard *g, const Sequence *seq, int L, int logsum) {
  const int64_t cmax = constraint_cost_max(seq);
  if (seq->constraints != nullptr && cmax > DP_INFINITY)
    error("Constraint costs of sequence %s (up to %lld) exceed the DP cost range", seq->id ? seq->id : "",
          static_cast<long long>(cmax));
  const RowGrowth grow = row_growth(engine_cost_range(e), e.jump_in_cost, e.jump_out_cost, seq, cmax, L, logsum != 0);
  g->grow_hi = grow.hi;
  g->grow_lo = grow.lo;
  g->id = seq->id ? seq->id : "";
  g->n = seq->length;
}

// The row is read as one array of 3 (L + 2) values, a loop the compiler turns into vector minimum
// and maximum reductions (the guard measures every few rows for models with impossible
// transitions); on processors with AVX2 the wider form is chosen at load time.
// (Not under ThreadSanitizer: the clone's resolver runs before the sanitizer's run-time is set up.)
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define QOR_AVX2_CLONE __attribute__((target_clones("avx2", "default")))
#else
#define QOR_AVX2_CLONE
#endif
QOR_AVX2_CLONE void guard_measure(RangeGuard *g, const DPcell *row, int L) {
  const int32_t *v = &row[0].D;
  const int cells = 3 * (L + 2);
  int32_t hi = v[0], lo = v[0];
  for (int x = 0; x < cells; x++) {
    hi = v[x] > hi ? v[x] : hi;
    lo = v[x] < lo ? v[x] : lo;
  }
  g->hi = hi;
  g->lo = lo;
}

}  // namespace qor
