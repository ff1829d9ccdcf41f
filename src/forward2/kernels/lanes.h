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

// Bytes of the trace store of a group of `rows` rows for a model of length L.
inline int64_t lane_trace_bytes(int rows, int L) {
  return static_cast<int64_t>(rows) * (L + 2) * LANE_MASKS * 2;
}
// Bytes of the scratch rows of a group.
inline int64_t lane_scratch_bytes(int L) {
  return 2 * static_cast<int64_t>(L + 2) * 3 * LANES_MAX * 4 + 64;
}

// ---- Kernels ----------------------------------------------------------------------------------

// The forward Viterbi pass of a group with traces, 16 lanes (AVX-512 F, BW and VL) or 8 (AVX2);
// call only where the processor has the instruction set.
void lanes_viterbi_avx512(const LaneModel &model, LaneGroup &group);
void lanes_viterbi_avx2(const LaneModel &model, LaneGroup &group);

// ---- Traceback --------------------------------------------------------------------------------

// The trace code of state (TRACE_D, TRACE_M or TRACE_I) of node k in row j of a lane, as the
// one-sequence alignment kernels write it.
int32_t lane_trace_code(const LaneModel &model, const LaneGroup &group, int lane, int j, int k, int state);
// The path code list of a lane (room for n + 2L + 4 codes), as forback2 builds it when every row
// is stored: returns its length, or -1 when the walk leaves the ordinary paths (a match at node 0,
// the begin state before the first residue), where the one-sequence driver would warn.
int lane_traceback(const LaneModel &model, const LaneGroup &group, int lane, int32_t *path);

}  // namespace qor

#endif
