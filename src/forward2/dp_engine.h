// The DP engine record and its driver: the engine's state, set-up for a run, the
// pass over one sequence, the engines of other threads and the checkpoint schedule's record.
//
// Sections: engine state | set-up and passes
#ifndef QOR_FORWARD2_DP_ENGINE_H
#define QOR_FORWARD2_DP_ENGINE_H

#include <cstdint>

#include "fbmodel/fbmodel.h"
#include "forward2/dprow.h"
#include "models/models.h"
#include "sequence/sequence.h"

namespace qor {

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

}  // namespace qor

#endif
