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

// The entropy H of the distribution p over its letters and the mean square S of its logarithms
// (entries of 0 skipped: ln 0 is undefined).
static void log_moments(const float *p, int letters, double *H, double *S) {
  *H = 0, *S = 0;
  for (int b = 0; b < letters; b++) {
    if (p[b] <= 0) continue;
    double lp = log(static_cast<double>(p[b]));
    *H -= p[b] * lp;
    *S += p[b] * lp * lp;
  }
}

// The sum of x = ln(p . q) and of x * x over the columns q = column(i), i = from..to.
template <class Column>
static void log_dot_sums(const float *p, int letters, int from, int to, Column column, double *sum, double *square) {
  *sum = 0, *square = 0;
  for (int i = from; i <= to; i++) {
    const float *q = column(i);
    double s = 0;
    for (int b = 0; b < letters; b++) s += p[b] * q[b];
    double x = log(s);
    *sum += x;
    *square += x * x;
  }
}

// A track's scale and shift, and the scale a rescaled one replaced.
struct PseqScale {
  double scale = 1.0, shift = 0.0, replaced = 0.0;
  bool rescaled = false;
};

// The scale and shift of method 3..8 from the null model's H and S, the sequence's mean c and mean
// square v of -ln(p . q), and the model's g and u of the same over its match columns.
static PseqScale scale_of_method(int method, double H, double S, double c, double v, double g, double u) {
  PseqScale r;
  switch (method) {
    case 3:
      r.shift = H - c;
      break;
    case 4:
      r.scale = H / c;
      break;
    case 6:
      r.shift = H - g;
      break;
    case 7:
      r.scale = H / g;
      break;
    case 5:
    case 8: {
      double mean = method == 5 ? c : g, sq = method == 5 ? v : u;
      r.scale = sq - mean * mean < 2.0612e-9 ? 1.0 : sqrt((S - H * H) / (sq - mean * mean));
      if (r.scale > 4) {
        r.replaced = r.scale;
        r.rescaled = true;
        r.scale = 1.0;
      }
      r.shift = H - mean * r.scale;
      break;
    }
  }
  return r;
}

// Track t's scale and shift for a sequence with probabilities on it (method 3..8).
static PseqScale track_pseq_scale(const Model *model, int t, const Sequence *seq, int method) {
  const float *p = model->fim_node->insert;
  int letters = track_alphabet(t)->flength;
  int n = seq->length;
  double H, S, c, v, g, u;
  log_moments(p, letters, &H, &S);
  log_dot_sums(p, letters, 0, n - 1, [&](int j) { return seq->tracks[t].probs[j]; }, &c, &v);
  log_dot_sums(p, letters, 1, model->length, [&](int l) { return model->nodes[l]->match; }, &g, &u);
  double dn = n > 0 ? n : 1;
  c = -c / dn, v = v / dn, g = -g / dn, u = u / dn;
  return scale_of_method(method, H, S, c, v, g, u);
}

void set_pseq_scale(DPEngine &e, Model **models, int ntracks, Sequence *seq, int method) {
  for (int t = 0; t < ntracks && t < MAX_TRACKS; t++) {
    if (seq->tracks[t].probs == nullptr || method <= 2 || models == nullptr || models[t] == nullptr) {
      e.ps_shift[t] = 0.0;
      e.ps_scale[t] = 1.0;
      continue;
    }
    if (method > 8) error("Illegal pseqmethod %d\n", method);
    const PseqScale r = track_pseq_scale(models[t], t, seq, method);
    e.ps_scale[t] = r.scale;
    e.ps_shift[t] = r.shift;
    if (r.rescaled)
      message(stderr, "Pseqmeth %d Seq %s scale %5.2f shift %5.2f (rescaled from %5.2f)\n", method, seq->id,
              r.scale, r.shift, r.replaced);
    else
      message(stderr, "Pseqmeth %d Seq %s scale %5.2f shift %5.2f\n", method, seq->id, r.scale, r.shift);
  }
}

}  // namespace qor
