// The record of an alignment run in lanes, shared by the Viterbi runs (lanes_batch.cpp) and the
// posterior-decoded runs (lanes_posterior.cpp).
#ifndef QOR_FORWARD2_KERNELS_LANES_RUN_H
#define QOR_FORWARD2_KERNELS_LANES_RUN_H

#include <cstdint>
#include <vector>

#include "forward2/kernels/lanes.h"

namespace qor {

struct LaneRun {
  std::vector<uint8_t> served;  // per table entry: 1 when the lanes aligned it
  std::vector<int64_t> dp_cost, path_cost;
  int posterior = 0;  // 1: path_cost is the posterior-decoded result exactly as forback2 returns it
};

// True when the path list path[0..e-1] is a path from the begin to the end state over n residues
// and nodes 1..L, which encode_alignment encodes without a message.
bool lane_ordinary_path(const int32_t *path, int e, int n, int L);

// The largest magnitude of the costs of seq's constrained residues (satisfied, unsatisfied and
// unconstrained; 0 without constraints). Beyond DP_INFINITY forback2 refuses the sequence, and the
// lanes leave it to it.
int64_t lane_constraint_cost(const Sequence *seq);

// The posterior-decoded styles (4 and 5) in lanes, after the engine's set-up for the table: every
// sequence the lanes serve gets its alignment (nothing printed); null when they serve none.
LaneRun *lanes_posterior_table(DPEngine &e, SequenceTable *table);

}  // namespace qor

#endif
