// The traceback of a lane of the Viterbi lanes: the trace codes of a row read from its masks, and
// the path code list walked from them as viterbi_traceback walks a trace row, segment by segment,
// and how a group lays its traces and checkpoints out in a store.
//
// Sections: trace codes | traceback | layout
#include <algorithm>
#include <cstdint>

#include "forward2/kernels/lanes.h"
#include "forward2/kernels/trace_walk.h"

namespace qor {

// ---- Trace codes ------------------------------------------------------------------------------

// The trace code of state of node k in a row's traces `row`, bit `lane`.
static inline int32_t code_in_row(const uint16_t *row, int L, int lane, int k, int state) {
  const uint16_t *w = row + k * LANE_MASKS;
  auto bit = [&](int m) { return (w[m] >> lane) & 1; };
  auto code = [&](int dwin, int iwin) { return bit(dwin) ? TRACE_D : bit(iwin) ? TRACE_I : TRACE_M; };
  if (state == TRACE_I) return code(MASK_I_D, MASK_I_I);
  if (k == 0) return 0;  // node 0's D and M have no predecessor
  if (state == TRACE_M) return bit(MASK_M_D) & bit(MASK_M_I) ? TRACE_JUMP_IN : code(MASK_M_D, MASK_M_I);
  if (k == L) {  // D_L took the row's best jump out: from its node, or the infinity
    const int out = row[(L + 2) * LANE_MASKS + lane];
    if (out != 0) return out == LANE_OUT_NONE ? TRACE_D : out;
  }
  return code(MASK_D_D, MASK_D_I);
}

int32_t lane_trace_code(const LaneModel &model, const LaneGroup &group, int lane, int j, int k, int state) {
  const int L = model.L;
  return code_in_row(group.masks + static_cast<int64_t>(j - group.first) * lane_row_words(L), L, lane, k, state);
}

// ---- Traceback --------------------------------------------------------------------------------

LaneWalk lane_walk_start(const LaneModel &model, const LaneGroup &group, int lane) {
  return LaneWalk{0, TRACE_D, model.L + 1, group.seq[lane].n - 1, false};
}

// One row's walk (trace_row) over its masks, from the walk's state and node: false when the walk
// leaves the ordinary paths (the begin state inside the path, where forback2 warns, or a node below
// 0); the other faults cannot arise from the masks.
static inline bool walk_row(const uint16_t *row, int L, int lane, LaneWalk &w, int32_t *path) {
  TraceWalk t{path, w.len, w.st, w.k};
  auto code = [&](int x, int32_t st) { return code_in_row(row, L, lane, x, st); };
  auto fault = [](TraceFault f, int32_t) { return f != TraceFault::begin_state; };
  const bool ok = trace_row(t, code, fault) && t.node >= 0;
  w.len = t.len, w.st = t.state, w.k = t.node;
  return ok;
}

bool lane_walk_segment(const LaneModel &model, const LaneGroup &group, int lane, LaneWalk *walk,
                       int32_t *path) {
  const int L = model.L, first = group.first;
  const int64_t stride = lane_row_words(L);
  const uint16_t *const masks = group.masks;
  LaneWalk w = *walk;  // in registers: path's stores cannot change it
  for (; !w.lost && w.j >= first; w.j--) {
    // The walk goes on about a node a row (a match), so a few rows on it is likely near node k
    // less as many: fetch that early, the store being mostly in L2.
    const uint16_t *row = masks + (w.j - first) * stride;
    if (w.j - first >= 6) __builtin_prefetch(row - 6 * stride + (w.k > 6 ? w.k - 6 : 0) * LANE_MASKS);
    if (!walk_row(row, L, lane, w, path)) w.lost = true;
  }
  *walk = w;
  return !w.lost;
}

int lane_walk_finish(const LaneModel &model, const LaneGroup &group, int lane, LaneWalk *walk, int32_t *path) {
  if (walk->lost) return -1;
  const int n = group.seq[lane].n;
  return trace_close(path, n == 0 ? 0 : walk->len, trace_close_node(n, model.L, walk->k));
}

int lane_traceback(const LaneModel &model, const LaneGroup &group, int lane, int32_t *path) {
  LaneWalk walk = lane_walk_start(model, group, lane);
  lane_walk_segment(model, group, lane, &walk, path);
  return lane_walk_finish(model, group, lane, &walk, path);
}

// ---- Layout -----------------------------------------------------------------------------------

bool lane_layout(int rows, int L, int lanes, int64_t bytes, LaneLayout *layout) {
  const int64_t row = lane_trace_bytes(1, L), checkpoint = lane_checkpoint_bytes(L, lanes);
  if (static_cast<int64_t>(rows) * row <= bytes) {
    *layout = LaneLayout{1, rows};
    return true;
  }
  // s segments leave (bytes - 64 - s checkpoints) / row rows to a segment: the fewest s whose
  // segments cover the rows. Past s = bytes / (2 checkpoint) the rows covered only fall.
  for (int64_t s = 2; s <= rows && s * checkpoint <= bytes; s++) {
    const int64_t segment = (bytes - 64 - s * checkpoint) / row;
    if (segment <= 0) break;
    if (s * segment >= rows) {
      *layout = LaneLayout{static_cast<int>(s), static_cast<int>(std::min<int64_t>(segment, rows))};
      return true;
    }
  }
  return false;
}

bool lane_group_store(LaneGroup &g, int L, void *store, int64_t bytes) {
  LaneLayout layout;
  if (!lane_layout(g.rows, L, g.lanes, bytes, &layout)) return false;
  g.segments = layout.segments;
  g.segment_rows = layout.segment_rows;
  g.first = 0;
  if (layout.segments == 1) {
    g.masks = static_cast<uint16_t *>(store);
    g.checkpoints = nullptr;
    return true;
  }
  auto *base = reinterpret_cast<unsigned char *>((reinterpret_cast<uintptr_t>(store) + 63) & ~uintptr_t(63));
  g.checkpoints = reinterpret_cast<int32_t *>(base);
  g.masks = reinterpret_cast<uint16_t *>(base + layout.segments * lane_checkpoint_bytes(L, g.lanes));
  return true;
}

}  // namespace qor
