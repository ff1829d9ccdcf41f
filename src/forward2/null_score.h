// Null-model scores, their length adjustment, and the scaling of probabilistic residues.
#ifndef QOR_FORWARD2_NULL_SCORE_H
#define QOR_FORWARD2_NULL_SCORE_H

#include "forward2/dp_engine.h"
#include "models/models.h"
#include "sequence/sequence.h"

namespace qor {

// ---- Null scores ------------------------------------------------------------------------------

// (x - base_null_score) + score_adjustment; 1000000 passes through.
long double null_mod_score(Model **models, const float *coefficients, int ntracks, Sequence *seq, float x,
                           int adjust);
long double null_mod_score(DPEngine &engine, Model **models, const float *coefficients, int ntracks,
                           Sequence *seq, float x, int adjust);
// Null-model score of seq in nats.
double base_null_score(Model **models, const float *coefficients, int ntracks, Sequence *seq);
double base_null_score(DPEngine &engine, Model **models, const float *coefficients, int ntracks, Sequence *seq);
// Length adjustment of mode adjust for sequence length n and model length L.
long double score_adjustment(int adjust, int n, int L);
// Sets ps_scale and ps_shift of every track for seq under method.
void set_pseq_scale(Model **models, int ntracks, Sequence *seq, int method);
void set_pseq_scale(DPEngine &engine, Model **models, int ntracks, Sequence *seq, int method);

}  // namespace qor

#endif
