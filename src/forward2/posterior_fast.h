// Vector forms of the posterior combination (posterior_fast.cpp), used by combine_rows when the
// AVX2 kernels are the active implementation. Each fills the nodes of whole blocks of eight and
// reports where the scalar form has to go on; a false return means a sum left the 32-bit range and
// the whole row must be done by the scalar form.
#ifndef QOR_FORWARD2_POSTERIOR_FAST_H
#define QOR_FORWARD2_POSTERIOR_FAST_H

#include <cstdint>

#include "fbmodel/fbmodel.h"
#include "forward2/forward2.h"

namespace qor {

// True when the vector forms may run (AVX2 present and chosen).
bool posterior_vectors_available();

// mp[k] for k = 1..*mnext-1 and ip[k] for k = 1..*inext-1 of the state posteriors of one residue.
bool state_posteriors_avx2(int L, const DPcell *F, const DPcell *B, const int32_t *rmcol,
                           const int32_t *ricol, int32_t total, int32_t *mp, int32_t *ip, int *mnext,
                           int *inext);

// The transition posteriors of nodes k = 1..*knext-1 of residue j >= 0: entries 1..3 into P[k],
// entries 4..9 into next[k] (those of P[k] set to 20000). `ahead`, the row the next call writes
// (residue j-1's), is only asked into the cache.
bool transition_posteriors_avx2(int L, const DPcell *F, const FBtrans *Wj, const FBtrans *Wj1, FBtrans *P,
                                FBtrans *next, const FBtrans *ahead, int32_t total, int *knext);

}  // namespace qor

#endif
