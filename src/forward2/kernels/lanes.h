// Viterbi alignment of many sequences at once, one sequence per vector lane: 16 lanes of an
// AVX-512 vector or 8 of an AVX2 vector, every lane at the same residue row j and node k, each
// running the minimum recurrence of dprow_impl.h in its order with its tie-breaks, so that costs
// and trace codes are those of the one-sequence kernels. A lane ends at its own last row; the
// traces are kept as the compare masks of each state's minimum and read back per lane in the
// traceback order of viterbi_traceback.
//
// Sections: trace store | kernels | traceback
//
// The lane model and group records are those of every lane kernel (lane_model.h).
#ifndef QOR_FORWARD2_KERNELS_LANES_H
#define QOR_FORWARD2_KERNELS_LANES_H

#include <cstdint>

#include "forward2/dprow.h"
#include "forward2/kernels/lane_model.h"
#include "forward2/sumlog.h"

namespace qor {

// ---- Trace store ------------------------------------------------------------------------------

// Trace masks of one node in one row, bit l for lane l: for D and I whether the D candidate won
// (strictly below both others) and whether the I candidate was strictly below the M candidate. M's
// two masks never both hold a candidate: D as for the others, I where it won (strictly below M and
// not above D); both set, a jump in replaced M.
enum LaneMask { MASK_D_D, MASK_D_I, MASK_M_D, MASK_M_I, MASK_I_D, MASK_I_I, LANE_MASKS };

// A row's traces: the masks of nodes 0..L+1, then one word per lane (LANES_MAX words) for the jump
// out: 0 where D_L did not take the row's best jump out, else the node it left from (2..L-1, the
// lowest of those with the least M_k), or LANE_OUT_NONE where no node was below the infinity, the
// jump's starting value. Node numbers fit the words (lanes_align_table runs models below 65,535
// nodes).
constexpr int LANE_OUT_NONE = 1;
constexpr int LANE_NODES_MAX = 65534;
inline int64_t lane_row_words(int L) {
  return static_cast<int64_t>(L + 2) * LANE_MASKS + LANES_MAX;
}
// Bytes of the trace store of a group of `rows` rows for a model of length L.
inline int64_t lane_trace_bytes(int rows, int L) {
  return static_cast<int64_t>(rows) * lane_row_words(L) * 2;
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
