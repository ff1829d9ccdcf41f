// The fit of a run: models, constraints, sequences, the alignment of every sequence and the path
// posteriors, each step from the parameter variables, nothing written but the reports.
//
// Sections: the run record | the steps | the whole fit
#include "forward2/fit_run.h"

#include <cstdlib>
#include <memory>

#include "forward2/align_run.h"
#include "forward2/forward2.h"
#include "init/init.h"
#include "seqfile/seqfile.h"
#include "util/util.h"

namespace qor {

// ---- The run record ---------------------------------------------------------------------------

FitRun *alloc_fit_run() {
  return static_cast<FitRun *>(mem_alloc(static_cast<int>(sizeof(FitRun))));
}

void free_fit_run(FitRun *run) {
  if (run == nullptr) return;
  free_constraint_table(run->constraints);
  free_sequence_table(run->sequences);
  free_track_models(&run->models, &run->coefficients, run->ntracks);
  free(run);
}

// ---- The steps --------------------------------------------------------------------------------

// fit_load_models: the prepared models of all tracks (fatal on any failure; see the header).
void fit_load_models(FitRun *run, const char *display_name, FILE *log) {
  run->ntracks = read_and_process_track_models(&base_model, display_name, &run->models, &run->coefficients,
                                               trackmodfilenames, trackmodcoeff, auto_add_fims, SW_score,
                                               &Score, log, 1, 1);
}

// fit_read_constraints: the constraint files (constraints, constraints_count); ranges without a
//   model label are refused; labels the model of track 0 lacks are reported.
void fit_read_constraints(FitRun *run) {
  if (run->models == nullptr) error("fit_read_constraints: the models are not loaded");
  run->constraints = read_constraints_table(Constr.constraints, Constr.constraints_count, 0);
  warn_unmatched_constraint_labels(Constr.constraints, Constr.constraints_count, run->models[0]);
}

// fit_read_sequences: the sequences of the databases, selected by id (report: the database report).
void fit_read_sequences(FitRun *run, FILE *report) {
  run->sequences =
      read_select_seqfile_list(&NscoreSeq, dblist, dblistcount, dbguide, dbguidelistcount, idlist,
                               idlistcount, notidlist, notidlistcount, report, nullptr, 0);
}

void fit_take_sequences(FitRun *run, SequenceTable *table) {
  if (run->sequences != table) free_sequence_table(run->sequences);
  run->sequences = table;
}

// fit_align: constraints attached one per residue, then the alignment of every sequence (styles
//   other than 1, 4 and 5 align as 1).
void fit_align(FitRun *run) {
  if (run->models == nullptr) error("fit_align: the models are not loaded");
  if (run->sequences == nullptr) run->sequences = alloc_sequence_table();
  apply_seqs_constraints(run->constraints, run->sequences);
  align_sequences(run->models, run->coefficients, run->ntracks, run->sequences, nullptr, SW_score,
                  Score.adpstyle, probseqmethod, jump_in_prob, jump_out_prob, 0, 0);
  run->aligned = 1;
  run->path_posteriors = 0;
}

// fit_path_posteriors: the engine set up again for the longest sequence with style 100 (free-
//   insertion modules added, or a query-sequence model) or 6, the posterior of the existing path
//   of every sequence left in its path records.
void fit_path_posteriors(FitRun *run) {
  if (!run->aligned) error("fit_path_posteriors: the sequences are not aligned");
  SeqInfo stats{};
  seq_max_stats(run->sequences, &stats, 1, 1);
  free_forward2();
  int path_style = fims_added() ? DP_STYLE_PATH_POSTERIOR_FIMS : DP_STYLE_PATH_POSTERIOR;
  init_forward2_tracks(run->models, run->coefficients, run->ntracks, stats.max_length, SW_score, jump_in_prob,
                       jump_out_prob, path_style, probseqmethod, 2, nullptr);
  forback2_table(run->sequences, 0);
  run->path_posteriors = 1;
}

// fit_save_constraints: the constrained sequences' alignments as a constraint table, written to
//   constraints_out; the table is owned here so that an error while writing releases it too.
void fit_save_constraints(const FitRun *run) {
  if (Constr.constraints_out == nullptr) return;
  if (!run->aligned) error("fit_save_constraints: the sequences are not aligned");
  std::unique_ptr<ConstraintTable, void (*)(ConstraintTable *)> saved(create_constraint_table(),
                                                                      free_constraint_table);
  save_align_constraints(saved.get(), run->sequences);
  write_constraints_table(saved.get(), Constr.constraints_out);
}

// fit_release_at_exit: in order the DP engine, the run (constraint table, sequences, track models
//   and coefficients), the model bundles.
void fit_release_at_exit(FitRun *run) {
  if (!RELEASE_AT_EXIT) return;
  free_forward2();
  free_fit_run(run);
  free_rmodel(&base_model);
  free_rmodel(&base_regularizer);
  free_rmodel(&base_frequencies);
  free_rmodel(&users_null);
}

// ---- The whole fit ----------------------------------------------------------------------------

FitRun *fit_sequences(const char *display_name, FILE *model_log, FILE *report, int path_posteriors) {
  FitRun *run = alloc_fit_run();
  fit_load_models(run, display_name, model_log);
  fit_read_constraints(run);
  fit_read_sequences(run, report);
  fit_align(run);
  if (path_posteriors) fit_path_posteriors(run);
  return run;
}

}  // namespace qor
