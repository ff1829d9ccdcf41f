// Alignment runs in lanes on an engine: the Viterbi runs (lanes_viterbi_run.cpp) and the posterior
// styles (lanes_posterior_run.cpp), and the record of a run they share.
#ifndef QOR_FORWARD2_LANES_RUN_H
#define QOR_FORWARD2_LANES_RUN_H

#include <cstdint>
#include <vector>

#include "forward2/forward2.h"
#include "forward2/kernels/lanes.h"

namespace qor {

// ---- Alignment runs ---------------------------------------------------------------------------

// 1 (the default) lets align_sequences use the lanes; 0, or QOR_LANES=0 in the environment, keeps
// every sequence on the one-sequence path.
extern int dp_lanes;

struct LaneRun;
// After engine e's set-up for a table: aligns in lanes every sequence the lanes serve (alignment
// stored, nothing printed), by Viterbi or, in styles 4 and 5, by posterior decoding, and returns
// the record of their costs; null when the lanes serve none.
LaneRun *lanes_align_table(DPEngine &e, SequenceTable *table);
// The score of sequence `index` (table order) exactly as forback2 returns it, with its messages:
// from the lanes, or from forback2 on e for a sequence they did not serve.
double lanes_finish(DPEngine &e, LaneRun *run, int index, Sequence *seq, int track);
// How many sequences the lanes aligned in a run (0 for null).
int lanes_served(const LaneRun *run);
// Releases a run record; null is accepted.
void free_lane_run(LaneRun *run);

struct LaneRun {
  std::vector<uint8_t> served;  // per table entry: 1 when the lanes aligned it
  std::vector<int64_t> dp_cost, path_cost;
  int posterior = 0;  // 1: path_cost is the posterior-decoded result exactly as forback2 returns it
  int checkpointed = 0;  // Viterbi: groups whose traces were kept a segment at a time
  // Styles 4 and 5 (posterior_row_plan): groups by segments, and groups of one segment whose
  // forward rows were not all kept.
  int segmented = 0, partly_kept = 0;
  int64_t lent = 0;  // styles 4 and 5: bytes of the posterior tables released while the lanes ran
};

// True when the path list path[0..e-1] is a path from the begin to the end state over n residues
// and nodes 1..L, which encode_alignment encodes without a message.
bool lane_ordinary_path(const int32_t *path, int e, int n, int L);

// The posterior-decoded styles (4 and 5) in lanes, after the engine's set-up for the table: every
// sequence the lanes serve gets its alignment (nothing printed); null when they serve none.
LaneRun *lanes_posterior_table(DPEngine &e, SequenceTable *table);

// How a group of the posterior-decoded styles (4 and 5) whose longest sequence has n residues
// keeps its lane rows, in a pool of rows: the row store's `store` rows first, then a lane store
// within `room` bytes (in whole 2 MB pages), rows of row_bytes each. The forward pass keeps the rows
// of the first `kept` residues (the others it makes in turn, for the totals); the backward pass
// keeps the rows of the first segment of k residues and its row at the start of every later
// segment (a checkpoint). The sweep, going up from residue 0, takes the kept forward rows and
// remakes the others, and remakes each later segment's backward rows from the checkpoint above it
// when it reaches it. Fewest rows are made twice: when the backward rows fit the pool, one segment,
// and as many forward rows kept as the rest holds (every one: nothing is made twice). Otherwise
// every backward row but the first segment's is made twice whatever k, and k keeps a segment's
// rows within 1 MB, in the processor's cache when the sweep reads them, with the checkpoints in the
// row store (no lane store) where they fit there; else the largest segments that fit the pool.
// False when not even those fit.
struct PosteriorRowPlan {
  int64_t segment = 0;    // residues of a segment (k)
  int64_t segments = 0;   // segments of the group (ceil(n / k))
  int64_t kept = 0;       // forward rows kept by the forward pass (residues 0 .. kept - 1)
  int64_t lane_rows = 0;  // rows of the pool beyond the row store (the lane store)
};
bool posterior_row_plan(int64_t n, int64_t row_bytes, int64_t store, int64_t room, PosteriorRowPlan *plan);

}  // namespace qor

#endif
