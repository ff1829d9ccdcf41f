// The cost range guard: row values are sums of costs along paths, and over a long enough sequence
// they leave the 32-bit range. From the largest finite cost magnitude C of the tables (plus jump
// and constraint costs) one row can move its extreme values by at most 3 (C + INF) upwards (INF
// only when a table holds infinite entries) and by (L+3) (3 C + 1386) downwards (the log-sum may
// lower a value by 693 per combination; the minimum kernels not at all, so without the 1386). The
// driver's guard carries those bounds from row to row and, when the next row could leave the
// range, measures the row exactly; a row that is itself too close to the limit ends the run with a
// fatal message naming the sequence. The check runs once per row outside the kernels, and the
// exact measurement only every few thousand rows for ordinary models, so every result below the
// limit is unchanged. The lane runs take the same bounds for each lane.
//
// Sections: cost ranges | growth of a row | the driver's guard
#ifndef QOR_FORWARD2_RANGE_GUARD_H
#define QOR_FORWARD2_RANGE_GUARD_H

#include <cstdint>

#include "forward2/forward2.h"
#include "util/util.h"

namespace qor {

// ---- Cost ranges ------------------------------------------------------------------------------

// The largest finite cost magnitudes of a set of costs, upwards (pos) and downwards (neg), and
// whether one of them is infinite (inf: at or beyond half the DP infinity either way).
struct CostRange {
  int64_t pos = 0, neg = 0;
  int inf = 0;
  void note(int64_t v) {
    if (v >= DP_INFINITY / 2 || v <= -DP_INFINITY / 2)
      inf = 1;
    else if (v > pos)
      pos = v;
    else if (-v > neg)
      neg = -v;
  }
};

// The range of every entry a kernel reads of fb's tables: transitions (node 0 only its terms into
// I) and emissions, forward and reversed (forward only: the forward tables alone; the reversed ones
// of a query-sequence model are never read).
CostRange fbmodel_cost_range(const FBmodel *fb, bool forward_only);
// The range of engine e's tables as its set-up measured them (every track's emissions added up).
inline CostRange engine_cost_range(const DPEngine &e) {
  CostRange r;
  r.pos = e.table_pos, r.neg = e.table_neg, r.inf = e.table_inf;
  return r;
}

// ---- Growth of a row --------------------------------------------------------------------------

// The largest magnitude of the costs of seq's constrained residues (satisfied, unsatisfied and
// unconstrained; 0 without constraints). Beyond DP_INFINITY forback2 refuses the sequence.
int64_t constraint_cost_max(const Sequence *seq);

// How far one row of seq can move its extremes: up (hi) and down (lo), from the tables' range, the
// jump costs and the constraint costs cmax (constraint_cost_max; taken only when seq has
// constraints), for a model of length L; logsum: the log-sum kernels (else the minimum kernels).
struct RowGrowth {
  int64_t hi, lo;
};
RowGrowth row_growth(CostRange tables, int32_t jump_in_cost, int32_t jump_out_cost, const Sequence *seq,
                     int64_t cmax, int L, bool logsum);

// ---- The driver's guard -----------------------------------------------------------------------

struct RangeGuard {
  int64_t hi, lo;            // bounds on the values of the last row computed
  int64_t grow_hi, grow_lo;  // bounds on the change of one row
  const char *id;            // sequence named in the fatal message
  int n;
};

// Sets up the guard for one sequence on engine e (fatal when its constraint costs are beyond the DP
// range).
void guard_start(const DPEngine &e, RangeGuard *g, const Sequence *seq, int L, int logsum);
// Exact extremes of a row (nodes 0..L+1) into the guard.
void guard_measure(RangeGuard *g, const DPcell *row, int L);
// Called before a row is computed from `prev` (residue j): makes sure no sum of the row can leave
// the 32-bit range (fatal, naming the sequence, when it could), then advances the bounds.
inline void guard_row(RangeGuard *g, const DPcell *prev, int L, int j) {
  if (g->hi + g->grow_hi > INT32_MAX || g->lo - g->grow_lo < INT32_MIN) {
    guard_measure(g, prev, L);
    if (g->hi + g->grow_hi > INT32_MAX || g->lo - g->grow_lo < INT32_MIN)
      error(
          "Sequence %s (length %d) is too long for this model: its DP costs leave the 32-bit range at "
          "residue %d",
          g->id, g->n, j);
  }
  g->hi += g->grow_hi;
  g->lo -= g->grow_lo;
}

}  // namespace qor

#endif
