// Posterior decoding in lanes: sixteen sequences of a group, each in one lane, swept residue by
// residue from the first while each residue's posteriors are combined from the forward and
// backward rows of the log-sum passes (lanes_sum.h) and fed straight to the alignment DP over
// them, as the one-sequence path combines them into PD (combine_rows) and aligns over PD
// (posterior_decoded_path). No posterior table is written: a node's posteriors live in registers
// from the combination to the alignment step, each formed at the residue whose alignment row reads
// it. The trace codes are kept in six bits a lane per node and residue; each lane's traceback reads
// them in the order of viterbi_traceback.
//
// Sections: records | sweep | traceback
#ifndef QOR_FORWARD2_KERNELS_LANES_DECODE_H
#define QOR_FORWARD2_KERNELS_LANES_DECODE_H

#include <cstdint>
#include <vector>

#include "forward2/kernels/lanes_sum.h"

namespace qor {
namespace lanes {

// ---- Records ----------------------------------------------------------------------------------

// The rows of a group's log-sum passes in lane form. fwd: the forward initial row, then residue j
// at (j + 1)(L + 2); back: residue j at j (L + 2), with the initial backward row in every lane
// whose sequence ends before residue j; back_initial: the initial backward row.
struct DecodeRows {
  const LaneCell *fwd = nullptr, *back = nullptr, *back_initial = nullptr;
};

// The sweep's own store: two alignment rows and the trace, which keeps the compare masks of the
// alignment step (bit s for lane s), TRACE_SLOTS masks a node. Residue j's trace starts at
// trace[j (L + 2) TRACE_SLOTS]: first four masks for each node k (at 4k), where D_k comes from D
// (strictly below both others), from I (strictly below M), where M_k comes from D, from I (both
// masks where it is entered by the jump in); then, from 4 (L + 2), two for each node k (at 2k),
// where I_k comes from D, from I. A state comes from M where neither mask says otherwise.
// trace_end[j].v[s] is the node whose jump out enters D_L of residue j in lane s, or NO_LANDING.
constexpr int TRACE_SLOTS = 6;
constexpr int32_t NO_LANDING = INT32_MIN;
struct alignas(64) LaneWord {
  int32_t v[LANES];
};
struct DecodeWork {
  std::vector<LaneCell> align;
  std::vector<uint16_t> trace;
  std::vector<LaneWord> trace_end;
};

// Tests: the posteriors of one lane as the alignment DP reads them, laid out as PD (row j of
// mposterior, iposterior and ptrans at j (L + 2); ptrans row -1 first, only its delete entries
// filled).
struct DecodeTap {
  int lane = -1;
  int32_t *mposterior = nullptr, *iposterior = nullptr;
  FBtrans *ptrans = nullptr;  // n + 1 rows
};

// The rows that residue j of the sweep reads: the forward rows of residues j-1 (P; the initial
// forward row at j = 0) and j (F), the backward rows of residues j (B) and j+1 (Q; the initial
// backward row past the group's longest sequence), each lane whose sequence ends before a backward
// row's residue holding the initial backward row there.
struct DecodeResidueRows {
  const LaneCell *P = nullptr, *F = nullptr, *B = nullptr, *Q = nullptr;
};

// ---- Sweep ------------------------------------------------------------------------------------

// Bytes of the sweep's store for sequences of at most n residues and a model of length L.
int64_t decode_work_bytes(int n, int L);
// Sizes w for sequences of at most n residues (it only grows; a caller that sizes it once for its
// longest group keeps it from growing group by group).
void size_decode_work(DecodeWork &w, int n, int L);
// The sweep of group g over rev (the reversed lane model) and the forward node information info:
// style 4 (state and transition posteriors, alignment in local mode `mode`) or 5 (state
// posteriors, global alignment from a row of zeros), the emission costs of a constrained residue
// (g.seq[s].constraints) adjusted as the passes adjust them; total[s] is lane s's forward all-paths cost.
// best[s] receives the cost of lane s's alignment, w its traces. The caller makes sure that no
// sum of a row entry, another row's entry, a table cost and a total leaves the 32-bit range.
// False, nothing written, when the processor does not run the lanes.
bool lanes_decode_sweep(const LaneModel &rev, const FBnodeinfo *info, const LaneGroup &g, int style, int mode,
                        const int32_t *total, const DecodeRows &rows, DecodeWork &w, int32_t *best,
                        const DecodeTap *tap = nullptr);

// The same sweep residue by residue, for a caller that makes or recomputes the rows as it goes:
// lanes_decode_start (the alignment's initial row from the forward initial row and the backward row
// of residue 0; sizes w for the group) once, then lanes_decode_residue for j = 0, 1, ... up to the
// group's longest sequence, in that order. lanes_decode_start is false, nothing written, when the
// processor does not run the lanes.
bool lanes_decode_start(const LaneModel &rev, const LaneGroup &g, int style, const int32_t *total,
                        const LaneCell *fwd_initial, const LaneCell *back0, DecodeWork &w,
                        const DecodeTap *tap = nullptr);
void lanes_decode_residue(const LaneModel &rev, const FBnodeinfo *info, const LaneGroup &g, int style, int mode,
                          const int32_t *total, int j, const DecodeResidueRows &rows, DecodeWork &w, int32_t *best,
                          const DecodeTap *tap = nullptr);

// ---- Traceback --------------------------------------------------------------------------------

// The path list of lane s (n residues, model length L) from the sweep's traces, as
// posterior_decoded_path writes it: path[0..length-1] then PATH_END; returns the length, or -1
// when the walk would leave the model or the list's room (cap entries), or meet a code that the
// one-sequence traceback reports (the caller leaves such a sequence to it).
int lanes_decode_traceback(const DecodeWork &w, int L, int s, int n, int32_t *path, int cap);

}  // namespace lanes
}  // namespace qor

#endif
