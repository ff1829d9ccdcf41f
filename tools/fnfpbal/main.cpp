// fnfpbal: the error-rate balance (FN = FP) of two score distributions, written to <run>.dat.
#include <cstdio>
#include <string>

#include "init/init.h"
#include "scores/scores.h"
#include "sequence/sequence.h"
#include "util/util.h"

using namespace qor;

// A score-file parameter that names a file.
static bool has_name(const char *name) {
  // True only for a non-null, non-empty name; an unset or blank score-file parameter therefore
  // gives an empty table, which the count check below rejects.
  return name != nullptr && name[0] != '\0';
}

static void usage() {
  fprintf(stderr, " -distfile <runname>.dist    Score file to read (required).\n");
  fprintf(stderr, "[-distfile2 <runname>.dist]  Second (database) score file.\n\n");
  fprintf(stderr, "fnfpbal outputs a file runname.dat with this info:\n");
  fprintf(stderr, "1.  interpolated number of false negatives and false positives and\n");
  fprintf(stderr, "    sequence log-odds score at the two points which bracket the\n");
  fprintf(stderr, "2.   exact point where FN=FP\n2.  the integer value of the number of sequences ");
  fprintf(stderr, "where FN=FP\n3.  the number of FP where FN=0; the number of FN where FP=0\n");
  fprintf(stderr, "3.  The MER\n");
}

// The reference after the usage text on "--help".
static const HelpOption kOptions[] = {
    {"-distfile FILE", "the scores of the true members (required; also\n-NLLfile, -NLLfile1)"},
    {"-distfile2 FILE", "the scores of the database (required; also -NLLfile2)"},
    {"-plotnegate N", "[0] non-zero: negate both score lists first, for\nscores where larger is better"},
    {"-i FILE", "a parameter file of 'name value' lines"},
    {nullptr, nullptr},
};
static const ProgramHelp kHelp = {"fnfpbal", kOptions, 20, HELP_QORRC};

int main(int argc, char **argv) {
  // snprintf truncates the banner to the 2200 bytes of this buffer rather than writing past it.
  char banner[2200];
  snprintf(banner, sizeof banner, "QOR: %s v%s %s compiled %s", argv[0], "3.5", "(July 15, 2005)",
           "07/19/05_11:12:36");
  answer_help(argc, argv, banner, usage, &kHelp);
  static char run_name[RUN_NAME_BUFFER];
  // This fills run_name, the stem of the <run>.dat output written below.
  basic_command_line(argv, argc, run_name, nullptr, 0, 0, banner, usage);

  // The members' scores (A) and the database's scores (B); an unset name gives an empty list.
  SequenceTable *members = has_name(NLLfilename) ? read_score_file(NLLfilename) : alloc_sequence_table();
  SequenceTable *database = has_name(NLLfilename2) ? read_score_file(NLLfilename2) : alloc_sequence_table();
  // Either list being empty, from an unset name, an unreadable file or a file with no scores, is
  // reported here before any negation, sorting or output.
  if (members->count == 0 || database->count == 0) error("Two valid score files are required.\n");

  // Z-scores, where both files carry them, are the scores; larger Z-scores are better.
  if (score_lists_use_zscores(members, NLLfilename, database, NLLfilename2)) {
    fprintf(stderr, "Both score files have Zscores, so using them.\n");
    copy_zscore_to_dist(members);
    copy_zscore_to_dist(database);
    negate_score_list(1, members);
    negate_score_list(1, database);
  }
  negate_score_list(plotnegate, members);
  negate_score_list(plotnegate, database);
  // Sorting must follow every negation, because negating reverses the order; the curve is built
  // from these sorted lists.
  sort_score_list(members);
  sort_score_list(database);

  std::string dat_name = std::string(run_name) + ".dat";
  // dat_name is only the label passed to write_fnfp_balance; the file itself is opened from the
  // same run name and suffix.
  FILE *dat = open_outputfile(run_name, ".dat");
  FnFpCurve *curve = make_fnfp_curve(members, database);
  write_fnfp_balance(dat, dat_name.c_str(), curve);
  close_output(dat);

  free_fnfp_curve(curve);
  free_sequence_table(members);
  free_sequence_table(database);
  // Runs last, after every output has been closed.
  commit_outputs();
  return 0;
}
