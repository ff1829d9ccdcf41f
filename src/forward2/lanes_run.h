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
};

// True when the path list path[0..e-1] is a path from the begin to the end state over n residues
// and nodes 1..L, which encode_alignment encodes without a message.
bool lane_ordinary_path(const int32_t *path, int e, int n, int L);

// The posterior-decoded styles (4 and 5) in lanes, after the engine's set-up for the table: every
// sequence the lanes serve gets its alignment (nothing printed); null when they serve none.
LaneRun *lanes_posterior_table(DPEngine &e, SequenceTable *table);

}  // namespace qor

#endif
