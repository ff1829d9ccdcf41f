// Null-model scores: the cost of a sequence under the model's own FIM (every residue from the FIM
// insert distribution, every step paying the FIM loop), the length adjustment of adjust_score,
// and the per-track scale and shift of probabilistic-sequence scoring.
//
// Sections: probabilistic costs | null score | adjustment | scaling
#include <cmath>
#include <cstdio>

#include "alphabet/alphabet.h"
#include "forward2/forward2.h"
#include "util/util.h"

namespace qor {

static const Alphabet *track_alphabet(int t) {
  return alphabets[t] != nullptr ? alphabets[t] : alphabet;
}

// ---- Probabilistic costs ----------------------------------------------------------------------

// Cost of one probabilistic position q against the FIM insert probabilities p, under the track's
// scale and shift.
static int64_t probabilistic_cost(const float *q, const float *p, int letters, int method, double scale,
                                  double shift) {
  if (method < 0) error("Unknown combine_mod_probseq method %d\n", method);
  long double s = 0, u = 0;
  if (method == 0 || method == 1) {
    for (int b = 0; b < letters; b++) {
      s += static_cast<long double>(extended_cost(p[b])) * q[b];
      u += static_cast<long double>(extended_cost(q[b])) * p[b];
    }
    return method == 0 ? static_cast<int64_t>(s) : static_cast<int64_t>(0.5L * (s + u));
  }
  for (int b = 0; b < letters; b++) s += static_cast<long double>(q[b]) * p[b];
  return static_cast<int64_t>(1000.0L * (-logl(s) * scale + shift) + 0.5L);
}

// ---- Null score -------------------------------------------------------------------------------

double base_null_score(Model **models, const float *coefficients, int ntracks, Sequence *seq) {
  return base_null_score(dp_thread_engine(), models, coefficients, ntracks, seq);
}

// base_null_score on engine e (its probabilistic-sequence method and scaling).
double base_null_score(DPEngine &e, Model **models, const float *coefficients, int ntracks, Sequence *seq) {
  const int method = e.Prob_seq_method;
  set_pseq_scale(e, models, ntracks, seq, method);
  int n = seq->length;
  long double total = 0;
  for (int t = 0; t < ntracks; t++) {
    const Model *model = models[t];
    if (model == nullptr || model->fim_weight == nullptr)
      error("base_null_score: track %d has no FIM costs", t);
    const int32_t *w = model->fim_weight->insert;
    const Alphabet *a = track_alphabet(t);
    long double sum = 0;
    for (int j = 0; j < n; j++) {
      if (seq->tracks[t].probs == nullptr) {
        int letter = seq->tracks[t].letters[j];
        sum += a->internal_id == CODON_ID ? w[25 * letter + 24] : w[letter];
      } else {
        if (a->internal_id == CODON_ID) error("Codon alphabet not supported with probabilistic sequences");
        const float *p = model->fim_node->insert;
        sum +=
            probabilistic_cost(seq->tracks[t].probs[j], p, a->flength, method, e.ps_scale[t], e.ps_shift[t]);
      }
    }
    total += coefficients != nullptr ? sum * coefficients[t] : sum;
  }
  total += static_cast<long double>(n) * models[0]->fim_weight->ijump[2];
  return static_cast<double>(total / 1000.0L);
}

// ---- Adjustment -------------------------------------------------------------------------------

long double score_adjustment(int adjust, int n, int L) {
  if (adjust == 1) return n + L < 1 ? 0.0f : static_cast<float>(log(static_cast<double>(n + L)));
  if (adjust == 2) return n < 1 ? 0.0f : static_cast<float>(log(static_cast<double>(n)));
  return 0.0f;
}

long double null_mod_score(Model **models, const float *coefficients, int ntracks, Sequence *seq, float x,
                           int adjust) {
  return null_mod_score(dp_thread_engine(), models, coefficients, ntracks, seq, x, adjust);
}

long double null_mod_score(DPEngine &e, Model **models, const float *coefficients, int ntracks, Sequence *seq,
                           float x, int adjust) {
  if (x == 1000000.0f) return 1000000.0L;
  return (x - static_cast<long double>(base_null_score(e, models, coefficients, ntracks, seq))) +
         score_adjustment(adjust, seq->length, models[0]->length);
}

// ---- Scaling ----------------------------------------------------------------------------------

void set_pseq_scale(Model **models, int ntracks, Sequence *seq, int method) {
  set_pseq_scale(dp_thread_engine(), models, ntracks, seq, method);
}

void set_pseq_scale(DPEngine &e, Model **models, int ntracks, Sequence *seq, int method) {
  for (int t = 0; t < ntracks && t < MAX_TRACKS; t++) {
    if (seq->tracks[t].probs == nullptr || method <= 2 || models == nullptr || models[t] == nullptr) {
      e.ps_shift[t] = 0.0;
      e.ps_scale[t] = 1.0;
      continue;
    }
    if (method > 8) error("Illegal pseqmethod %d\n", method);
    const Model *model = models[t];
    const float *p = model->fim_node->insert;
    int letters = track_alphabet(t)->flength;
    int n = seq->length;
    double H = 0, S = 0;
    for (int b = 0; b < letters; b++) {
      if (p[b] <= 0) continue;  // ln 0 is undefined: such entries are skipped
      double lp = log(static_cast<double>(p[b]));
      H -= p[b] * lp;
      S += p[b] * lp * lp;
    }
    double c = 0, v = 0, g = 0, u = 0;
    for (int j = 0; j < n; j++) {
      double s = 0;
      for (int b = 0; b < letters; b++) s += p[b] * seq->tracks[t].probs[j][b];
      double x = log(s);
      c += x;
      v += x * x;
    }
    for (int l = 1; l <= model->length; l++) {
      double s = 0;
      for (int b = 0; b < letters; b++) s += p[b] * model->nodes[l]->match[b];
      double y = log(s);
      g += y;
      u += y * y;
    }
    double dn = n > 0 ? n : 1;
    c = -c / dn, v = v / dn, g = -g / dn, u = u / dn;
    double scale = 1.0, shift = 0.0, replaced = 0.0;
    bool rescaled = false;
    switch (method) {
      case 3:
        shift = H - c;
        break;
      case 4:
        scale = H / c;
        break;
      case 6:
        shift = H - g;
        break;
      case 7:
        scale = H / g;
        break;
      case 5:
      case 8: {
        double mean = method == 5 ? c : g, sq = method == 5 ? v : u;
        scale = sq - mean * mean < 2.0612e-9 ? 1.0 : sqrt((S - H * H) / (sq - mean * mean));
        if (scale > 4) {
          replaced = scale;
          rescaled = true;
          scale = 1.0;
        }
        shift = H - mean * scale;
        break;
      }
    }
    e.ps_scale[t] = scale;
    e.ps_shift[t] = shift;
    if (rescaled)
      message(stderr, "Pseqmeth %d Seq %s scale %5.2f shift %5.2f (rescaled from %5.2f)\n", method, seq->id,
              scale, shift, replaced);
    else
      message(stderr, "Pseqmeth %d Seq %s scale %5.2f shift %5.2f\n", method, seq->id, scale, shift);
  }
}

}  // namespace qor
