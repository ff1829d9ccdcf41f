// Posterior combination: the forward row and the backward row of one residue turned into the
// posterior of the residue's state on an existing path (styles 6 and 100), into the state
// posteriors of PD (styles 4 and 5) and the transition posteriors of PD (style 4); the
// posterior-decoded alignment over PD; the entry point of expected-count accumulation.
//
// Rows: F is indexed by forward node k, the backward row B and the flow rows W_j, W_{j+1} by
// reverse node r = L+1-k. A posterior cost is clamp(x - total): -1000 ln P limited to 0..20000.
//
// Sections: clamping | path posteriors | state posteriors | transition posteriors | combination |
//           posterior-decoded alignment | counts
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "forward2/forward2.h"
#include "forward2/kernels/trace_walk.h"
#include "forward2/posterior_fast.h"
#include "util/util.h"

namespace qor {

// ---- Clamping ---------------------------------------------------------------------------------

// Written without branches: the clamps of drawn-out rows mispredict.
static inline int32_t clamp_posterior(int64_t v) {
  const int64_t low = v < 0 ? 0 : v;
  return static_cast<int32_t>(low < PD_MAX_COST ? low : PD_MAX_COST);
}

void ask_into_cache(const void *bytes, int64_t count) {
  const char *c = static_cast<const char *>(bytes);
  for (int64_t x = 0; x < count; x += 64) __builtin_prefetch(c + x);
}

// ---- Path posteriors (styles 6 and 100) -------------------------------------------------------

bool path_state_placed(int L, int k, int match) {
  return match ? (k >= 1 && k <= L + 1) : (k >= 0 && k <= L);
}

void path_record(int k, int match, bool placed, int64_t sum, int32_t total, PathRecord *rec) {
  if (!placed) {
    rec->log_posterior = -20.0f;
    rec->position = k;
    rec->match = 0;
    return;
  }
  const int64_t x = sum - total;
  rec->log_posterior =
      x > PD_MAX_COST ? -20.0f : static_cast<float>(-0.001 * static_cast<double>(x > 0 ? x : 0));
  rec->position = k;
  rec->match = match;
}

// path_posterior: the posterior of the state that the sequence's alignment gives residue j, read
//   from the alignment walker (which steps one residue backwards per call). The emission of
//   residue j is in both F and B and is taken out once.
static void path_posterior(AlignmentWalk &walk, int L, const DPcell *F, const DPcell *B, const int32_t *rmcol,
                           const int32_t *ricol, PathRecord *rec, int32_t total) {
  int match = 0;
  int k = walk.step(&match);
  const bool placed = path_state_placed(L, k, match);
  int64_t sum = 0;
  if (placed && match)
    sum = int64_t(B[L + 1 - k].M) + F[k].M - rmcol[L + 1 - k];
  else if (placed)
    sum = int64_t(B[L - k].I) + F[k].I - ricol[L - k];
  path_record(k, match, placed, sum, total, rec);
}

// ---- State posteriors (styles 4 and 5) --------------------------------------------------------

// state_posteriors: mposterior[j][k] and iposterior[j][k] of every node. M_0 does not exist and
//   the insert state of the end node is on no path: both get 20000. With `vectors` the vector form
//   takes the whole blocks of eight nodes first (posterior_fast.cpp), unless a sum of a block
//   leaves the 32-bit range: then the whole row is done here, in 64 bits.
static void state_posteriors(PDmodel *pd, int L, int j, const DPcell *F, const DPcell *B,
                             const int32_t *rmcol, const int32_t *ricol, int32_t total, bool vectors) {
  if (pd == nullptr || j < 0 || j >= pd->seqlength) return;
  int32_t *mp = pd->mposterior[j];
  int32_t *ip = pd->iposterior[j];
  int mfrom = 1, ifrom = 1;
  if (vectors && !state_posteriors_avx2(L, F, B, rmcol, ricol, total, mp, ip, &mfrom, &ifrom))
    mfrom = ifrom = 1;
  mp[0] = PD_MAX_COST;
  ip[0] = clamp_posterior(int64_t(B[L].I) + F[0].I - ricol[L] - total);
  for (int k = mfrom; k <= L + 1; k++) {
    const int r = L + 1 - k;
    mp[k] = clamp_posterior(int64_t(B[r].M) + F[k].M - rmcol[r] - total);
  }
  for (int k = ifrom; k <= L; k++) {
    const int r = L - k;
    ip[k] = clamp_posterior(int64_t(B[r].I) + F[k].I - ricol[r] - total);
  }
  ip[L + 1] = PD_MAX_COST;
}

// ---- Transition posteriors (style 4) ----------------------------------------------------------

// The three terms out of one state of node k: into D_{k+1}, into M_{k+1}, into I_k.
struct OutTerms {
  int64_t to_d, to_m, to_i;
};

constexpr int64_t NO_TERM = static_cast<int64_t>(PD_MAX_COST) * 1000000;  // clamps to 20000

// transition_posteriors: the posterior of every transition at residue j (j = -1: the initial
//   row, where only the delete states exist), filed in the trans layout under the row at which
//   the target state is entered: the transitions into delete states stay in row j, those into
//   match and insert states (which emit residue j+1) move to row j+1. With `vectors` the vector
//   form takes the whole blocks of eight nodes from node 1 first (posterior_fast.cpp), filing them
//   as this function does, unless a sum of a block leaves the 32-bit range: then the whole row is
//   done here, in 64 bits.
static void transition_posteriors(PDmodel *pd, int L, int j, const DPcell *F, const FBtrans *Wj,
                                  const FBtrans *Wj1, int32_t total, bool vectors) {
  if (pd == nullptr || pd->ptrans == nullptr || j < -1 || j >= pd->seqlength) return;
  if (Wj1 == nullptr || (j >= 0 && Wj == nullptr)) return;
  FBtrans *P = pd->ptrans[j];
  FBtrans *next = j + 1 <= pd->seqlength ? pd->ptrans[j + 1] : nullptr;
  const bool initial = j < 0;
  int from = 1;  // the first node after those of the vector form
  if (vectors && !initial && next != nullptr &&
      !transition_posteriors_avx2(L, F, Wj, Wj1, P, next, pd->ptrans[j - 1], total, &from))
    from = 1;
  // The out-going terms of node k: out of D_k F[k].D + W_{j+1}[r] entries 1, 2, 3; out of M_k
  // F[k].M + W_j[r] entries 4, 5, 6; out of I_k (nodes k <= L) F[k].I + W_j[r-1] entries 7, 8, 9.
  auto terms = [&](int k, OutTerms *d, OutTerms *m, OutTerms *i) {
    const int r = L + 1 - k;
    *d = OutTerms{int64_t(F[k].D) + Wj1[r].d2d, int64_t(F[k].D) + Wj1[r].m2d, int64_t(F[k].D) + Wj1[r].i2d};
    *m = *i = OutTerms{NO_TERM, NO_TERM, NO_TERM};
    if (initial) return;
    *m = OutTerms{int64_t(F[k].M) + Wj[r].d2m, int64_t(F[k].M) + Wj[r].m2m, int64_t(F[k].M) + Wj[r].i2m};
    if (k <= L)
      *i = OutTerms{int64_t(F[k].I) + Wj[r - 1].d2i, int64_t(F[k].I) + Wj[r - 1].m2i, int64_t(F[k].I) + Wj[r - 1].i2i};
  };
  // Out-going terms of node k - 1 (prev_*) and node k (cur_*) while walking k upwards.
  OutTerms prev_d{NO_TERM, NO_TERM, NO_TERM}, prev_m = prev_d, prev_i = prev_d;
  auto post = [total](int64_t term) { return clamp_posterior(term - total); };
  for (int k = 0; k <= L + 1; k++) {
    if (k == 1 && from > 1) {  // past the vector form's nodes
      terms(from - 1, &prev_d, &prev_m, &prev_i);
      k = from;
    }
    OutTerms cur_d, cur_m, cur_i;
    terms(k, &cur_d, &cur_m, &cur_i);
    FBtrans &p = P[k];
    if (k == 0) {
      p = FBtrans{PD_MAX_COST, PD_MAX_COST,      PD_MAX_COST, PD_MAX_COST,     PD_MAX_COST,
                  PD_MAX_COST, post(cur_d.to_i), PD_MAX_COST, post(cur_i.to_i)};
    } else {
      p.d2d = post(prev_d.to_d);  // into D_k from D_{k-1}
      p.m2d = post(prev_m.to_d);  // into D_k from M_{k-1}
      p.i2d = post(prev_i.to_d);  // into D_k from I_{k-1}
      p.d2m = post(prev_d.to_m);  // into M_k from D_{k-1}
      p.m2m = post(prev_m.to_m);  // into M_k from M_{k-1}
      p.i2m = post(prev_i.to_m);  // into M_k from I_{k-1}
      p.d2i = post(cur_d.to_i);   // into I_k from D_k
      p.m2i = post(cur_m.to_i);   // into I_k from M_k
      p.i2i = post(cur_i.to_i);   // into I_k from I_k
    }
    prev_d = cur_d;
    prev_m = cur_m;
    prev_i = cur_i;
  }
  // Transitions into the emitting states of residue j+1 belong to row j+1.
  if (next == nullptr) return;
  for (int k = 0; k <= L; k = k == 0 ? from : k + 1) {
    FBtrans &p = P[k], &q = next[k];
    q.d2m = p.d2m, q.m2m = p.m2m, q.i2m = p.i2m;
    q.d2i = p.d2i, q.m2i = p.m2i, q.i2i = p.i2i;
    p.d2m = p.m2m = p.i2m = p.d2i = p.m2i = p.i2i = PD_MAX_COST;
  }
}

// ---- Combination ------------------------------------------------------------------------------

// combine_rows: the posteriors of residue j (j = -1: the forward initial row, after the backward
//   pass) for the style into the engine's PD: the path record (styles 6 and 100), the state
//   posteriors (styles 4 and 5, j >= 0) and the transition posteriors (style 4, j >= -1); the
//   vector forms take their blocks when the AVX2 kernels are the implementation chosen
//   (dprow_select_path). Expected counts only when count tables are given (never in this system).
void combine_rows(DPEngine &e, int L, int j, int letter, const DPcell *F, const DPcell *B,
                  const int32_t *rmcol, const int32_t *ricol, const FBtrans *Wj, const FBtrans *Wj1,
                  FBmodel *counts, int style, PathRecord *path, int32_t total) {
  (void)letter;
  (void)counts;  // expected-count accumulation serves training programs outside this system
  const bool vectors = posterior_vectors_available();
  if (j >= 0 && dp_style_path_posterior(style) && path != nullptr)
    path_posterior(e.walk, L, F, B, rmcol, ricol, path, total);
  if (j >= 0 && dp_style_decodes(style)) state_posteriors(e.PD, L, j, F, B, rmcol, ricol, total, vectors);
  if (style == DP_STYLE_DECODE) transition_posteriors(e.PD, L, j, F, Wj, Wj1, total, vectors);
}

void combine_rows(int L, int j, int letter, const DPcell *F, const DPcell *B, const int32_t *rmcol,
                  const int32_t *ricol, const FBtrans *Wj, const FBtrans *Wj1, FBmodel *counts, int style,
                  PathRecord *path, int32_t total) {
  combine_rows(dp_thread_engine(), L, j, letter, F, B, rmcol, ricol, Wj, Wj1, counts, style, path, total);
}

// ---- Posterior-decoded alignment --------------------------------------------------------------

// Row r of posspace (rows of rowlen cells).
static inline DPcell *pos_row(const DPEngine &e, int r) {
  return e.posspace + static_cast<int64_t>(r) * e.rowlen;
}

static const char *id_of(const Sequence *seq) {
  return seq->id != nullptr ? seq->id : "";
}

// Row values of the alignment DP over posteriors: every posterior cost lies in 0..20000, so the
// largest value of a row exceeds the largest of the previous row (or the infinity of node 0) by at
// most 60000 (a transition and an emission from the previous row, then one transition within the
// row); values fall only through negative jump costs. The bounds are carried from row to row and
// the row is measured exactly only when they come near the 32-bit limits.
struct PosGuard {
  int64_t hi, lo, fall;
};

static void pos_measure(PosGuard *g, const DPcell *row, int L) {
  int64_t hi = row[0].D, lo = row[0].D;
  for (int k = 0; k <= L + 1; k++) {
    const int64_t v[3] = {row[k].D, row[k].M, row[k].I};
    for (int64_t x : v) {
      hi = x > hi ? x : hi;
      lo = x < lo ? x : lo;
    }
  }
  g->hi = hi;
  g->lo = lo;
}

// Before the row after `prev`: false when that row could leave the 32-bit range.
static bool pos_guard_row(PosGuard *g, const DPcell *prev, int L) {
  const int64_t rise = 3 * static_cast<int64_t>(PD_MAX_COST);
  auto unsafe = [&]() {
    return (g->hi > DP_INFINITY ? g->hi : DP_INFINITY) + rise > INT32_MAX || g->lo - g->fall < INT32_MIN;
  };
  if (unsafe()) {
    pos_measure(g, prev, L);
    if (unsafe()) return false;
  }
  g->hi = (g->hi > DP_INFINITY ? g->hi : DP_INFINITY) + rise;
  g->lo -= g->fall;
  return true;
}

// The posteriors of residue j, which the alignment DP reads after those of residue j - 1: asked
// into the cache one row ahead (the table has not been touched since the backward pass).
static void ask_for_posterior_row(const PDmodel *pd, int style, int j, int L) {
  const int64_t cells = L + 2;
  if (style == DP_STYLE_DECODE) ask_into_cache(pd->ptrans[j], cells * static_cast<int64_t>(sizeof(FBtrans)));
  ask_into_cache(pd->mposterior[j], cells * static_cast<int64_t>(sizeof(int32_t)));
  ask_into_cache(pd->iposterior[j], cells * static_cast<int64_t>(sizeof(int32_t)));
}

// posterior_decoded_path: the alignment DP of styles 4 and 5 over the posteriors of PD and its
//   traceback into the path list alignspace; returns the length of the list. Style 4 aligns in
//   SW_mode over the state and transition posteriors, its initial row deleting at the posterior
//   costs of the begin-to-delete transitions; style 5 aligns globally over the state posteriors
//   alone, from an initial row of zeros. The DP row of residue j lies in posspace row j+3 and its
//   trace in row j+1 (over the DP row of residue j-2, no longer read).
//   Returns -1, alignspace unchanged, when the alignment's DP costs would leave the 32-bit range or
//   reach the DP infinity (the trace no longer describes an alignment then).
//   Fatal: no posterior storage for the sequence.

int posterior_decoded_path(DPEngine &e, Sequence *seq, int style) {
  const int n = seq->length;
  const int L = e.FB->length;
  if (e.PD == nullptr || e.posspace == nullptr || n > e.PD->seqlength ||
      (style == DP_STYLE_DECODE && e.PD->ptrans == nullptr) ||
      static_cast<int64_t>(n + 4) * e.rowbytes > e.pdmemalloc)
    error("Posterior decoding of %s (length %d) without posterior storage for it", id_of(seq), n);
  const int mode = style == DP_STYLE_DECODE ? e.SW_mode : 0;

  DPcell *initial = pos_row(e, 2);
  init_dprow(L, initial, style == DP_STYLE_DECODE ? e.PD->ptrans[-1] : nullptr, nullptr);
  PosGuard guard{0, 0, 0};
  if (style == DP_STYLE_DECODE) {
    if (e.jump_in_cost < 0) guard.fall -= e.jump_in_cost;
    if (e.jump_out_cost < 0) guard.fall -= e.jump_out_cost;
  }
  pos_measure(&guard, initial, L);
  DProwArgs row{};
  row.n = n, row.L = L, row.mode = mode, row.pc = &noPosConstraint, row.info = e.FB->nodeinfo;
  row.jump_in_cost = e.jump_in_cost, row.jump_out_cost = e.jump_out_cost;
  for (int j = 0; j < n; j++) {
    DPcell *prev = pos_row(e, j + 2), *cur = pos_row(e, j + 3), *trace = pos_row(e, j + 1);
    if (!pos_guard_row(&guard, prev, L)) return -1;
    if (j + 1 < n) ask_for_posterior_row(e.PD, style, j + 1, L);
    row.trans = style == DP_STYLE_DECODE ? e.PD->ptrans[j] : nullptr;  // style 5: emissions only
    row.mcol = e.PD->mposterior[j], row.icol = e.PD->iposterior[j];
    row.j = j, row.prev = prev, row.cur = cur, row.trace = trace;
    if (style == DP_STYLE_DECODE)
      dprow_align(row);
    else
      dprow_zalign(row);
  }
  const int32_t best = pos_row(e, n + 2)[L + 1].D;
  if (best >= DP_INFINITY) return -1;

  // Traceback from the end state over all n trace rows, then the deletions down to node 1.
  grow_path_list(e, n, L);
  int state = TRACE_D, node = L + 1, plen = 0;
  for (int j = n - 1; j >= 0; j--) {
    if (node < 0 || plen + L + 4 > e.dpalen)
      error("Internal traceback error: posterior path of %s at residue %d", id_of(seq), j);
    viterbi_traceback(pos_row(e, j + 1), e.alignspace, &plen, &state, j, &node);
  }
  return trace_close(e.alignspace, plen, trace_close_node(n, L, node));
}

// posterior_decoded_alignment: posterior_decoded_path encoded into seq's alignment. *result
//   receives the model cost of the encoded path, or `cost` (the all-paths cost) when Traceback is 3.
//   Returns false, seq's alignment unchanged, when there is no posterior-decoded path (above).

bool posterior_decoded_alignment(DPEngine &e, Sequence *seq, int style, int32_t cost, int32_t *result) {
  if (posterior_decoded_path(e, seq, style) < 0) return false;
  int32_t path_cost = static_cast<int32_t>(encode_alignment(e, e.alignspace, seq, e.FB->length, nullptr));
  *result = e.Traceback == 3 ? cost : path_cost;
  return true;
}

// ---- Counts -----------------------------------------------------------------------------------

// accumulate_frequencies: expected-count accumulation into a count model; returns at once when
//   there is none (always in this system).
void accumulate_frequencies(Model *count_model, FBmodel *counts, int32_t total) {
  (void)counts;
  (void)total;
  if (count_model == nullptr) return;
}

}  // namespace qor
