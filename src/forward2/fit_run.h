// The fit of a run, as the alignment programs make it: the models of all tracks, the constraint
// table, the sequences with their constraints, the alignment of every sequence and, on request,
// the posterior of every residue along its alignment. Computing only: the caller writes the
// result in whatever form it needs (A2M, Stockholm, aligned FASTA, constraints).
//
// Every step reads the parameter variables as fitseq does; set them through the parameter table
// before the first step.
//
// Sections: the run record | the steps | the whole fit
#ifndef QOR_FORWARD2_FIT_RUN_H
#define QOR_FORWARD2_FIT_RUN_H

#include <cstdint>
#include <cstdio>

#include "constraints/constraints.h"
#include "models/models.h"
#include "sequence/sequence.h"

namespace qor {

// ---- The run record ---------------------------------------------------------------------------

// What a fit has computed so far; every field is owned by the record.
struct FitRun {
  Model **models;                // the prepared model of each track (null until loaded)
  float *coefficients;           // the weight of each track
  int32_t ntracks;               // number of tracks
  ConstraintTable *constraints;  // the constraint table read (empty without constraint files)
  SequenceTable *sequences;      // the sequences, aligned once fit_align has run
  int32_t aligned;               // 1 once every sequence carries its alignment and score
  int32_t path_posteriors;       // 1 once every sequence carries its path records
};

// A new, empty run record.
FitRun *alloc_fit_run();
// Releases the models, the constraint table and the sequences of the run and the record itself;
// null does nothing. The DP engine the run set up is left to free_forward2.
void free_fit_run(FitRun *run);

// ---- The steps, in order ----------------------------------------------------------------------

// The models of all tracks, prepared for the local mode SW_score: from the bundle base_model
// (consumed), a query sequence or the trackmod files (read_and_process_track_models with
// auto_fim, SW_score and Score). display_name names the model file in the load report; log (may
// be null) receives the preparation notes. Fatal on any failure.
void fit_load_models(FitRun *run, const char *display_name, FILE *log);
// The constraint table of the files named by constraints (none without files); labels the model
// does not have are reported. Needs the models.
void fit_read_constraints(FitRun *run);
// The sequences read from the databases db (and dbguide), selected by id and not_id, at most
// NscoreSeq; report (may be null) receives the database report.
void fit_read_sequences(FitRun *run, FILE *report);
// Takes table (owned by the run from now on) as the run's sequences instead of reading them.
void fit_take_sequences(FitRun *run, SequenceTable *table);
// Attaches the constraints to the sequences and aligns every one of them (DP style adpstyle, local
// mode SW_score, jump_in_prob, jump_out_prob, probseqmethod); the delete step through an
// appended end FIM is taken back. An empty table gives the warning of align_sequences.
void fit_align(FitRun *run);
// The posterior of every residue's state along its alignment (path records), with the DP engine
// set up again for the longest sequence (style 100 when FIMs were added, else 6). The alignments
// are not changed. Fatal before fit_align.
void fit_path_posteriors(FitRun *run);

// The alignments of the constrained sequences saved as the constraint file Constr.constraints_out;
// nothing without one. Needs fit_align. The table it builds is released before it returns, on an
// error too.
void fit_save_constraints(const FitRun *run);
// The end of a program's run: where a leak checker watches (RELEASE_AT_EXIT), releases the DP
// engine, the run and the base model bundles; otherwise nothing, since the system takes the memory
// back at exit at no cost, where the release takes about as long as reading the model.
void fit_release_at_exit(FitRun *run);

// ---- The whole fit ----------------------------------------------------------------------------

// fit_load_models, fit_read_constraints, fit_read_sequences and fit_align in turn; with
// path_posteriors set, fit_path_posteriors as well. Returns the run.
FitRun *fit_sequences(const char *display_name, FILE *model_log, FILE *report, int path_posteriors);

}  // namespace qor

#endif
