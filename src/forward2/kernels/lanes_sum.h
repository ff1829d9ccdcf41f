// The log-sum passes with one sequence per lane: sixteen sequences of a group in the sixteen lanes
// of an AVX-512 vector, all at the same residue row j and node k. Each lane runs the forward
// recurrence of dprow_forward (dprow_impl.h) in its order, so a lane's rows are the scalar
// kernel's rows of its sequence; the delete chain is serial along k but sixteen sequences wide.
// Emission costs reach the lanes by permutation (each lane's letter picks from a node's row of
// costs), the log-sum corrections come from the table's polynomial (sumlog_poly.h) or, should it
// not have passed its check, from the table. Lanes whose sequence has ended compute values that
// nobody reads; each lane's jumps out follow its own last row, and its total is taken there.
//
// The posterior styles of alignment runs use them (lanes_posterior_run.cpp).
//
// The backward pass runs the reversed model the same way, each lane from its own last residue.
//
// Sections: records | passes
//
// The lane model and group records are those of every lane kernel (lane_model.h): the passes read
// a group's sequences and, when not null, its letters by row (LaneGroup::by_row).
#ifndef QOR_FORWARD2_KERNELS_LANES_SUM_H
#define QOR_FORWARD2_KERNELS_LANES_SUM_H

#include <cstdint>
#include <vector>

#include "forward2/dprow.h"
#include "forward2/kernels/lane_model.h"
#include "forward2/sumlog.h"

namespace qor {
namespace lanes {

// ---- Records ----------------------------------------------------------------------------------

constexpr int LANES = LANES_MAX;  // sequences per group: the passes run sixteen lanes

// One node of a lane row: its D, M and I costs in each of the sixteen lanes.
struct alignas(64) LaneCell {
  int32_t D[LANES], M[LANES], I[LANES];
};

// One node of a lane transition-flow row (backward pass): the nine terms into the node, as in
// FBtrans, in each of the sixteen lanes.
struct alignas(64) LaneFlow {
  int32_t e[9][LANES];
};

// ---- Passes -----------------------------------------------------------------------------------

// Whether this processor runs the lane passes (AVX-512 F, BW, VL and FMA).
bool lanes_supported();
// The initial row (init_dprow) in every lane: row[0..L+1].
void lanes_sum_init_row(const LaneModel &lm, LaneCell *row);
// Row j of every lane of g from prev (row j-1, or the initial row) into cur, in local mode `mode`
// (0 global, 1 semi-local, 2 local; any other as 0) with lm's jump costs, as dprow_forward computes row j of each lane's sequence (with its residue's
// constraint); unless hi is null, hi[s] and lo[s] receive the largest and smallest D, M or I of
// lane s in row j (nodes 0..L+1), taken as the row is made (hi and lo 64-byte aligned). False,
// nothing written, when the processor does not run the lanes.
bool lanes_sum_forward_row(const LaneModel &lm, const LaneGroup &g, int j, int mode, const LaneCell *prev,
                           LaneCell *cur, int32_t *hi = nullptr, int32_t *lo = nullptr);
// The forward pass of the group: rows[0..L+1] receives the initial row and rows[(j+1)(L+2)..] row
// j, for j up to the longest sequence's last row; totals[s] = the D cost of node L+1 at lane s's
// last row (its initial row when empty). False, nothing written, when the processor does not run
// the lanes.
bool lanes_sum_forward(const LaneModel &lm, const LaneGroup &g, int mode, LaneCell *rows, int32_t *totals);

// The backward pass of the group over the reversed tables (lm prepared with reverse 1), step t
// taking in lane s its residue j = length[s]-1-t, as dprow_backward computes the backward rows of
// each lane's sequence from its last residue to its first (with the residues' constraints): rows
// and flows [0..L+1] receive the initial rows (init_dprow with a flow row), rows and flows
// [(t+1)(L+2)..] step t, for t up to the longest sequence's length less one (flows may be null: no
// flow rows); totals[s] = the D cost of node L+1 at lane s's residue 0 (its initial row when
// empty). False, nothing written, when the processor does not run the lanes.
bool lanes_sum_backward(const LaneModel &lm, const LaneGroup &g, int mode, LaneCell *rows, LaneFlow *flows,
                        int32_t *totals);
// The initial backward rows in every lane: row[0..L+1] and, unless null, flow[0..L+1] (init_dprow
// with a flow row) over lm's (reversed) transitions.
void lanes_sum_backward_init(const LaneModel &lm, LaneCell *row, LaneFlow *flow);
// Step t of the backward pass of the group from prev into cur, with the flow row unless flow is
// null; false, nothing written, when the processor does not run the lanes.
bool lanes_sum_backward_step(const LaneModel &lm, const LaneGroup &g, int t, int mode, const LaneCell *prev,
                             LaneCell *cur, LaneFlow *flow);
// Residue j of the backward pass in every lane at once (lanes whose sequence is shorter compute
// values nobody reads): the row dprow_backward computes for residue j of each lane's sequence from
// prev, the row of residue j+1 (or the initial row), without the flow row; unless hi is null, the
// lanes' largest and smallest values of that row in hi and lo as lanes_sum_forward_row gives them.
// False, nothing written, when the processor does not run the lanes.
bool lanes_sum_backward_residue(const LaneModel &lm, const LaneGroup &g, int j, int mode,
                                const LaneCell *prev, LaneCell *cur, int32_t *hi = nullptr,
                                int32_t *lo = nullptr);

}  // namespace lanes
}  // namespace qor

#endif
