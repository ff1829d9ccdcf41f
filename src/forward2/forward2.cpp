// The DP driver: engine state, set-up for a run (models, style, local mode, jump costs, working
// memory within maxmem), kernel choice and emission columns per residue, and the sequence pass
// with stored rows, checkpoints and recomputation by segments.
//
// Sections: engine state | cost range guard | set-up and release | kernels and columns | the pass |
//           the phases of a pass
#include "forward2/forward2.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "alphabet/alphabet.h"
#include "forward2/kernels/dprow_variants.h"
#include "forward2/kernels/jump_rows.h"
#include "forward2/kernels/trace_walk.h"
#include "forward2/range_guard.h"
#include "init/init.h"
#include "util/util.h"

namespace qor {

// ---- Engine state -----------------------------------------------------------------------------

// The engine of the calling thread, which the entry points without a DPEngine argument act on.
static thread_local DPEngine engine;

static inline DPEngine &thread_engine() {
  return engine;
}

DPEngine &dp_thread_engine() {
  return engine;
}

int32_t dp_renormalise = 1;

static int sw_warning_given = 0;  // the "Illegal SW option" lines are written once per run

// Slot s of the row store (two spare cells precede slot 0).
static inline DPcell *slot_row(const DPEngine &e, int s) {
  return e.dpspace + 2 + static_cast<int64_t>(s) * e.rowlen;
}

// Viterbi renormalisation of a computed row: when its smallest value has reached
// DP_RENORM_TRIGGER, the minimum is taken from every cell below DP_INFINITY and added to *offset.
// Cells at or above the infinity keep their value, so node 0's impossible states stay exactly
// DP_INFINITY.
static inline void renormalise_row(DPcell *row, int L, int64_t *offset) {
  // The minimum is at most any one cell: node 0's insert and the end cell settle most rows.
  if (row[0].I < DP_RENORM_TRIGGER || row[L + 1].D < DP_RENORM_TRIGGER) return;
  int32_t *v = &row[0].D;
  int cells = 3 * (L + 2);
  int32_t lo = INT32_MAX;
  for (int x = 0; x < cells; x++) lo = v[x] < lo ? v[x] : lo;
  if (lo < DP_RENORM_TRIGGER) return;
  for (int x = 0; x < cells; x++) v[x] = v[x] < DP_INFINITY ? v[x] - lo : v[x];
  *offset += lo;
}

static void log_event(const DPEngine &e, int kind, int first, int last, int slot) {
  DPscheduleLog *log = e.schedule_log;
  if (log == nullptr || log->count >= DP_SCHEDULE_CAPACITY) return;
  log->events[log->count++] = DPscheduleEvent{kind, first, last, slot};
}

// ---- Cost range guard -------------------------------------------------------------------------

// The largest finite cost magnitudes of every track's tables, for the range guard.
static void scan_tables(DPEngine &e) {
  CostRange all;
  e.table_pos = e.table_neg = 0;
  for (int t = 0; t < e.numtracks; t++) {
    if (e.FBtrack[t] == nullptr) continue;
    CostRange r = fbmodel_cost_range(e.FBtrack[t], false);
    e.table_pos += r.pos;  // emissions of the tracks add up
    e.table_neg += r.neg;
    all.inf |= r.inf;
  }
  e.table_inf = all.inf;
}

// ---- Set-up and release -----------------------------------------------------------------------

// Makes track t's alphabet current (track 0's when the track has none of its own).
// (Written only when it changes: the threads of a parallel run read it while one releases its engine.)
static void use_track_alphabet(int t) {
  if (t >= 0 && t < MAX_TRACKS && alphabets[t] != nullptr && alphabet != alphabets[t])
    alphabet = alphabets[t];
}

static void *grow_block(void *block, int64_t bytes) {
  if (bytes > 2000000000)
    error("A dynamic programming matrix of %lld bytes is too large", static_cast<long long>(bytes));
  free(block);
  return mem_alloc(static_cast<int>(bytes));
}

// decodable_length: the longest sequence, at most maxlen, that styles 4, 5 and 7 posterior-decode
//   within maxposdecodemem: a sequence of n residues needs n+4 rows of the posterior alignment
//   (posspace, rowbytes each) and its posteriors in PD, two rows of L+2 costs per residue and, with
//   transition posteriors (no_trans 0), n+2 rows of L+2 FBtrans. 0 when not even an empty
//   sequence fits.
static int64_t decodable_length(const DPEngine &e, int L, int no_trans, int maxlen) {
  const int64_t cells = L + 2;
  int64_t per_residue = e.rowbytes + 2 * cells * static_cast<int64_t>(sizeof(int32_t));
  int64_t fixed = 4 * static_cast<int64_t>(e.rowbytes);
  if (no_trans == 0) {
    per_residue += cells * static_cast<int64_t>(sizeof(FBtrans));
    fixed += 2 * cells * static_cast<int64_t>(sizeof(FBtrans));
  }
  int64_t t = (static_cast<int64_t>(maxposdecodemem) - fixed) / per_residue;
  if (t > maxlen) t = maxlen;
  return t < 0 ? 0 : t;
}

void init_forward2(Model *model, float coefficient, int maxlen, int sw_option, double jump_in_prob,
                   double jump_out_prob, int style, int pseq_method, int traceback, const char *pdoc_file) {
  init_forward2(thread_engine(), model, coefficient, maxlen, sw_option, jump_in_prob, jump_out_prob, style,
                pseq_method, traceback, pdoc_file);
}

// init_forward2's steps.

// The model as track 0, every other track released.
static void set_first_track(DPEngine &e, Model *model, float coefficient) {
  use_track_alphabet(0);
  e.FB = model2fbmodel(model, e.FB, coefficient);
  e.MD = model;
  e.trackcoeff[0] = coefficient;
  for (int t = 1; t < MAX_TRACKS; t++) {
    if (e.FBtrack[t] != nullptr) {
      use_track_alphabet(t);
      clear_FBmodel(e.FBtrack[t]);
      free(e.FBtrack[t]);
      e.FBtrack[t] = nullptr;
    }
    e.Modtrack[t] = nullptr;
  }
  use_track_alphabet(0);
  e.FBtrack[0] = e.FB;
  e.Modtrack[0] = e.MD;
  e.numtracks = 1;
}

// The local mode from the local option (an illegal one warned of once per run and taken as 0).
static int local_mode(int sw_option) {
  if (sw_option > 3 || sw_option < 0) {
    if (sw_warning_given == 0) {
      message(stderr, "Illegal SW option (%d).  Current options are\n", sw_option);
      message(stderr, "Global (%d), semi-local (%d), local (%d), and domain (%d)\n", 0, 1, 2, 3);
      message(stderr, "A value of %d will be used\n", 0);
      sw_warning_given = 1;
    }
    sw_option = 0;
  }
  return sw_option == 3 ? 0 : sw_option;
}

// The row store: within maxmem, at least the minimum that checkpoints need (traceback), or four
// rows; warns when it must exceed maxmem.
static void size_row_store(DPEngine &e, int maxlen, int traceback) {
  int64_t size;
  if (traceback != 0) {
    int64_t minimum = (static_cast<int64_t>(sqrt(2.0 * maxlen)) + 4) * e.rowbytes;
    size = std::max(static_cast<int64_t>(maxmem), minimum) + 24;
  } else {
    size = 4 * static_cast<int64_t>(e.rowbytes) + 24;
  }
  if (size > 2000000000)
    error("A dynamic programming matrix of %lld KB is too large", static_cast<long long>(size / 1024));
  if (size > e.dpmemalloc) {
    e.dpspace = static_cast<DPcell *>(grow_block(e.dpspace, size));
    e.dpmemalloc = static_cast<int32_t>(size);
    if (size > static_cast<int64_t>(maxmem) + 24 && maxmem > 0) {
      message(stderr, "Warning:  A dynamic programming matrix of %d KB\n", static_cast<int>(size / 1024));
      message(stderr, "is being allocated even though maxmem is only %d (%d KB)\n", maxmem, maxmem / 1024);
    }
  }
  e.rowtot = static_cast<int32_t>((size - 24) / e.rowbytes);
}

// The scratch emission columns of a model of length L.
static void size_scratch_columns(DPEngine &e, int L) {
  if (e.imtaballoc < L + 2) {
    free(e.mtabmem);
    free(e.itabmem);
    free(e.post_mcol);
    free(e.post_icol);
    e.mtabmem = static_cast<int32_t *>(mem_alloc((L + 2) * static_cast<int>(sizeof(int32_t))));
    e.itabmem = static_cast<int32_t *>(mem_alloc((L + 2) * static_cast<int>(sizeof(int32_t))));
    e.post_mcol = static_cast<int32_t *>(mem_alloc((L + 2) * static_cast<int>(sizeof(int32_t))));
    e.post_icol = static_cast<int32_t *>(mem_alloc((L + 2) * static_cast<int>(sizeof(int32_t))));
    e.imtaballoc = L + 2;
  }
}

// The posterior store and the posterior tables (styles 7, 4, 5).
static void size_posterior_store(DPEngine &e, int L, int maxlen) {
  const int no_trans = e.DP_style != DP_STYLE_DECODE;
  const int64_t t = decodable_length(e, L, no_trans, maxlen);
  // The store is made afresh as well when there is none yet (maxlen 0), when its rows are
  // narrower than the rows of this model, or when this style decodes shorter sequences.
  if (e.posdecodeseqlen < maxlen || e.posspace == nullptr || t < e.posdecodeseqlen ||
      static_cast<int64_t>(e.rowbytes) * (e.posdecodeseqlen + 4) > e.pdmemalloc) {
    free(e.posspace);
    e.posspace = nullptr;
    e.posdecodeseqlen = static_cast<int32_t>(t);
    e.pdmemalloc = static_cast<int32_t>(e.rowbytes * (t + 4));
    e.posspace = static_cast<DPcell *>(mem_alloc(e.pdmemalloc));
    if (t != maxlen) {
      message(stderr, "Warning:  Sequences > %d bases will be Viterbi-aligned\n", static_cast<int>(t));
      message(stderr, "Increase maxposdecodemem (%d) to enable longer sequences\n", maxposdecodemem);
    }
  }
  // The posteriors are needed only for the sequences that are posterior-decoded.
  if (e.PD == nullptr) e.PD = alloc_PDmodel();
  zero_PDmodel(e.PD, L, e.posdecodeseqlen < maxlen ? e.posdecodeseqlen : maxlen, no_trans);
}

// The backward rows, the flow rows and the path list.
static void size_backward_rows(DPEngine &e, int L, int maxlen) {
  if (e.dprowbytes < e.rowbytes) {
    free(e.betaspace);
    free(e.boldspace);
    e.betaspace = static_cast<DPcell *>(mem_alloc(e.rowbytes));
    e.boldspace = static_cast<DPcell *>(mem_alloc(e.rowbytes));
    e.dprowbytes = e.rowbytes;
  }
  if (e.dpbetalength < L + 2) {
    free(e.betatransspace);
    free(e.boldtransspace);
    e.betatransspace = static_cast<FBtrans *>(mem_alloc((L + 2) * static_cast<int>(sizeof(FBtrans))));
    e.boldtransspace = static_cast<FBtrans *>(mem_alloc((L + 2) * static_cast<int>(sizeof(FBtrans))));
    e.dpbetalength = L + 2;
  }
  grow_path_list(e, maxlen, L);
}

void init_forward2(DPEngine &e, Model *model, float coefficient, int maxlen, int sw_option,
                   double jump_in_prob, double jump_out_prob, int style, int pseq_method, int traceback,
                   const char *pdoc_file) {
  if (model == nullptr && e.FB == nullptr) error("init_forward2 called with null model!");
  if (maxlen < 0) maxlen = 0;
  if (model != nullptr && model->is_seqmodel == 1) {
    e.SWgap = std::abs(model->gap_cost);
    e.SWcont = std::abs(model->continue_cost);
    style = DP_STYLE_VITERBI;
    sw_option = 0;
    jump_in_prob = jump_out_prob = 1.0;
  }
  if (dp_style_decodes(style) || style == DP_STYLE_POSTERIOR || dp_style_path_posterior(style) ||
      style == DP_STYLE_OTHER_POSTERIOR)
    if (traceback == 0) traceback = 1;
  int longest = e.FB != nullptr && e.setup.maxlen > maxlen ? e.setup.maxlen : maxlen;
  e.setup = DPSetupArguments{longest,   sw_option,    style,         pseq_method,
                             traceback, jump_in_prob, jump_out_prob, pdoc_file};
  e.DP_style = style;
  e.Prob_seq_method = pseq_method;

  if (model != nullptr) set_first_track(e, model, coefficient);
  e.SW_mode = local_mode(sw_option);

  if (e.FB->is_seqmodel) {
    e.scalefactor = 1.0f;
    e.DP_style = DP_STYLE_VITERBI;
  } else {
    e.scalefactor = 1000.0f;
  }
  e.Traceback = traceback;
  e.pdoc_output_file = pdoc_file;
  e.jump_in_cost = extended_cost(jump_in_prob);
  e.jump_out_cost = extended_cost(jump_out_prob);

  int L = e.FB->length;
  if (L < 1) error("forward2 is receiving a model of length %d??\n", L);
  e.dpmodlen = L;
  e.rowlen = (traceback != 0 && (e.DP_style == DP_STYLE_VITERBI || dp_style_decodes(e.DP_style))) ? L + 4 : L + 2;
  int64_t rb = static_cast<int64_t>(e.rowlen) * static_cast<int64_t>(sizeof(DPcell));
  if (rb > 100000000) error("forward2: a model of length %d needs rows too large to store", L);
  e.rowbytes = static_cast<int32_t>(rb);

  size_row_store(e, maxlen, traceback);
  size_scratch_columns(e, L);
  if (e.DP_style == DP_STYLE_OTHER_POSTERIOR || dp_style_decodes(e.DP_style)) size_posterior_store(e, L, maxlen);
  if (traceback != 0) size_backward_rows(e, L, maxlen);
  if (e.dprowtot < e.rowtot) {
    free(e.rowindex);
    free(e.rowoffset);
    e.rowindex = static_cast<int32_t *>(mem_alloc(e.rowtot * static_cast<int>(sizeof(int32_t))));
    e.rowoffset = static_cast<int64_t *>(mem_alloc(e.rowtot * static_cast<int>(sizeof(int64_t))));
    e.dprowtot = e.rowtot;
  }
  for (int s = 0; s < e.rowtot; s++) e.rowindex[s] = -1, e.rowoffset[s] = 0;

  if (log05 == 0 && !e.FB->is_seqmodel) build_sumlog();
  scan_tables(e);
}

void init_forward2_tracks(Model **models, const float *coefficients, int ntracks, int maxlen, int sw_option,
                          double jump_in_prob, double jump_out_prob, int style, int pseq_method,
                          int traceback, const char *pdoc_file) {
  static const float one = 1.0f;
  if (coefficients == nullptr || ntracks == 0) {
    coefficients = &one;
    ntracks = 1;
  }
  if (models == nullptr) {
    init_forward2(nullptr, coefficients[0], maxlen, sw_option, jump_in_prob, jump_out_prob, style,
                  pseq_method, traceback, pdoc_file);
    return;
  }
  init_forward2(models[0], coefficients[0], maxlen, sw_option, jump_in_prob, jump_out_prob, style,
                pseq_method, traceback, pdoc_file);
  for (int t = 1; t < ntracks; t++) add_track_forward2(models[t], t, coefficients[t]);
}

void add_track_forward2(Model *model, int track, float coefficient) {
  add_track_forward2(thread_engine(), model, track, coefficient);
}

void add_track_forward2(DPEngine &e, Model *model, int track, float coefficient) {
  if (model == nullptr && e.FB == nullptr) error("add_track_forward2 %d called with null model!", track);
  if (track != e.numtracks)
    error("Add_track_forward2():  nonsequential tracks %d expect %d\n", track, e.numtracks);
  if (track >= MAX_TRACKS) error("Add_track_forward2():  track %d beyond the %d tracks", track, MAX_TRACKS);
  if (model == nullptr) error("add_track_forward2 %d called with null model!", track);
  if (model->length != e.FB->length)
    error("Track %d model length %d mismatch (track 0 is %d)\n", track, model->length, e.FB->length);
  use_track_alphabet(track);
  e.FBtrack[track] = model2fbmodel(model, e.FBtrack[track], coefficient);
  e.Modtrack[track] = model;
  e.trackcoeff[track] = coefficient;
  use_track_alphabet(0);
  e.numtracks++;
  scan_tables(e);
}

// release_engine: releases everything an engine holds (the DP tables of its models, each cleared
//   under its track's alphabet; the posteriors, the expected counts, all rows and columns) and sets
//   its sizes, style, traceback flag and local mode back to those of a fresh engine, and forgets
//   the longest sequence of its set-ups. The jump costs, the scale factor and the other settings a
//   set-up overwrites stay.
static void release_engine(DPEngine *e) {
  for (int t = 0; t < MAX_TRACKS; t++) {
    if (e->FBtrack[t] != nullptr && e->FBtrack[t] != e->FB) {
      use_track_alphabet(t);
      clear_FBmodel(e->FBtrack[t]);
      free(e->FBtrack[t]);
    }
    e->FBtrack[t] = nullptr;
    e->Modtrack[t] = nullptr;
  }
  use_track_alphabet(0);
  if (e->FB != nullptr) {
    clear_FBmodel(e->FB);
    free(e->FB);
    e->FB = nullptr;
  }
  e->MD = nullptr;
  if (e->PD != nullptr) {
    clear_PDmodel(e->PD);
    free(e->PD);
    e->PD = nullptr;
  }
  if (e->fbfreq != nullptr) {
    clear_FBmodel(e->fbfreq);
    free(e->fbfreq);
    e->fbfreq = nullptr;
  }
  void *blocks[] = {e->dpspace,        e->rowindex,       e->rowoffset,  e->betaspace, e->boldspace,
                    e->betatransspace, e->boldtransspace, e->alignspace, e->mtabmem,   e->itabmem,
                    e->post_mcol,      e->post_icol,      e->posspace};
  for (void *b : blocks) free(b);
  e->dpspace = e->betaspace = e->boldspace = e->posspace = nullptr;
  e->rowindex = e->alignspace = e->mtabmem = e->itabmem = e->post_mcol = e->post_icol = nullptr;
  e->rowoffset = nullptr;
  e->betatransspace = e->boldtransspace = nullptr;
  e->numtracks = 0;
  e->rowlen = e->rowbytes = e->rowtot = e->dpmodlen = e->dprowbytes = e->dpbetalength = e->dprowtot =
      e->dpalen = -1;
  e->dpmemalloc = e->pdmemalloc = e->imtaballoc = e->posdecodeseqlen = 0;
  e->DP_style = DP_STYLE_FORWARD;
  e->Traceback = e->SW_mode = 0;
  e->forward_inplace = e->forward_save = e->backward_trace = nullptr;
  e->table_pos = e->table_neg = 0;
  e->table_inf = 0;
  e->setup.maxlen = 0;
  e->walk.end();
}

void free_forward2() {
  release_engine(&thread_engine());
}

DPEngine *create_dp_engine() {
  return new (mem_alloc(sizeof(DPEngine))) DPEngine();
}

void free_dp_engine(DPEngine *e) {
  if (e == nullptr) return;
  release_engine(e);
  e->~DPEngine();
  free(e);
}

// ---- Engines of other threads -----------------------------------------------------------------

DPEngineShare forward2_share(const DPEngine &e) {
  DPEngineShare share{};
  for (int t = 0; t < MAX_TRACKS; t++) {
    share.fbtrack[t] = e.FBtrack[t];
    share.modtrack[t] = e.Modtrack[t];
    share.trackcoeff[t] = e.trackcoeff[t];
  }
  share.numtracks = e.numtracks;
  share.swgap = e.SWgap;
  share.swcont = e.SWcont;
  share.posdecodeseqlen = e.posdecodeseqlen;
  const DPSetupArguments &a = e.setup;
  share.maxlen = a.maxlen, share.sw_option = a.sw_option, share.style = a.style;
  share.pseq_method = a.pseq_method, share.traceback = a.traceback;
  share.jump_in_prob = a.jump_in_prob, share.jump_out_prob = a.jump_out_prob, share.pdoc_file = a.pdoc_file;
  return share;
}

void init_forward2_shared(DPEngine &e, const DPEngineShare &share) {
  if (share.fbtrack[0] == nullptr) error("init_forward2 must be called before forward2");
  for (int t = 0; t < MAX_TRACKS; t++) {
    e.FBtrack[t] = share.fbtrack[t];
    e.Modtrack[t] = share.modtrack[t];
    e.trackcoeff[t] = share.trackcoeff[t];
  }
  e.FB = e.FBtrack[0];
  e.MD = e.Modtrack[0];
  e.numtracks = share.numtracks;
  e.SWgap = share.swgap;
  e.SWcont = share.swcont;
  init_forward2(e, nullptr, static_cast<float>(e.trackcoeff[0]), share.maxlen, share.sw_option,
                share.jump_in_prob, share.jump_out_prob, share.style, share.pseq_method, share.traceback,
                share.pdoc_file);
  // Which sequences fall back to the Viterbi alignment must not depend on the thread.
  if (e.posdecodeseqlen != share.posdecodeseqlen)
    error("Internal error: an engine of another thread decodes up to %d residues, not %d", e.posdecodeseqlen,
          share.posdecodeseqlen);
}

void free_forward2_shared(DPEngine &e) {
  for (int t = 0; t < MAX_TRACKS; t++) e.FBtrack[t] = nullptr, e.Modtrack[t] = nullptr;
  e.FB = nullptr;
  e.MD = nullptr;
  release_engine(&e);
}

// ---- Kernels and columns ----------------------------------------------------------------------

int set_procedures_and_style(Sequence *seq, int style, int pseq_method) {
  return set_procedures_and_style(thread_engine(), seq, style, pseq_method);
}

int set_procedures_and_style(DPEngine &e, Sequence *seq, int style, int pseq_method) {
  set_pseq_scale(e, e.Modtrack, e.numtracks, seq, pseq_method);
  // (The posterior tables hold the longest sequence of the set-up; a longer one is treated alike.)
  if (dp_style_decodes(style) &&
      (seq->length > e.posdecodeseqlen || e.PD == nullptr || seq->length > e.PD->seqlength)) {
    message(stderr, "Warning:  %s (len=%d) will be Viterbi aligned.\n", seq->id ? seq->id : "", seq->length);
    style = DP_STYLE_VITERBI;
  }
  if (style != DP_STYLE_VITERBI) {
    e.forward_inplace = e.forward_save = dprow_forward;
    e.backward_trace = dprow_backward;
  } else if (e.FB->is_seqmodel) {
    e.forward_inplace = dprow_swviterbi;
    e.forward_save = dprow_swalign;
    e.backward_trace = nullptr;
    e.jump_in_cost = e.jump_out_cost = 0;
  } else {
    e.forward_inplace = dprow_viterbi;
    e.forward_save = dprow_align;
    e.backward_trace = nullptr;
  }
  return style;
}

int dp_letter_index(const Sequence *seq, int track, int j, int reverse) {
  const Alphabet *a = (track < MAX_TRACKS && alphabets[track] != nullptr) ? alphabets[track] : alphabet;
  const unsigned char *s = seq->tracks[track].letters;
  if (a != nullptr && a->internal_id == CODON_ID) {
    int step = reverse ? -1 : 1;
    int j1 = j + step, j2 = j + 2 * step;
    int b = (j1 >= 0 && j1 < seq->length) ? s[j1] : 4;
    int c = (j2 >= 0 && j2 < seq->length) ? s[j2] : 4;
    return 25 * s[j] + 5 * b + c;
  }
  return s[j];
}

// The letter index checked against the tables of fb: a letter without a table would be read
// beyond the tables.
static inline int checked_letter(const Sequence *seq, int t, int j, int reverse, const FBmodel *fb) {
  int c = dp_letter_index(seq, t, j, reverse);
  if (c < 0 || c >= fb->num_letters)
    error("Sequence %s: letter index %d at position %d of track %d is outside the alphabet",
          seq->id ? seq->id : "", c, j, t);
  return c;
}

// Match or insert share of a probability vector q at one node (model probabilities r), under the
// track's scale and shift.
static int64_t prob_share(const float *r, const float *q, int letters, int method, double scale,
                          double shift) {
  switch (method) {
    case 0: {
      long double s = 0;
      for (int l = 0; l < letters; l++) s += static_cast<long double>(extended_cost(r[l])) * q[l];
      return static_cast<int64_t>(s);
    }
    case 1: {
      long double s = 0, u = 0;
      for (int l = 0; l < letters; l++) {
        s += static_cast<long double>(extended_cost(r[l])) * q[l];
        u += static_cast<long double>(extended_cost(q[l])) * r[l];
      }
      return static_cast<int64_t>((s + u) / 2);
    }
    default: {
      if (method < 0) error("Unknown combine_mod_probseq method %d\n", method);
      long double s = 0;
      for (int l = 0; l < letters; l++) s += static_cast<long double>(q[l]) * r[l];
      long double lg = s > 0 ? logl(s) : -1e30L;
      long double v = 1000.0L * (shift - scale * lg) + 0.5L;
      if (v > DP_INFINITY) v = DP_INFINITY;
      return static_cast<int64_t>(v);
    }
  }
}

void set_prob_mi_tabs(int32_t **mcol, int32_t **icol, Sequence *seq, int j, int reverse) {
  set_prob_mi_tabs(thread_engine(), mcol, icol, seq, j, reverse);
}

// a + b held within the DP cost range [-DP_INFINITY, DP_INFINITY].
static inline int32_t clamped_sum(int64_t a, int64_t b) {
  return static_cast<int32_t>(std::max<int64_t>(std::min<int64_t>(a + b, DP_INFINITY), -DP_INFINITY));
}

// Track t of a sequence of letters: the columns of its letter at residue j copied (track 0) or
// added into the engine's scratch columns.
static void add_letter_track(DPEngine &e, Sequence *seq, int t, int j, int reverse) {
  const int L = e.FB->length;
  FBmodel *fb = e.FBtrack[t];
  int c = checked_letter(seq, t, j, reverse, fb);
  const int32_t *m = reverse ? fb->rmtables[c] : fb->mtables[c];
  const int32_t *i = reverse ? fb->ritables[c] : fb->itables[c];
  if (t == 0) {
    for (int k = 0; k <= L + 1; k++) e.mtabmem[k] = m[k], e.itabmem[k] = i[k];
    return;
  }
  for (int k = 0; k <= L + 1; k++) {
    e.mtabmem[k] = clamped_sum(e.mtabmem[k], m[k]);
    e.itabmem[k] = clamped_sum(e.itabmem[k], i[k]);
  }
}

// Track t with letter probabilities: each node's share of residue j's probabilities added into the
// engine's scratch columns (reversed: the nodes of the reversed model).
static void add_prob_track(DPEngine &e, Sequence *seq, int t, int j, int reverse) {
  const int L = e.FB->length;
  const Alphabet *a = alphabets[t] != nullptr ? alphabets[t] : alphabet;
  if (a->internal_id == CODON_ID) error("Codon alphabet not supported with probabilistic sequences");
  const Model *model = e.Modtrack[t];
  if (model == nullptr) error("Sequence %s has probabilities on track %d without a model", seq->id, t);
  const float *q = seq->tracks[t].probs[j];
  const int letters = a->length, method = e.Prob_seq_method;
  const double scale = e.ps_scale[t], shift = e.ps_shift[t];
  for (int k = 0; k <= L + 1; k++) {
    int mk = k, ik = k;
    if (reverse) {
      mk = (k == 0 || k == L + 1) ? k : L + 1 - k;
      ik = k == L + 1 ? k : L - k;
    }
    int64_t ms = static_cast<int64_t>(
        prob_share(model->nodes[mk]->match, q, letters, method, scale, shift) * e.trackcoeff[t]);
    int64_t is = static_cast<int64_t>(
        prob_share(model->nodes[ik]->insert, q, letters, method, scale, shift) * e.trackcoeff[t]);
    e.mtabmem[k] = clamped_sum(e.mtabmem[k], ms);
    e.itabmem[k] = clamped_sum(e.itabmem[k], is);
  }
}

void set_prob_mi_tabs(DPEngine &e, int32_t **mcol, int32_t **icol, Sequence *seq, int j, int reverse) {
  if (e.numtracks <= 1 && seq->tracks[0].probs == nullptr) {
    int c = checked_letter(seq, 0, j, reverse, e.FB);
    *mcol = reverse ? e.FB->rmtables[c] : e.FB->mtables[c];
    *icol = reverse ? e.FB->ritables[c] : e.FB->itables[c];
    return;
  }
  int L = e.FB->length;
  for (int k = 0; k <= L + 1; k++) e.mtabmem[k] = e.itabmem[k] = 0;
  int tracks = e.numtracks > 0 ? e.numtracks : 1;
  for (int t = 0; t < tracks; t++) {
    if (seq->tracks[t].probs == nullptr)
      add_letter_track(e, seq, t, j, reverse);
    else
      add_prob_track(e, seq, t, j, reverse);
  }
  *mcol = e.mtabmem;
  *icol = e.itabmem;
}

void init_dprow(int L, DPcell *row, const FBtrans *table, FBtrans *flow) {
  row[0] = DPcell{0, DP_INFINITY, DP_INFINITY};
  int64_t d = 0;
  for (int k = 1; k <= L + 1; k++) {
    if (table != nullptr) d += table[k].d2d;
    if (d > DP_SAFE_MAX || d < -DP_SAFE_MAX)
      error("A model of length %d has delete-path costs beyond the 32-bit DP cost range", L);
    row[k] = DPcell{static_cast<int32_t>(d), DP_INFINITY, DP_INFINITY};
  }
  if (flow != nullptr) {
    for (int k = 0; k <= L + 1; k++) {
      flow[k] = FBtrans{DP_INFINITY, DP_INFINITY, DP_INFINITY, DP_INFINITY, DP_INFINITY,
                        DP_INFINITY, DP_INFINITY, DP_INFINITY, DP_INFINITY};
      if (k > 0) flow[k].d2d = row[k].D;
    }
  }
}

// ---- The pass ---------------------------------------------------------------------------------
//
// A pass over one sequence: phase 1 stores the first rows, phase 2 keeps checkpoints of the rest,
// phase 3 walks back from the last row segment by segment (recomputing the rows after each
// checkpoint) with the Viterbi traceback or the backward pass and posterior combination, and the
// finish encodes the path or decodes the posteriors. Every phase acts on the engine of its pass.

// The state of one sequence's pass.
struct SequencePass {
  DPEngine *e;  // the engine the pass runs on
  Sequence *seq;
  Model *count_model;
  int style, mode, n, L;
  bool viterbi;           // Viterbi traceback (else backward pass and posteriors)
  bool renorm;            // Viterbi rows are renormalised (the log-sum rows never)
  DProwArgs fwd;          // the forward kernels' arguments (the pass's own fields set once)
  DProwArgs back;         // the backward kernel's arguments
  RangeGuard guard;       // forward rows
  RangeGuard bguard;      // backward rows
  int64_t cost;           // the DP cost: end cell of the last row plus its row offset
  int32_t end_value;      // the end cell of the last row as the rows hold it
  int32_t total;          // posterior styles: the all-paths cost (never renormalised)
  int S1;                 // rows stored by phase 1 (slots 1..S1)
  int g;                  // phase 2: next free slot; phase 3: the slot of the row at hand
  int state, node, plen;  // Viterbi traceback: state, node and length of the path list
  bool finished;          // the traceback ended early (the rest inserts at node 0)
};

static inline const PosConstraint *constraint_of(const Sequence *seq, int j) {
  return seq->constraints != nullptr ? &seq->constraints[j] : &noPosConstraint;
}

// Forward row j from prev into cur by kernel (trace row two cells below prev, used by the
// alignment kernels).
static inline void forward_row(SequencePass *p, DPkernel kernel, int j, DPcell *prev, DPcell *cur,
                               DPcell *trace, RangeGuard *guard) {
  DProwArgs &a = p->fwd;
  int32_t *mcol, *icol;
  set_prob_mi_tabs(*p->e, &mcol, &icol, p->seq, j, 0);
  guard_row(guard, prev, a.L, j);
  a.mcol = mcol, a.icol = icol, a.j = j, a.pc = constraint_of(p->seq, j);
  a.prev = prev, a.cur = cur, a.trace = trace;
  kernel(a);
}

// Advances the guard over two rows at once when neither can leave the range (the previous row
// measured first if the bounds alone do not show it); false, the guard unchanged but for that
// measurement, when the rows must be checked one by one.
static bool guard_two_rows(RangeGuard *g, const DPcell *prev, int L) {
  auto fits = [g]() { return g->hi + 2 * g->grow_hi <= INT32_MAX && g->lo - 2 * g->grow_lo >= INT32_MIN; };
  if (!fits()) {
    guard_measure(g, prev, L);
    if (!fits()) return false;
  }
  g->hi += 2 * g->grow_hi;
  g->lo -= 2 * g->grow_lo;
  return true;
}

// Forward rows j and j+1 (prev -> cur -> next) in one call of the paired log-sum kernel, when it
// applies: the log-sum forward kernel in its vector form, one track of letters (the emission
// columns are the prepared tables themselves), both residues unconstrained, the same jumps in
// both rows and a guard that allows two rows. False, with nothing computed, otherwise.
static bool forward_pair(SequencePass *p, int j, DPcell *prev, DPcell *cur, DPcell *next) {
  DPEngine &e = *p->e;
  const int n = p->n, mode = p->mode;
  if (e.forward_save != dprow_forward || dprow_active_path() < DPROW_AVX2) return false;
  if (e.numtracks > 1 || p->seq->tracks[0].probs != nullptr || j + 1 >= n) return false;
  const PosConstraint *pa = constraint_of(p->seq, j), *pb = constraint_of(p->seq, j + 1);
  if (pa->label != -1 || pb->label != -1) return false;
  if (!same_row_jumps(mode, j, j + 1, n)) return false;
  int32_t *ma, *ia, *mb, *ib;
  set_prob_mi_tabs(e, &ma, &ia, p->seq, j, 0);
  set_prob_mi_tabs(e, &mb, &ib, p->seq, j + 1, 0);
  if (!guard_two_rows(&p->guard, prev, p->L)) return false;
  DProwArgs row = p->fwd, after = p->fwd;
  row.mcol = ma, row.icol = ia, row.j = j, row.prev = prev, row.cur = cur, row.pc = pa, row.trace = nullptr;
  after.mcol = mb, after.icol = ib, after.j = j + 1, after.prev = cur, after.cur = next, after.pc = pb;
  after.trace = nullptr;
  return dprow_forward_pair(row, after);
}

// The emission columns of residue j for the posterior combination: the reversed columns the
// backward kernel was given, adjusted as the kernels adjust them when the residue is constrained
// (match: min(INF, d (+) (m + z)) with d by the label of the node; insert: i + z; node 0: the
// insert only), so that the combination takes out the emission the rows contain.
static void posterior_columns(DPEngine &e, const PosConstraint *pc, int L, const int32_t *rmcol,
                              const int32_t *ricol, const int32_t **mout, const int32_t **iout) {
  if (pc->label == -1) {
    *mout = rmcol;
    *iout = ricol;
    return;
  }
  const FBnodeinfo *info = e.FB->rnodeinfo;
  int32_t *pm = e.post_mcol, *pi = e.post_icol;
  pm[0] = rmcol[0];
  pi[0] = ricol[0] + pc->unconstrained_cost;
  for (int r = 1; r <= L + 1; r++) {
    int32_t d = info[r].label == pc->label ? pc->satisfied_cost : pc->unsatisfied_cost;
    int32_t m = sumlog(d, rmcol[r] + pc->unconstrained_cost);
    pm[r] = m < DP_INFINITY ? m : DP_INFINITY;
    pi[r] = ricol[r] + pc->unconstrained_cost;
  }
  *mout = pm;
  *iout = pi;
}

// Makes sure the path list can hold the path of a sequence of length n.
void grow_path_list(DPEngine &e, int n, int L) {
  if (e.dpalen < n + 2 * L + 4) {
    free(e.alignspace);
    e.dpalen = n + 2 * L + 4;
    e.alignspace = static_cast<int32_t *>(mem_alloc(e.dpalen * static_cast<int>(sizeof(int32_t))));
  }
}

// ---- The phases of a pass ---------------------------------------------------------------------

// Starts the pass on engine e: the kernel arguments of the pass, the path walker of the
// path-posterior styles, the guard, and the initial row in slot 0 (its end cell is the cost of an
// empty sequence).
static void pass_start(SequencePass *p, DPEngine &e, Sequence *seq, Model *count_model, int style) {
  p->e = &e;
  p->seq = seq;
  p->count_model = count_model;
  p->style = style;
  p->mode = style == DP_STYLE_DECODE ? 0 : e.SW_mode;
  p->n = seq->length;
  p->L = e.FB->length;
  p->viterbi = style == DP_STYLE_VITERBI;
  p->renorm = p->viterbi && dp_renormalise != 0;
  p->fwd = DProwArgs{};
  p->fwd.trans = e.FB->trans, p->fwd.info = e.FB->nodeinfo;
  p->fwd.n = p->n, p->fwd.L = p->L, p->fwd.mode = p->mode;
  p->fwd.jump_in_cost = e.jump_in_cost, p->fwd.jump_out_cost = e.jump_out_cost;
  p->back = p->fwd;
  p->back.trans = e.FB->rtrans, p->back.info = e.FB->rnodeinfo;
  if (dp_style_path_posterior(style)) {
    if (seq->alignment == nullptr) error("Forward2 with POSPATH called with null alignment\n");
    free(seq->path);
    seq->path = static_cast<PathRecord *>(mem_alloc((p->n + 4) * static_cast<int>(sizeof(PathRecord))));
    e.walk.start(seq, p->L, style);
  }
  guard_start(e, &p->guard, seq, p->L, p->viterbi ? 0 : 1);
  DPcell *initial = slot_row(e, 0);
  init_dprow(p->L, initial, e.FB->trans, nullptr);
  e.rowindex[0] = -1;
  e.rowoffset[0] = 0;
  p->cost = initial[p->L + 1].D;
  p->end_value = initial[p->L + 1].D;
  guard_measure(&p->guard, initial, p->L);
  p->state = TRACE_D, p->node = p->L + 1, p->plen = 0;
  p->finished = false;
}

// Without traceback storage: the cost alone, the rows alternating between two slots.
static void cost_only(SequencePass *p) {
  const DPEngine &e = *p->e;
  int64_t offset = 0;
  for (int j = 0; j < p->n; j++) {
    DPcell *prev = slot_row(e, j % 2), *cur = slot_row(e, (j + 1) % 2);
    forward_row(p, e.forward_inplace, j, prev, cur, nullptr, &p->guard);
    if (p->renorm) renormalise_row(cur, p->L, &offset);
    if (j == p->n - 1) p->cost = cur[p->L + 1].D + offset;
  }
}

// Notes row j, just computed into slot `at`: its row offset follows the previous slot's (and the
// renormalisation), and the last row gives the cost.
static void row_done(SequencePass *p, int j, int at) {
  DPEngine &e = *p->e;
  e.rowoffset[at] = e.rowoffset[at - 1];
  if (p->renorm) renormalise_row(slot_row(e, at), p->L, &e.rowoffset[at]);
  if (j == p->n - 1) {
    p->end_value = slot_row(e, at)[p->L + 1].D;
    p->cost = p->end_value + e.rowoffset[at];
  }
}

// Phase 1: rows 0..S1-1 in slots 1..S1 (in Viterbi style each trace row two cells below the
// previous row's slot); two plain log-sum rows at a time where the paired kernel applies.
static void stored_rows(SequencePass *p) {
  DPEngine &e = *p->e;
  const int n = p->n;
  p->S1 = (n + 1 <= e.rowtot) ? n : e.rowtot - (static_cast<int>(sqrt(2.0 * n - 4)) + 2);
  if (p->S1 < 1 && n > 0) error("Internal error:  dpr %d.  Increase maxmem.", p->S1);
  if (e.schedule_log != nullptr) {
    e.schedule_log->count = 0;
    e.schedule_log->s1 = p->S1;
    if (p->S1 > 0) log_event(e, DP_EVENT_STORED, 0, p->S1 - 1, 1);
  }
  for (int j = 0; j < p->S1; j++) {
    if (!p->viterbi && j + 1 < p->S1 &&
        forward_pair(p, j, slot_row(e, j), slot_row(e, j + 1), slot_row(e, j + 2))) {
      e.rowindex[j + 1] = j;
      e.rowindex[j + 2] = j + 1;
      e.rowoffset[j + 1] = e.rowoffset[j];
      row_done(p, j + 1, j + 2);
      j++;
      continue;
    }
    e.rowindex[j + 1] = j;
    if (p->viterbi) e.rowindex[j] = -j;
    forward_row(p, e.forward_save, j, slot_row(e, j), slot_row(e, j + 1), slot_row(e, j) - 2, &p->guard);
    row_done(p, j, j + 1);
  }
}

// Phase 2: the rows after S1 as checkpoints, their spacing falling by one slot each, so that each
// segment between checkpoints can be recomputed into the slots free when it is reached.
static void checkpoints(SequencePass *p) {
  DPEngine &e = *p->e;
  const int n = p->n, L = p->L;
  int i = p->S1, g = p->S1 + 1;
  while (n - i > e.rowtot - g) {
    int f = e.rowtot - g;
    int target = i + f;
    bool last = false;
    if (n - target < f - 1) {
      target = n - f + 1;
      last = true;
    }
    if (g >= e.rowtot) error("Internal error:  dpr %d.  Increase maxmem.", g);
    guard_measure(&p->guard, slot_row(e, g - 1), L);
    int prev = g - 1, out = g;
    for (int r = i; r < target; r++) {
      out = ((target - 1 - r) % 2 == 0) ? g : g + 1;
      forward_row(p, e.forward_inplace, r, slot_row(e, prev), slot_row(e, out), nullptr, &p->guard);
      e.rowoffset[out] = e.rowoffset[prev];
      if (p->renorm) renormalise_row(slot_row(e, out), L, &e.rowoffset[out]);
      prev = out;
    }
    if (out != g) {
      message(stderr, "Warning:  forward3 rowcopy\n");
      memcpy(slot_row(e, g), slot_row(e, out), static_cast<size_t>(e.rowbytes));
      e.rowoffset[g] = e.rowoffset[out];
    }
    e.rowindex[g] = target - 1;
    log_event(e, DP_EVENT_CHECKPOINT, target - 1, target - 1, g);
    i = target;
    g++;
    if (last) break;
  }
  p->g = g;
}

// Phase 3, one segment: rows m..s recomputed from the checkpoint before m into the slots after it
// (p->g is left at the slot of row s). The last row, when among them, gives the cost again.
static void recompute_segment(SequencePass *p, int m, int s) {
  DPEngine &e = *p->e;
  log_event(e, DP_EVENT_SEGMENT, m, s, p->g);
  guard_measure(&p->guard, slot_row(e, p->g - 1), p->L);
  for (int r = m; r <= s; r++) {
    int at = p->g + (r - m);
    if (at >= e.rowtot) error("Internal error:  dpr %d.  Increase maxmem.", at);
    e.rowindex[at] = r;
    if (p->viterbi) e.rowindex[at - 1] = -r;
    forward_row(p, e.forward_save, r, slot_row(e, at - 1), slot_row(e, at), slot_row(e, at - 1) - 2,
                &p->guard);
    row_done(p, r, at);
    if (r == p->n - 1) p->total = static_cast<int32_t>(p->cost);
  }
  p->g += s - m;
}

// Phase 3, the Viterbi traceback through the trace rows of residues s down to m.
static void viterbi_segment(SequencePass *p, int m, int s) {
  DPEngine &e = *p->e;
  for (int j = s; j >= m; j--) {
    p->g--;
    if (e.rowindex[p->g] != -j)
      error("Internal traceback error [d%d r%d s%d]:  try raising maxmem.", p->g, e.rowindex[p->g], j);
    if (p->plen + p->L + 4 > e.dpalen)
      error("Internal traceback error: path of %s longer than %d codes", p->seq->id, e.dpalen);
    viterbi_traceback(slot_row(e, p->g) - 2, e.alignspace, &p->plen, &p->state, j, &p->node);
  }
}

// Phase 3, the backward rows of residues s down to m, each combined with the stored forward row
// of its residue into the posteriors of the style.
static void posterior_segment(SequencePass *p, int m, int s) {
  DPEngine &e = *p->e;
  const int L = p->L;
  DProwArgs &a = p->back;
  FBmodel *counts = p->count_model != nullptr ? e.fbfreq : nullptr;
  for (int j = s; j >= m; j--) {
    if (e.rowindex[p->g] != j)
      error("Internal traceback error [d%d r%d s%d]:  try raising maxmem.", p->g, e.rowindex[p->g], j);
    int32_t *rmcol, *ricol;
    set_prob_mi_tabs(e, &rmcol, &ricol, p->seq, j, 1);
    guard_row(&p->bguard, e.boldspace, L, j);
    a.mcol = rmcol, a.icol = ricol, a.j = j, a.pc = constraint_of(p->seq, j);
    a.prev = e.boldspace, a.cur = e.betaspace, a.flow = e.betatransspace;
    e.backward_trace(a);
    PathRecord *rec = dp_style_path_posterior(p->style) ? &p->seq->path[j] : nullptr;
    const int32_t *pmcol, *picol;
    posterior_columns(e, a.pc, L, rmcol, ricol, &pmcol, &picol);
    combine_rows(e, L, j, dp_letter_index(p->seq, 0, j, 0), slot_row(e, p->g), e.betaspace, pmcol, picol,
                 e.betatransspace, e.boldtransspace, counts, p->style, rec, p->total);
    std::swap(e.betaspace, e.boldspace);
    std::swap(e.betatransspace, e.boldtransspace);
    p->g--;
  }
}

// Phase 3 over the segment of residues m..s, its rows recomputed from their checkpoint unless
// phase 1 stored them: the Viterbi traceback, or the backward rows with the posteriors. False
// when a posterior-decoding style finds the sequence beyond its cost range (see sequence_pass).
static bool walk_segment(SequencePass *p, int m, int s, bool stored) {
  DPEngine &e = *p->e;
  if (!stored) recompute_segment(p, m, s);
  if (p->viterbi) {
    // Node 0's delete and match states hold the DP infinity as a plain number in every row;
    // once the end cell of the last row reaches it (the rows renormalised or not), restarting
    // from them competes with the real paths and the trace rows no longer describe an
    // alignment. Below it every result is exact.
    if (!e.FB->is_seqmodel && p->end_value >= DP_INFINITY)
      error(
          "Sequence %s (length %d) is too long for this model: its alignment cost %lld reaches the DP "
          "infinity %d",
          p->seq->id ? p->seq->id : "", p->n, static_cast<long long>(p->cost), DP_INFINITY);
    viterbi_segment(p, m, s);
    return true;
  }
  // The last row's log-sum is capped at the DP infinity: within a posterior cost of it, the
  // rows no longer tell the posteriors of this sequence.
  if (dp_style_decodes(p->style) && s == p->n - 1 && p->total > DP_INFINITY - PD_MAX_COST) return false;
  posterior_segment(p, m, s);
  return true;
}

// Phase 3: from the last row back to row 0, segment by segment. False when a posterior-decoding
// style finds the sequence beyond its cost range (see sequence_pass).
static bool walk_back(SequencePass *p) {
  DPEngine &e = *p->e;
  const int n = p->n, L = p->L;
  if (p->viterbi) {
    grow_path_list(e, n, L);
  } else {
    init_dprow(L, e.boldspace, e.FB->rtrans, e.boldtransspace);
    if (p->count_model != nullptr && e.fbfreq != nullptr) zero_FBmodel(e.fbfreq, L, e.FB->num_letters);
  }
  p->bguard = p->guard;
  if (!p->viterbi) guard_measure(&p->bguard, e.boldspace, L);
  p->total = static_cast<int32_t>(p->cost);
  for (int s = n - 1; s >= 0;) {
    const bool stored = s < p->S1;  // rows 0..s all stored by phase 1
    const int m = stored ? 0 : e.rowindex[p->g - 1] + 1;
    if (stored) {
      p->g = p->S1;
      log_event(e, DP_EVENT_FOUND, 0, s, 1);
    }
    // Once the walk is in the insert state of node 0, every remaining residue is an insert there.
    if (p->viterbi && p->state == TRACE_I && p->node == 0) {
      fast_viterbi(e.alignspace, &p->plen, s);
      p->finished = true;
      return true;
    }
    if (!walk_segment(p, m, s, stored)) return false;
    s = m - 1;
  }
  return true;
}

// The finish: the Viterbi path completed, encoded and costed (checked against the DP cost); or
// the final combination for the initial row, the expected counts and, for styles 4 and 5, the
// posterior-decoded alignment. False when that alignment is beyond the cost range.
static bool finish(SequencePass *p) {
  DPEngine &e = *p->e;
  const int n = p->n, L = p->L;
  if (p->viterbi) {
    if (n == 0) p->plen = 0;
    if (!p->finished)
      p->plen = trace_close(e.alignspace, p->plen, trace_close_node(n, L, p->node));
    else
      e.alignspace[p->plen] = PATH_END;
    // The encoded path's cost, in 64 bits like the DP cost with its row offset.
    int64_t path_cost = encode_alignment(e, e.alignspace, p->seq, L, p->count_model);
    if (p->seq->constraints == nullptr && path_cost != p->cost)
      message(stderr, "Warning: Viterbi consistency failed dp %lld ea %lld %s\n",
              static_cast<long long>(p->cost), static_cast<long long>(path_cost),
              p->seq->id ? p->seq->id : "");
    p->cost = path_cost;
    return true;
  }
  FBmodel *counts = p->count_model != nullptr ? e.fbfreq : nullptr;
  DPcell *initial = slot_row(e, 0);
  init_dprow(L, initial, e.FB->trans, nullptr);
  combine_rows(e, L, -1, -1, initial, e.boldspace, nullptr, nullptr, e.boldtransspace, e.boldtransspace,
               counts, p->style, nullptr, p->total);
  if (p->count_model != nullptr) accumulate_frequencies(p->count_model, e.fbfreq, p->total);
  if (dp_style_decodes(p->style)) {
    int32_t decoded = 0;
    if (!posterior_decoded_alignment(e, p->seq, p->style, static_cast<int32_t>(p->cost), &decoded))
      return false;
    p->cost = decoded;
  }
  return true;
}

// sequence_pass: the pass of forback2 on engine e in the given style, its kernels chosen; returns
//   the cost divided by scalefactor. For styles 4 and 5, a sequence whose posteriors cannot be
//   told apart (the all-paths cost reaches the DP infinity, where the log-sum rows are capped) or
//   whose posterior-decoded alignment leaves the DP cost range sets *undecodable and returns 0
//   with its alignment unchanged; the caller aligns it by the Viterbi path instead.
static double sequence_pass(DPEngine &e, Sequence *seq, Model *count_model, int style, bool *undecodable) {
  SequencePass p;
  pass_start(&p, e, seq, count_model, style);
  *undecodable = false;
  if (e.Traceback == 0) {
    cost_only(&p);
  } else {
    stored_rows(&p);
    checkpoints(&p);
    if (!walk_back(&p) || !finish(&p)) {
      *undecodable = true;
      return 0.0;
    }
  }
  return static_cast<double>(p.cost) / static_cast<double>(e.scalefactor);
}

double forback2(Sequence *seq, Model *count_model, int track) {
  return forback2(thread_engine(), seq, count_model, track);
}

double forback2(DPEngine &e, Sequence *seq, Model *count_model, int track) {
  (void)track;
  if (e.FB == nullptr) error("init_forward2 must be called before forward2");
  if (count_model != nullptr && e.DP_style != DP_STYLE_VITERBI && e.fbfreq == nullptr)
    e.fbfreq = alloc_FBmodel();
  int style = set_procedures_and_style(e, seq, e.DP_style, e.Prob_seq_method);
  bool undecodable = false;
  double cost = sequence_pass(e, seq, count_model, style, &undecodable);
  if (undecodable) {  // a posterior style that cannot decode this sequence: its Viterbi alignment
    message(stderr, "Warning:  %s (len=%d) will be Viterbi aligned.\n", seq->id ? seq->id : "", seq->length);
    style = set_procedures_and_style(e, seq, DP_STYLE_VITERBI, e.Prob_seq_method);
    cost = sequence_pass(e, seq, count_model, style, &undecodable);
  }
  return cost;
}

}  // namespace qor
