// fitseq: aligns the sequences of one or more databases to a profile model and writes <run>.a2m.
//
// The run, in order: parameters and the output file; the models of all tracks; the constraint
// table; the sequences and their constraints; the alignment of every sequence; the A2M alignment;
// the posterior-trimmed alignments; the alignments saved as constraints; release of everything (in
// builds with a leak checker).
#include <cstdio>
#include <cstdlib>

#include "constraints/constraints.h"
#include "forward2/fit_run.h"
#include "forward2/forward2.h"
#include "init/init.h"
#include "models/models.h"
#include "seqfile/seqfile.h"
#include "sequence/sequence.h"
#include "util/util.h"

using namespace qor;

static void usage() {
  fprintf(stderr, "    -modelfile model_file             required\n");
  fprintf(stderr, "    -db seq_file [-db seq_filen]*     one or more sequence files\n");
  fprintf(stderr, "    [-id seqid]*                      one or more sequence IDs\n");
  fprintf(stderr, "    [-pptrim <value>]*                create .ta2m trimmed alignment\n");
  fprintf(stderr, "See documentation for additional options.\n");
}

// The reference after the usage text on "--help".
static const HelpOption kOptions[] = {
    {"-model_file FILE", "the model: a model file (text or binary) or a HMMER 3\n"
                         "profile, possibly compressed, looked up as given, then\n"
                         "along PRIOR_PATH (also -modelfile)"},
    {"-i FILE", "a parameter file of 'name value' lines; a MODEL block\nin it is a model"},
    {"-query FILE", "align to a model made from the first sequence of\n"
                    "FILE, the substitution matrix -matrix [blosum62]\n"
                    "and the gap costs -gap [12], -continue [1]"},
    {"-trackmod F1,F2", "one model per sequence track; -trackcoeff W1,W2\ntheir weights"},
    {"-db FILE", "a sequence database (FASTA, A2M and further formats,\n"
                 "possibly compressed); repeat for several"},
    {"-id ID, -not_id ID", "the sequences to align (in that order), or to leave\n"
                           "out; repeat for several [all of the databases]"},
    {"-SW N", "local mode [2]: 0 global, 1 semi-local, 2 local,\n3 domain (also -SW_score)"},
    {"-adpstyle N", "alignment [1]: 1 Viterbi path; 4 posterior-decoded,\n"
                    "state and transition posteriors; 5 posterior-decoded,\n"
                    "state posteriors only; any other value means 1"},
    {"-pptrim T", "[0] non-zero: a second pass writes RUN.pa2m and\n"
                  "RUN.ta2m. T is a -ln(P) threshold: RUN.ta2m turns\n"
                  "each match residue whose posterior P has -ln(P) >= T\n"
                  "(P <= e^-T) into an insert; a smaller T trims more"},
    {"-ppscale S", "[1] each residue's digit in RUN.pa2m: -ln(P) x S,\ntruncated, at most 9"},
    {"-constraints FILE", "alignment constraints to keep; repeat for several"},
    {"-constraints_out FILE", "save the alignments of the constrained sequences\nas constraints to FILE"},
    {"-a2mdots N", "[1] non-zero: pad inserts with '.', so that all\nrecords have the same length"},
    {"-maxmem BYTES", "[20000000] memory of the DP rows in each thread; less\n"
                      "only costs time (checkpoints), the output is the same"},
    {"-maxposdecodemem BYTES", "[100000000] memory of posterior decoding (-adpstyle\n"
                               "4, 5) in each thread; longer sequences are Viterbi\n"
                               "aligned, with a warning"},
    {"-verbose N", "[1] 0: no progress lines"},
    {nullptr, nullptr},
};
static const ProgramHelp kHelp = {"fitseq", kOptions, 24,
                                  HELP_QOR_THREADS | HELP_QOR_SIMD | HELP_QORRC | HELP_PRIOR_PATH | HELP_BLASTMAT};

// The residues of the table's sequences: the work of one pass, as the progress line counts it.
static int64_t residues_of(const SequenceTable *table) {
  int64_t residues = 0;
  for (int i = 0; i < table->count; i++)
    if (table->items[i] != nullptr) residues += table->items[i]->length;
  return residues;
}

// The model file named in the load report: model_file, else the first file of the insert list.
static const char *model_display_name() {
  if (model_filename != nullptr && model_filename[0] != '\0') return model_filename;
  if (insert_listcount > 0 && insert_filename != nullptr && insert_filename[0] != nullptr)
    return insert_filename[0];
  return nullptr;
}

// A query-sequence model scores with a substitution matrix and gap costs, which are not the costs
// of probabilities: there is no sum over its paths, so its alignments have no path posteriors.
// The combination is refused before anything is read or written.
static void refuse_query_with_pptrim() {
  if (Score.query != nullptr && Score.query[0] != '\0' && pptrim != 0.0)
    error(
        "-query and -pptrim cannot be combined: a query-sequence model scores with a substitution "
        "matrix and gap costs, not probabilities, so its alignments have no path posteriors (leave out "
        "-pptrim, or align to a profile model with -modelfile)");
}

int main(int argc, char **argv) {
  // 1. Parameters and run name; -query with -pptrim is refused.
  char banner[200];
  snprintf(banner, sizeof banner, "QOR: %s v%s %s compiled %s", "fitseq", "3.5", "(July 15, 2005)",
           "07/19/05_11:12:14");
  answer_help(argc, argv, banner, usage, &kHelp);
  static char run_name[RUN_NAME_BUFFER];
  basic_command_line(argv, argc, run_name, nullptr, WANT_MODEL, WANT_ANY_MODEL, banner, usage);
  refuse_query_with_pptrim();

  // 2. The alignment file (it appears under its name when the run has succeeded).
  FILE *a2m_file = open_outputfile(run_name, ".a2m");

  // 3.-7. The models of all tracks, prepared for the local mode; the constraint table (ranges
  //    without a model label refused); the sequences, read from the databases and selected by id;
  //    their constraints, one per residue; the alignment of every sequence (styles other than 1, 4
  //    and 5 align as 1), with a progress line when the progress stream is a terminal. Any failure
  //    is fatal.
  FitRun *run = alloc_fit_run();
  fit_load_models(run, model_display_name(), stdout);
  fit_read_constraints(run);
  fit_read_sequences(run, stderr);
  progress_start(verbout, 1, run->sequences->count, residues_of(run->sequences));
  fit_align(run);
  progress_finish();

  // 8. The alignment as A2M.
  print_seqalignment(a2m_file, run->sequences, a2mdots, 0);
  close_output(a2m_file);

  // 9. [posterior trimming] With pptrim non-zero (a value that is not a number counts as non-zero):
  //    the posterior of each residue along its alignment, <run>.pa2m and <run>.ta2m.
  //    The engine is set up again for the longest sequence with style 100 (free-insertion modules
  //    added, or a query-sequence model) or 6: the posterior of the existing path, left in `path`.
  if (pptrim != 0.0) {
    progress_start(verbout, 2, run->sequences->count, residues_of(run->sequences));
    fit_path_posteriors(run);
    progress_finish();
    FILE *pa2m_file = open_outputfile(run_name, ".pa2m");
    print_seqpathalignment(pa2m_file, run->sequences, a2mdots, 0, ppscale);
    close_output(pa2m_file);
    FILE *ta2m_file = open_outputfile(run_name, ".ta2m");
    print_trimalignment(ta2m_file, run->sequences, a2mdots, 0, pptrim);
    close_output(ta2m_file);
  }

  // 10. The alignments of the constrained sequences saved as a constraint file (constraints_out).
  fit_save_constraints(run);

  // 11. The memory released where a leak checker watches; then the outputs under their names.
  fit_release_at_exit(run);
  commit_outputs();
  return 0;
}
