// The DP engine: row kernels (log-sum and minimum), the memory-bounded driver with checkpoints,
// Viterbi traceback and alignment encoding, the posterior combination entry points, null-model
// scores and probabilistic-sequence scaling.
//
// Sections: cells and tables | row kernels | engine state | set-up and passes | traceback and
// encoding | posterior combination | null scores | DP cost range
#ifndef QOR_FORWARD2_FORWARD2_H
#define QOR_FORWARD2_FORWARD2_H

#include <cmath>
#include <cstdint>

#include "fbmodel/fbmodel.h"
#include "models/models.h"
#include "sequence/sequence.h"

namespace qor {

// ---- Cells and tables -------------------------------------------------------------------------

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

// Largest cost difference the log-sum table covers.
constexpr int SUMLOG_MAX = 7600;
// SUMLOG[d]: the cost correction for adding two probabilities whose costs differ by d.
extern int32_t SUMLOG[SUMLOG_MAX + 1];
// SUMLOG followed by one 0: the correction for every difference d is
// sumlog_padded[min(d, SUMLOG_MAX + 1)], a look-up without a test (the vector kernels use it).
extern int32_t sumlog_padded[SUMLOG_MAX + 2];
// 693 once SUMLOG is built, 0 before.
extern int32_t log05;
// cost(p) in extended precision, for probabilities held in double or wider: 80000 at or below
// 2.0612e-9 (or for a probability that is not a number), else the integer part of
// 0.5 - 1000 ln p.
inline int32_t extended_cost(long double p) {
  if (!(p > 2.0612e-9L)) return 80000;
  return static_cast<int32_t>(0.5L - 1000.0L * logl(p));
}
// The same corrections as piecewise polynomials, for vector kernels (sumlog_poly.h). Each gives
// the integer part of its polynomial in single precision by Horner's rule with fused multiply-adds
// (0.5 of rounding to nearest included in the constant term), in one of two forms:
// - sixteen lanes (AVX-512, the posterior lanes): for d = |t| of a signed difference t, 0 when
//   d > SUMLOG_MAX, else in segment s = d / 256 a quadratic c2 x^2 + c1 x + c0 in x = d itself (no
//   offset within the segment), the coefficients of segment s being sumlog_quad[i][s];
// - eight lanes (AVX2): for d = 0..SUMLOG_MAX+1, segment s = d / 512 and x = d mod 512, a cubic
//   c3 x^3 + c2 x^2 + c1 x + c0, the coefficients of segment s being sumlog_poly[i][s].
// prepare_sumlog_poly (sumlog_poly.h) fits both to the table and checks every d, once per table,
// when the first run of the posterior lanes needs them.
constexpr int SUMLOG_QUAD_SHIFT = 8;                         // log2 of the segment width
constexpr int SUMLOG_QUAD_SEGMENT = 1 << SUMLOG_QUAD_SHIFT;  // differences per segment
constexpr int SUMLOG_QUAD_SEGMENTS = 30;                     // segments covering 0..SUMLOG_MAX
constexpr int SUMLOG_QUAD_DEGREE = 2;
static_assert(SUMLOG_QUAD_SEGMENTS * SUMLOG_QUAD_SEGMENT > SUMLOG_MAX, "segments cover the table");
// sumlog_quad[i][s]: coefficient of x^i in segment s; entries 30 and 31 of a row are 0 (read only
// for lanes beyond the table, whose correction the evaluation sets to 0).
alignas(64) extern float sumlog_quad[SUMLOG_QUAD_DEGREE + 1][32];
constexpr int SUMLOG_POLY_SHIFT = 9;                         // log2 of the segment width
constexpr int SUMLOG_POLY_SEGMENT = 1 << SUMLOG_POLY_SHIFT;  // differences per segment
constexpr int SUMLOG_POLY_SEGMENTS = 15;                     // segments covering 0..SUMLOG_MAX+1
constexpr int SUMLOG_POLY_DEGREE = 3;
static_assert(SUMLOG_POLY_SEGMENTS * SUMLOG_POLY_SEGMENT > SUMLOG_MAX + 1, "segments cover the table");
// sumlog_poly[i][s]: coefficient of x^i in segment s; entry 15 of a row is 0 (never reached).
alignas(64) extern float sumlog_poly[SUMLOG_POLY_DEGREE + 1][16];
// True when both polynomials give SUMLOG[d] for every d = 0..SUMLOG_MAX and 0 at SUMLOG_MAX+1
// through every evaluation this processor runs; the kernels in lanes (forward2/kernels) use them
// only then, else the table.
extern bool sumlog_poly_exact;
// The sixteen-lane form's correction for one difference d = 0..SUMLOG_MAX+1 (the same operations as
// its vector evaluation, so the same value).
int32_t sumlog_poly_value(int d);
// Checks the polynomials against the table for every difference through every evaluation this
// processor runs; sets and returns sumlog_poly_exact. *closest, when given, receives the nearest
// approach of a polynomial value to a rounding boundary (an integer) over all d and both forms.
bool check_sumlog_poly(double *closest);
// Fills SUMLOG and sumlog_padded and sets log05 (the polynomials are fitted later, when needed).
void build_sumlog();
// a (+) b: the cost of the sum of the two probabilities of costs a and b.
inline int32_t sumlog(int32_t a, int32_t b) {
  int32_t lo = a < b ? a : b;
  int32_t d = a < b ? b - a : a - b;
  return d <= SUMLOG_MAX ? lo - SUMLOG[d] : lo;
}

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

// ---- Engine state -----------------------------------------------------------------------------
//
// The engine is a record passed to every function that acts on it. Each thread has one engine of
// its own that the entry points without a DPEngine argument act on (dp_thread_engine); a worker of
// a parallel run owns an engine it sets up with init_forward2_shared, sharing the model tables of
// the engine it copies.

// The arguments of an engine's set-up as init_forward2 took them (after a query-sequence model
// forced its settings); maxlen is the longest since the engine was last released.
struct DPSetupArguments {
  int32_t maxlen, sw_option, style, pseq_method, traceback;
  double jump_in_prob, jump_out_prob;
  const char *pdoc_file;
};

// A backward walk over a sequence's alignment, one residue per step (the path posteriors read
// the state of each residue from it, last residue first).
struct AlignmentWalk {
  unsigned char *bytes = nullptr;  // reversed copy of the alignment, ended by 100
  int pos = 0, node = 0, residue = 0;
  // Starts a walk over seq's alignment (style 100: a leading step over the appended begin FIM);
  // returns L.
  int start(const Sequence *seq, int L, int style);
  // The node of the next residue backwards (*match 1 match, 0 insert), or -1 when the walk is over.
  int step(int *match);
  // Releases what the walk holds.
  void end();
};

struct DPscheduleLog;

// The driver's state: the models of the run, its style, local mode and jump costs, the row store
// and its checkpoints, the backward rows, the posterior storage and the scratch columns, under the
// names the toolkit knows them by (FB, PD, dpspace, ...). The functions below that take a DPEngine
// act on the one given; the others act on the calling thread's engine (dp_thread_engine). Values
// in parentheses are those of a fresh engine.
struct DPEngine {
  FBmodel *FB = nullptr;                   // DP tables of the track-0 model
  FBmodel *FBtrack[MAX_TRACKS] = {};       // DP tables per track; entry 0 is FB
  Model *MD = nullptr;                     // the track-0 model as passed in
  Model *Modtrack[MAX_TRACKS] = {};        // the models as passed in
  double trackcoeff[MAX_TRACKS] = {};      // track coefficients
  int32_t numtracks = 0;                   // tracks set up (0)
  int32_t DP_style = DP_STYLE_FORWARD;     // DP style code (0)
  int32_t Traceback = 0;                   // traceback storage; 3 = all-paths cost for styles 4, 5 (0)
  int32_t SW_mode = 0;                     // local mode handed to the kernels (0)
  int32_t Prob_seq_method = 0;             // probabilistic-residue scoring method
  const char *pdoc_output_file = nullptr;  // output file name of style 2
  float scalefactor = 1000.0f;             // cost divisor of the returned score (1000)
  int32_t jump_in_cost = 80000;            // local-jump costs (80000)
  int32_t jump_out_cost = 80000;
  int32_t SWgap = 0, SWcont = 0;           // gap costs of a query-sequence model
  int32_t dpmodlen = -1;                   // L (-1)
  int32_t rowlen = -1;                     // cells per stored row (-1)
  int32_t rowbytes = -1;                   // bytes per stored row (-1)
  DPcell *dpspace = nullptr;               // row store: two spare cells, then rowtot rows
  int32_t dpmemalloc = 0;                  // bytes held by the row store (0)
  int32_t rowtot = -1;                     // rows in the row store (-1)
  int32_t *rowindex = nullptr;             // per slot: residue row held, -1 none, -j a trace row
  int64_t *rowoffset = nullptr;            // per slot: the offset taken from its row (renormalisation)
  int32_t dprowtot = -1;                   // allocated length of rowindex (-1)
  DPcell *betaspace = nullptr, *boldspace = nullptr;             // current and previous backward rows
  FBtrans *betatransspace = nullptr, *boldtransspace = nullptr;  // current and previous flow rows
  int32_t dprowbytes = -1, dpbetalength = -1;  // allocated sizes of the backward and flow rows (-1)
  int32_t *alignspace = nullptr;               // path code list
  int32_t dpalen = -1;                         // allocated length of alignspace (-1)
  int32_t *mtabmem = nullptr, *itabmem = nullptr;      // scratch emission columns
  int32_t *post_mcol = nullptr, *post_icol = nullptr;  // a constrained residue's columns for the posteriors
  int32_t imtaballoc = 0;                              // allocated length of the scratch columns (0)
  PDmodel *PD = nullptr;                               // posteriors of the current sequence
  DPcell *posspace = nullptr;                          // row store of the posterior-decoded alignment
  int32_t pdmemalloc = 0;                              // bytes held by posspace (0)
  int32_t posdecodeseqlen = 0;                         // longest sequence that can be posterior-decoded (0)
  FBmodel *fbfreq = nullptr;                           // expected-count accumulator
  DPkernel forward_inplace = nullptr, forward_save = nullptr, backward_trace = nullptr;  // kernel slots
  int64_t table_pos = 0, table_neg = 0;  // largest finite cost magnitudes of the tables (range guard)
  int32_t table_inf = 0;                 // 1 when a table holds infinite entries
  double ps_scale[MAX_TRACKS] = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0};  // probabilistic-sequence scaling per track
  double ps_shift[MAX_TRACKS] = {};
  DPSetupArguments setup = {0, 0, 0, 0, 0, 1.0, 1.0, nullptr};  // the last set-up
  AlignmentWalk walk;                     // the path posteriors' walk over the alignment
  DPscheduleLog *schedule_log = nullptr;  // when set, the checkpoint schedule is recorded there
};
static_assert(MAX_TRACKS == 6, "ps_scale starts at 1.0 on every track");

// A fresh engine, nothing allocated.
DPEngine *create_dp_engine();
// The calling thread's engine, the one the functions without a DPEngine argument act on.
DPEngine &dp_thread_engine();
// Releases an engine with everything it holds (its models' DP tables, rows, posteriors); null and
// half-built engines are accepted.
void free_dp_engine(DPEngine *engine);

// ---- Set-up and passes ------------------------------------------------------------------------

// Sets up a run for one track (model null keeps the models already set up).
void init_forward2(Model *model, float coefficient, int maxlen, int sw_option, double jump_in_prob,
                   double jump_out_prob, int style, int pseq_method, int traceback, const char *pdoc_file);
void init_forward2(DPEngine &engine, Model *model, float coefficient, int maxlen, int sw_option,
                   double jump_in_prob, double jump_out_prob, int style, int pseq_method, int traceback,
                   const char *pdoc_file);
// Sets up a run for ntracks tracks.
void init_forward2_tracks(Model **models, const float *coefficients, int ntracks, int maxlen, int sw_option,
                          double jump_in_prob, double jump_out_prob, int style, int pseq_method,
                          int traceback, const char *pdoc_file);
// Adds track `track` (which must be numtracks) with its model and coefficient.
void add_track_forward2(Model *model, int track, float coefficient);
void add_track_forward2(DPEngine &engine, Model *model, int track, float coefficient);
// Releases every table and all working storage; sizes back to their initial values.
void free_forward2();
// Aligns one sequence; returns its cost / scalefactor. count_model is null in this system.
double forback2(Sequence *seq, Model *count_model, int track);
// The same on a given engine (set up by init_forward2 on it).
double forback2(DPEngine &engine, Sequence *seq, Model *count_model, int track);
// What another thread needs to set up an engine like the calling thread's: the model tables
// (shared, read only while the engines run), the settings and sizes of its set-up.
struct DPEngineShare {
  FBmodel *fbtrack[MAX_TRACKS];
  Model *modtrack[MAX_TRACKS];
  double trackcoeff[MAX_TRACKS];
  int32_t numtracks, swgap, swcont, posdecodeseqlen;
  // The arguments of init_forward2 as the set-up took them (maxlen: the longest since the release).
  int32_t maxlen, sw_option, style, pseq_method, traceback;
  double jump_in_prob, jump_out_prob;
  const char *pdoc_file;
};
// Describes engine e (set up, and kept so while the other engines run).
DPEngineShare forward2_share(const DPEngine &e);
// Sets up engine e (none set up) like the one share describes, with working storage of its own;
// its set-up messages repeat those of that engine (the caller drops them).
void init_forward2_shared(DPEngine &e, const DPEngineShare &share);
// Releases an engine set up by init_forward2_shared, leaving the shared model tables alone.
void free_forward2_shared(DPEngine &e);
// Chooses the kernels for seq; returns the style used for it.
int set_procedures_and_style(Sequence *seq, int style, int pseq_method);
int set_procedures_and_style(DPEngine &engine, Sequence *seq, int style, int pseq_method);
// The emission columns of residue j (forward, or reversed when reverse is 1).
void set_prob_mi_tabs(int32_t **mcol, int32_t **icol, Sequence *seq, int j, int reverse);
void set_prob_mi_tabs(DPEngine &engine, int32_t **mcol, int32_t **icol, Sequence *seq, int j, int reverse);
// Grows e's path code list (alignspace) to hold the path of a sequence of n residues over a model
// of length L: n + 2L + 4 codes.
void grow_path_list(DPEngine &e, int n, int L);
// Writes the initial row (and the initial flow row when flow is given) of a model of length L.
void init_dprow(int L, DPcell *row, const FBtrans *table, FBtrans *flow);

// Letter index of residue j of seq on track (codon index under the codon alphabet, reading in
// the pass's direction).
int dp_letter_index(const Sequence *seq, int track, int j, int reverse);

// A record of the checkpoint schedule of the last forback2 calls, for inspection: when
// the engine's schedule_log is non-null the driver appends one event per checkpoint stored and per segment
// of rows (re)computed or found stored.
struct DPscheduleEvent {
  int32_t kind;       // DP_EVENT_STORED, DP_EVENT_CHECKPOINT, DP_EVENT_SEGMENT, DP_EVENT_FOUND
  int32_t first_row;  // first row of the run
  int32_t last_row;   // last row of the run
  int32_t slot;       // slot of the first row (checkpoint: the slot it is kept in)
};
constexpr int DP_EVENT_STORED = 1;      // phase 1: rows stored in slots 1..
constexpr int DP_EVENT_CHECKPOINT = 2;  // phase 2: a checkpoint row kept in one slot
constexpr int DP_EVENT_SEGMENT = 3;     // phase 3: rows recomputed into consecutive slots
constexpr int DP_EVENT_FOUND = 4;       // phase 3: rows found stored from phase 1
constexpr int DP_SCHEDULE_CAPACITY = 4096;
struct DPscheduleLog {
  int32_t count;  // events recorded (at most DP_SCHEDULE_CAPACITY; later events are dropped)
  int32_t s1;     // rows stored in phase 1
  DPscheduleEvent events[DP_SCHEDULE_CAPACITY];
};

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
