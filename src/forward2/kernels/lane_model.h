// The records every lane kernel reads: the model as the lanes see it (LaneModel), the tables it
// points into (LaneTables), and a group of sequences run together, one per lane (LaneGroup). The
// Viterbi lanes (lanes.h) and the log-sum passes and decoding sweep (lanes_sum.h, lanes_decode.h)
// share them: a lane model of the forward tables serves both, one of the reversed tables the
// backward pass and the sweep.
//
// Sections: sizes | the lane model | groups
#ifndef QOR_FORWARD2_KERNELS_LANE_MODEL_H
#define QOR_FORWARD2_KERNELS_LANE_MODEL_H

#include <cstdint>
#include <vector>

#include "forward2/dprow.h"

namespace qor {

// ---- Sizes ------------------------------------------------------------------------------------

constexpr int LANES_MAX = 16;     // lanes of the widest vector form (AVX-512); the log-sum passes' width
constexpr int LANE_LETTERS = 32;  // letter indices an emission row of the lane model holds

// ---- The lane model ---------------------------------------------------------------------------

constexpr uint8_t LANE_ALLOW_IN = 1;   // node 2..L-1 of a type other than 'D' and 'E'
constexpr uint8_t LANE_ALLOW_OUT = 2;  // node 2..L-1 of a type other than 'C' and 'D'

// The tables of one model as the lane kernels read them, forward or reversed: transitions and
// node information as in the FBmodel, and the emission costs of node k for every letter index c at
// [LANE_LETTERS * k + c]. A view (copied freely by the kernels); the tables live in a LaneTables.
struct LaneModel {
  int L = 0;                         // model length
  const FBtrans *trans = nullptr;    // transitions, nodes 0..L+1
  const FBnodeinfo *info = nullptr;  // labels and types, nodes 0..L+1
  const int32_t *match = nullptr;    // match costs: match[LANE_LETTERS * k + c] for node k, letter c
  const int32_t *insert = nullptr;   // insert costs, laid out as match
  int32_t jump_in = 80000, jump_out = 80000;  // the local-jump costs of the run
  // The Viterbi lanes: the local mode (0 global, 1 semi-local, 2 local; the log-sum passes take
  // theirs per call), per node LANE_ALLOW_IN and LANE_ALLOW_OUT where the jumps may happen (forward
  // tables only), and whether rows are renormalised as the one-sequence driver does
  // (dp_renormalise).
  int mode = 0;
  const uint8_t *allow = nullptr;
  int renormalise = 0;
  // The log-sum passes: at least nine nodes in ten have impossible D->I and I->D transitions (cost
  // COST_IMPOSSIBLE or more), as most profiles but for their free insertion modules; the D-term and
  // the I-term of a D or I state then nearly always lie beyond the log-sum table of each other, and
  // the passes test for that before they log-sum the two.
  bool far_di = false;
};

// The emission tables and jump permissions a LaneModel points into.
struct LaneTables {
  std::vector<int32_t> match, insert;
  std::vector<uint8_t> allow;
};

// Fills tables and lm from the forward tables of fb, or from its reversed tables when reverse is 1
// (fb and tables must outlive lm), with the run's jump costs, local mode 0 and no renormalisation;
// emission costs beyond fb's letters are DP_INFINITY, and allow is set for the forward tables
// only. False when fb has more than LANE_LETTERS letter indices, or reverse is 1 and fb has no
// reversed tables.
bool prepare_lane_model(const FBmodel *fb, int reverse, int32_t jump_in, int32_t jump_out, LaneTables *tables,
                        LaneModel *lm);

// ---- Groups -----------------------------------------------------------------------------------

// The sequence of one lane.
struct LaneSeq {
  const unsigned char *letters = nullptr;      // n letter indices below LANE_LETTERS
  const PosConstraint *constraints = nullptr;  // n constraints (label -1: none), or null
  int n = 0;
  // The Viterbi lanes' range guard: a row whose largest value is above limit_hi or smallest below
  // limit_lo is one where the one-sequence driver stops (its lane fails); grow_hi and grow_lo bound
  // how far one row moves the extremes up and down, so that rows are measured only when they could
  // be there. (The log-sum passes give each row's extremes to their caller instead.)
  int64_t limit_hi = INT64_MAX, limit_lo = INT64_MIN, grow_hi = 0, grow_lo = 0;
};

// A group of sequences run together: seq[0..count-1] hold sequences, the other lanes compute
// without use. The Viterbi pass also takes its trace store and scratch rows here and leaves its
// results; the log-sum passes read the sequences and, when not null, by_row.
struct LaneGroup {
  int lanes = LANES_MAX;  // vector width: 16, or 8 for the AVX2 Viterbi lanes
  int count = 0;          // lanes holding a sequence
  LaneSeq seq[LANES_MAX];
  int rows = 0;  // the longest sequence of the group (the Viterbi pass)
  // The log-sum passes: when not null, the letters laid out by row, residue j of lane s at
  // [j * LANES_MAX + s], 0 where the lane has no residue j, for every row of the longest sequence
  // (the passes then load a row's letters as one vector).
  const int32_t *by_row = nullptr;
  // The Viterbi pass: its trace store and scratch rows, and its results.
  //
  // The traces are kept for one segment of rows at a time. With one segment (the default) the
  // store holds every row. With more, segment s covers rows lane_segment_first(g, s) to the next
  // one's first row less one: every segment but the first holds segment_rows rows, the last one
  // ending at the group's last row, and the row before each segment's first row is kept as its
  // checkpoint. The forward pass makes the rows of the earlier segments without masks and leaves
  // the last segment's masks in the store; lanes_recompute_* recomputes an earlier one from its
  // checkpoint. A checkpoint is the row's costs alone: the renormalisation of a recomputed row
  // depends on nothing else (each lane's offset is final after the forward pass), the range
  // guard's verdicts and the end costs are the forward pass's, and the best jump out so far lives
  // within one row.
  uint16_t *masks = nullptr;   // segment_rows (one segment: rows) x lane_row_words(L) words
  int32_t *scratch = nullptr;  // two rows of (L+2) x 3 x lanes costs, 64-byte aligned
  int segments = 1;            // segments of rows (1: the store holds every row)
  int segment_rows = 0;        // rows of a full segment (when segments > 1)
  int32_t *checkpoints = nullptr;  // segments rows of (L+2) x 3 x lanes costs, 64-byte aligned
  int first = 0;                   // the first row whose masks are in the store (set by the kernels)
  int32_t end[LANES_MAX] = {};     // D_{L+1} of the lane's last row (the initial row when n is 0)
  int64_t offset[LANES_MAX] = {};  // renormalisation offset of that row
  int failed[LANES_MAX] = {};  // the lane's rows could leave the 32-bit range, or its cost reached the infinity
};

}  // namespace qor

#endif
