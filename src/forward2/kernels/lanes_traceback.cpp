// The traceback of a lane of the Viterbi lanes: the trace codes of a row read from its masks, and
// the path code list walked from them as viterbi_traceback walks a trace row.
//
// Sections: trace codes | traceback
#include <cstdint>

#include "forward2/kernels/lanes.h"
#include "forward2/kernels/trace_walk.h"

namespace qor {

// ---- Trace codes ------------------------------------------------------------------------------

// The trace code of state of node k in a row's masks `row`, bit `lane`.
static inline int32_t code_in_row(const uint16_t *row, int L, int lane, int k, int state) {
  const uint16_t *w = row + k * LANE_MASKS;
  auto bit = [&](int m) { return (w[m] >> lane) & 1; };
  auto code = [&](int dwin, int iwin) { return bit(dwin) ? TRACE_D : bit(iwin) ? TRACE_I : TRACE_M; };
  if (state == TRACE_I) return code(MASK_I_D, MASK_I_I);
  if (k == 0) return 0;  // node 0's D and M have no predecessor
  if (state == TRACE_M) return bit(MASK_M_JUMP) ? TRACE_JUMP_IN : code(MASK_M_D, MASK_M_I);
  if (k == L && bit(MASK_OUT)) {  // D_L took the row's best jump out: the last node that bettered it
    for (int x = L - 1; x >= 2; x--)
      if ((row[x * LANE_MASKS + MASK_OUT] >> lane) & 1) return x;
    return TRACE_D;  // none did: the jump out's starting value, the infinity, replaced D_L
  }
  return code(MASK_D_D, MASK_D_I);
}

int32_t lane_trace_code(const LaneModel &model, const LaneGroup &group, int lane, int j, int k, int state) {
  const int L = model.L;
  return code_in_row(group.masks + static_cast<int64_t>(j) * (L + 2) * LANE_MASKS, L, lane, k, state);
}

// ---- Traceback --------------------------------------------------------------------------------

int lane_traceback(const LaneModel &model, const LaneGroup &group, int lane, int32_t *path) {
  const int L = model.L, n = group.seq[lane].n;
  const int64_t stride = static_cast<int64_t>(L + 2) * LANE_MASKS;
  TraceWalk w{path, 0, TRACE_D, L + 1};
  // The begin state inside the path (forback2 warns at a match there) leaves the lane to forback2;
  // the other faults cannot arise from the masks.
  auto fault = [](TraceFault f, int32_t) { return f != TraceFault::begin_state; };
  for (int j = n - 1; j >= 0; j--) {
    // The walk goes on about a node a row (a match), so a few rows on it is likely near node k
    // less as many: fetch that early, the store being mostly in L2.
    const uint16_t *row = group.masks + j * stride;
    const int k = w.node;
    if (j >= 6) __builtin_prefetch(row - 6 * stride + (k > 6 ? k - 6 : 0) * LANE_MASKS);
    auto code = [&](int x, int32_t st) { return code_in_row(row, L, lane, x, st); };
    if (!trace_row(w, code, fault) || w.node < 0) return -1;
  }
  return trace_close(path, w.len, trace_close_node(n, L, w.node));
}

}  // namespace qor
