// The Viterbi traceback's path code list, its encoding as a sequence's alignment, and the walk back
// over an alignment.
#ifndef QOR_FORWARD2_TRACEBACK_H
#define QOR_FORWARD2_TRACEBACK_H

#include <cstdint>

#include "forward2/dp_engine.h"

namespace qor {

// ---- Traceback and encoding -------------------------------------------------------------------

// Appends the path codes of one trace row; updates *state and *node.
void viterbi_traceback(const DPcell *trace, int32_t *path, int *path_length, int *state, int j, int *node);
// Appends one insert code for each of the rows s..0, then the end marker.
void fast_viterbi(int32_t *path, int *path_length, int s);
// Replaces seq's alignment with the encoding of path; returns the path's cost (64-bit: a long
// sequence may cost more than the 32-bit range holds).
int64_t encode_alignment(const int32_t *path, Sequence *seq, int L, Model *count_model);
// The same with the tables and jump costs of engine e (the form above uses the thread's engine).
int64_t encode_alignment(const DPEngine &e, const int32_t *path, Sequence *seq, int L, Model *count_model);
// The calling thread's engine's walk (AlignmentWalk): with seq, starts a backward walk over its
// alignment and returns L; with null, the node of the next residue backwards (*match 1 match, 0
// insert), or -1 when the walk is over. free_forward2 releases what the walk holds.
int backstep_alignment(Sequence *seq, int L, int style, int *match);

}  // namespace qor

#endif
