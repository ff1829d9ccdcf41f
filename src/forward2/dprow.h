// The row kernels' vocabulary: cells and trace codes, the argument record every one-sequence kernel
// takes, the kernels by name, the DP styles, and the DP cost range the rows are kept in. Kernels (forward2/kernels)
// see nothing of the engine but this record.
//
// Sections: cells | row kernels | DP styles | DP cost range
#ifndef QOR_FORWARD2_DPROW_H
#define QOR_FORWARD2_DPROW_H

#include <cstdint>

#include "fbmodel/fbmodel.h"
#include "sequence/sequence.h"

namespace qor {

// ---- Cells ------------------------------------------------------------------------------------

// One node of one DP row (costs), or of one trace row (predecessor codes).
struct DPcell {
  int32_t D, M, I;
};

// Trace codes of a trace row: the predecessor state (of node k-1 for D and M, of node k for I),
// 1 for a match entered by a jump in from the begin, k >= 0 in D_L for a jump out of M_k.
constexpr int32_t TRACE_D = -1;
constexpr int32_t TRACE_M = -2;
constexpr int32_t TRACE_I = -3;
constexpr int32_t TRACE_JUMP_IN = 1;
// End of a path code list.
constexpr int32_t PATH_END = -4;

// The constraint of a residue without constraints: (-1, 80000, 80000, 0).
extern PosConstraint noPosConstraint;

// ---- Row kernels ------------------------------------------------------------------------------

// The arguments of one call of a row kernel: row j of a sequence of n residues over a model of
// length L, computed from the previous row into the current row. Every kernel takes this one
// record; the driver fills the fields that stay the same for a sequence once and sets the row's
// own (j, columns, constraint, rows) before each call.
struct DProwArgs {
  const FBtrans *trans;     // transition costs into each node (ignored by dprow_zalign)
  const int32_t *mcol;      // match cost column of residue j (nodes 0..L+1)
  const int32_t *icol;      // insert cost column of residue j
  int j, n;                 // the row's residue and the number of residues
  int L;                    // model length
  const DPcell *prev;       // previous row (nodes 0..L+1)
  DPcell *cur;              // current row, written; may be prev itself (not for dprow_backward)
  FBtrans *flow;            // transition-flow row, written (dprow_backward only)
  DPcell *trace;            // trace row (alignment kernels only; may lie two cells below prev)
  int mode;                 // local mode: 0 global, 1 semi-local, 2 local
  const PosConstraint *pc;  // constraint of residue j (null: none)
  const FBnodeinfo *info;   // node labels and types
  int32_t jump_in_cost;     // cost of a local jump in from the begin
  int32_t jump_out_cost;    // cost of a local jump out towards the end
};

// Every kernel computes the row its arguments describe and returns the current row.
typedef DPcell *(*DPkernel)(const DProwArgs &args);

// Log-sum over all paths.
DPcell *dprow_forward(const DProwArgs &args);
// Log-sum over the reversed model, writing the transition-flow row.
DPcell *dprow_backward(const DProwArgs &args);
// Minimum (Viterbi) without trace.
DPcell *dprow_viterbi(const DProwArgs &args);
// Minimum with trace codes.
DPcell *dprow_align(const DProwArgs &args);
// Minimum with trace codes, emissions only (the transition table is ignored).
DPcell *dprow_zalign(const DProwArgs &args);
// Query-sequence models: minimum, no transition into match states, no insert emission.
DPcell *dprow_swviterbi(const DProwArgs &args);
// As dprow_swviterbi, with trace codes.
DPcell *dprow_swalign(const DProwArgs &args);

// Writes the initial row (and the initial flow row when flow is given) of a model of length L.
void init_dprow(int L, DPcell *row, const FBtrans *table, FBtrans *flow);

// ---- DP styles --------------------------------------------------------------------------------

// The DP style codes (the engine's DP_style; fitseq's adpstyle).
constexpr int DP_STYLE_FORWARD = 0;                // forward over all paths (no program of the toolkit)
constexpr int DP_STYLE_VITERBI = 1;                // Viterbi single path
constexpr int DP_STYLE_POSTERIOR = 2;              // posterior decoding for training programs
constexpr int DP_STYLE_DECODE = 4;                 // posterior-decoded alignment, transitions and states
constexpr int DP_STYLE_DECODE_STATES = 5;          // posterior-decoded alignment, states only
constexpr int DP_STYLE_PATH_POSTERIOR = 6;         // posterior of the sequence's given path
constexpr int DP_STYLE_OTHER_POSTERIOR = 7;        // another posterior style (no program of the toolkit)
constexpr int DP_STYLE_PATH_POSTERIOR_FIMS = 100;  // as 6, for a model with free-insertion modules

// True for the styles that align by posterior decoding (4, 5).
inline bool dp_style_decodes(int style) {
  return style == DP_STYLE_DECODE || style == DP_STYLE_DECODE_STATES;
}
// True for the styles that compute the posterior of the sequence's given path (6, 100).
inline bool dp_style_path_posterior(int style) {
  return style == DP_STYLE_PATH_POSTERIOR || style == DP_STYLE_PATH_POSTERIOR_FIMS;
}

// ---- DP cost range ----------------------------------------------------------------------------

// Row values are kept at most DP_SAFE_MAX in magnitude so that no sum formed by a kernel leaves
// the 32-bit range; a sequence whose costs would go beyond is refused (fatal, naming it).
constexpr int32_t DP_SAFE_MAX = 1400000000;

// Viterbi rows (style 1) are renormalised so that their finite values stay far below the DP
// infinity that node 0 holds as a plain number: once the smallest value of a computed row reaches
// DP_RENORM_TRIGGER, that minimum is subtracted from every cell below DP_INFINITY (cells at or
// above it are left as they are) and added to a 64-bit offset kept with the row; stored rows and
// checkpoints carry their offsets, and the returned cost adds the offset back. Minimum
// comparisons and trace codes do not change under the shift, and no row of a sequence whose
// values stay below the trigger is touched. dp_renormalise 0 turns it off (for tests) (1).
constexpr int32_t DP_RENORM_TRIGGER = 60000000;
extern int32_t dp_renormalise;

}  // namespace qor

#endif
