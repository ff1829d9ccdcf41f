// Posteriors: the combination of a residue's forward and backward rows (state, transition and path
// posteriors), the posterior-decoded alignment, and expected counts.
#ifndef QOR_FORWARD2_POSTERIOR_H
#define QOR_FORWARD2_POSTERIOR_H

#include <cstdint>

#include "forward2/dp_engine.h"

namespace qor {

// Asks the cache for `count` bytes from `bytes` (prefetches; no effect on any value): the rows of
// the posterior tables and the stored forward rows are read long after they were written.
void ask_into_cache(const void *bytes, int64_t count);

// ---- Posterior combination --------------------------------------------------------------------

// Combines the forward row F and backward row B of residue j (j = -1: the initial row) into the
// posteriors of the style; counts are added only when count tables are given.
void combine_rows(int L, int j, int letter, const DPcell *F, const DPcell *B, const int32_t *rmcol,
                  const int32_t *ricol, const FBtrans *Wj, const FBtrans *Wj1, FBmodel *counts, int style,
                  PathRecord *path, int32_t total);
// The same into the posteriors of a given engine.
void combine_rows(DPEngine &engine, int L, int j, int letter, const DPcell *F, const DPcell *B,
                  const int32_t *rmcol, const int32_t *ricol, const FBtrans *Wj, const FBtrans *Wj1,
                  FBmodel *counts, int style, PathRecord *path, int32_t total);
// The posterior-decoded alignment of styles 4 and 5 over PD (after the backward pass); *result
// receives the cost that forback2 reports. False, the alignment unchanged, when the sequence is too
// long for an alignment DP over its posteriors.
bool posterior_decoded_alignment(DPEngine &engine, Sequence *seq, int style, int32_t cost, int32_t *result);
// Its path list in alignspace (unencoded); returns the list's length, or -1 as above.
int posterior_decoded_path(DPEngine &engine, Sequence *seq, int style);
// The path posteriors (styles 6 and 100) of one residue, in two steps: whether the state the
// alignment walker gave it (node k, match or insert) is one the rows hold; then its record from
// sum = backward + forward cost of that state less its emission cost (read only when placed). A
// residue the walker cannot place (the alignment covers fewer residues than the sequence) gets
// -20.0, its node as the walker gave it and the insert flag.
bool path_state_placed(int L, int k, int match);
void path_record(int k, int match, bool placed, int64_t sum, int32_t total, PathRecord *rec);
// Expected-count accumulation: returns at once when count_model is null.
void accumulate_frequencies(Model *count_model, FBmodel *counts, int32_t total);

}  // namespace qor

#endif
