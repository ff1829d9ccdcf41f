// Viterbi alignment of many sequences at once, one sequence per vector lane: 16 lanes of an
// AVX-512 vector or 8 of an AVX2 vector, every lane at the same residue row j and node k, each
// running the minimum recurrence of dprow_impl.h in its order with its tie-breaks, so that costs
// and trace codes are those of the one-sequence kernels. A lane ends at its own last row; the
// traces are kept as the compare masks of each state's minimum and read back per lane in the
// traceback order of viterbi_traceback.
//
// Sections: model and groups | kernels | traceback
#ifndef QOR_FORWARD2_KERNELS_LANES_H
#define QOR_FORWARD2_KERNELS_LANES_H

#include <cstdint>

#include "forward2/dprow.h"
#include "forward2/sumlog.h"

namespace qor {

// ---- Model and groups -------------------------------------------------------------------------

constexpr int LANES_MAX = 16;     // lanes of the widest vector form
constexpr int LANE_LETTERS = 32;  // letter indices an emission row of the lane model holds

// The tables of one model as the lane kernels read them.
struct LaneModel {
  int L;                   // model length
  int mode;                // local mode: 0 global, 1 semi-local, 2 local
  const FBtrans *trans;    // transitions, nodes 0..L+1
  const int32_t *mtab;     // match costs: mtab[LANE_LETTERS * k + c] for node k, letter c
  const int32_t *itab;     // insert costs, laid out as mtab
  const FBnodeinfo *info;  // labels and types, nodes 0..L+1
  const uint8_t *allow;    // per node: LANE_ALLOW_IN and LANE_ALLOW_OUT where the jumps may happen
  int32_t jump_in, jump_out;
  int renormalise;  // renormalise the rows as the one-sequence driver does (dp_renormalise)
};
constexpr uint8_t LANE_ALLOW_IN = 1;   // node 2..L-1 of a type other than 'D' and 'E'
constexpr uint8_t LANE_ALLOW_OUT = 2;  // node 2..L-1 of a type other than 'C' and 'D'

// The sequence of one lane.
struct LaneSeq {
  const unsigned char *letters;      // n letter indices below LANE_LETTERS
  const PosConstraint *constraints;  // n constraints, or null
  int n;
  // The range guard: a row whose largest value is above limit_hi or smallest below limit_lo is one
  // where the one-sequence driver stops (its lane fails); grow_hi and grow_lo bound how far one row
  // moves the extremes up and down, so that rows are measured only when they could be there.
  int64_t limit_hi, limit_lo, grow_hi, grow_lo;
};

// Trace masks of one node in one row, bit l for lane l: for D, M and I whether the D candidate won
// (strictly below both others) and whether the I candidate was strictly below the M candidate; for
// M whether a jump in replaced it. MASK_OUT holds the jump out: at nodes 2..L-1 whether M_k +
// jump_out_cost is strictly below every earlier node's (so the best jump out of a row is the last
// node with the bit, or none), at node L whether that best jump out replaced D_L.
enum LaneMask {
  MASK_D_D,
  MASK_D_I,
  MASK_M_D,
  MASK_M_I,
  MASK_M_JUMP,
  MASK_I_D,
  MASK_I_I,
  MASK_OUT,
  LANE_MASKS
};

// A group of sequences run together, with its trace store and results.
//
// The traces are kept for one segment of rows at a time. With one segment (the default) the store
// holds every row. With more, segment s covers rows lane_segment_first(g, s) to the next one's
// first row less one: every segment but the first holds segment_rows rows, the last one ending at
// the group's last row, and the row before each segment's first row is kept as its checkpoint.
// The forward pass makes the rows of the earlier segments without masks and leaves the last
// segment's masks in the store; lanes_recompute_* recomputes an earlier one from its checkpoint.
// A checkpoint is the row's costs alone: the renormalisation of a recomputed row depends on
// nothing else (each lane's offset is final after the forward pass), the range guard's verdicts
// and the end costs are the forward pass's, and the best jump out so far lives within one row.
struct LaneGroup {
  int lanes;  // 16 or 8
  int used;   // lanes holding a sequence (the others compute without use)
  LaneSeq seq[LANES_MAX];
  int rows;                   // the longest sequence of the group
  uint16_t *masks;            // segment_rows (one segment: rows) x (L+2) x LANE_MASKS words
  int32_t *scratch;           // two rows of (L+2) x 3 x lanes costs, 64-byte aligned
  int segments = 1;           // segments of rows (1: the store holds every row)
  int segment_rows = 0;       // rows of a full segment (when segments > 1)
  int32_t *checkpoints = nullptr;  // segments rows of (L+2) x 3 x lanes costs, 64-byte aligned
  int first = 0;                   // the first row whose masks are in the store (set by the kernels)
  int32_t end[LANES_MAX];     // D_{L+1} of the lane's last row (the initial row when n is 0)
  int64_t offset[LANES_MAX];  // renormalisation offset of that row
  int failed[LANES_MAX];  // the lane's rows could leave the 32-bit range, or its cost reached the infinity
};

// Bytes of the trace store of a group of `rows` rows for a model of length L.
inline int64_t lane_trace_bytes(int rows, int L) {
  return static_cast<int64_t>(rows) * (L + 2) * LANE_MASKS * 2;
}
// Bytes of the scratch rows of a group.
inline int64_t lane_scratch_bytes(int L) {
  return 2 * static_cast<int64_t>(L + 2) * 3 * LANES_MAX * 4 + 64;
}
// Bytes of one checkpoint row of a group of `lanes` lanes.
inline int64_t lane_checkpoint_bytes(int L, int lanes) {
  return static_cast<int64_t>(L + 2) * 3 * lanes * 4;
}
// The first row of segment s of a group (s = segments: one past its last row).
inline int lane_segment_first(const LaneGroup &g, int s) {
  if (s >= g.segments) return g.rows;
  const int64_t first = g.rows - static_cast<int64_t>(g.segments - s) * g.segment_rows;
  return s == 0 || first < 0 ? 0 : static_cast<int>(first);
}

// How a group of `rows` rows of `lanes` lanes keeps its traces within `bytes` bytes of store: all
// rows at once when they fit (segments 1); else the fewest segments whose checkpoints, 64 bytes of
// alignment and one full segment's masks fit, a segment as long as the rest of the store holds,
// so that the fewest rows are computed twice. False when no layout fits. The bytes a layout needs
// grow with the rows, so every group of shorter sequences fits where a longer one does.
struct LaneLayout {
  int segments, segment_rows;
};
bool lane_layout(int rows, int L, int lanes, int64_t bytes, LaneLayout *layout);
// Lays group g (lanes and rows set) out in `bytes` bytes at `store`: masks, checkpoints and the
// segments of lane_layout. False (g unchanged) when no layout fits.
bool lane_group_store(LaneGroup &g, int L, void *store, int64_t bytes);

// ---- Kernels ----------------------------------------------------------------------------------

// The forward Viterbi pass of a group with traces, 16 lanes (AVX-512 F, BW and VL) or 8 (AVX2);
// call only where the processor has the instruction set.
// With more than one segment, the pass keeps the checkpoints and leaves the last segment's masks
// in the store; lanes_recompute_* then puts segment s's masks there from its checkpoint (the same
// masks the pass made), for the traceback to walk the segments last first.
void lanes_viterbi_avx512(const LaneModel &model, LaneGroup &group);
void lanes_viterbi_avx2(const LaneModel &model, LaneGroup &group);
void lanes_recompute_avx512(const LaneModel &model, LaneGroup &group, int segment);
void lanes_recompute_avx2(const LaneModel &model, LaneGroup &group, int segment);

// ---- Traceback --------------------------------------------------------------------------------

// The trace code of state (TRACE_D, TRACE_M or TRACE_I) of node k in row j of a lane, as the
// one-sequence alignment kernels write it; row j must be in the store (first <= j).
int32_t lane_trace_code(const LaneModel &model, const LaneGroup &group, int lane, int j, int k, int state);

// A lane's walk back over its rows, carried from one segment to the one before.
struct LaneWalk {
  int len;    // path codes so far
  int st;     // the state being traced
  int k;      // its node
  int j;      // the next row to walk (-1 when done)
  bool lost;  // the walk left the ordinary paths
};
// The walk of a lane from its last row.
LaneWalk lane_walk_start(const LaneModel &model, const LaneGroup &group, int lane);
// Walks the lane's rows from walk->j down to the store's first row, adding codes to path (room
// for n + 2L + 4); false once the walk leaves the ordinary paths (a match at node 0, the begin
// state before the first residue), where the one-sequence driver would warn.
bool lane_walk_segment(const LaneModel &model, const LaneGroup &group, int lane, LaneWalk *walk,
                       int32_t *path);
// After the walk of row 0: completes the path code list, as forback2 builds it when every row is
// stored, and returns its length (-1 when the walk was lost).
int lane_walk_finish(const LaneModel &model, const LaneGroup &group, int lane, LaneWalk *walk, int32_t *path);
// The whole walk of a lane of a group whose store holds every row (one segment).
int lane_traceback(const LaneModel &model, const LaneGroup &group, int lane, int32_t *path);

}  // namespace qor

#endif
