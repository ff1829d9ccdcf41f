// lensplit: splits a sequence database by length into <run>A.seq and <run>B.seq.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "init/init.h"
#include "seqfile/seqfile.h"
#include "sequence/sequence.h"
#include "util/util.h"

using namespace qor;

// One statistics line: count, shortest, mean and longest length and the standard deviation (mean
// and deviation truncated toward zero).
static void print_stats_line(const char *label, const SeqInfo *info) {
  // Both casts truncate: a mean of 152.8 prints as 152, and a deviation of 3.9 prints as 3.
  printf("%s   N=%6d Length Min=%4d Ave=%4d Max=%4d SD=%3d\n", label, info->num_seqs, info->min_length,
         static_cast<int>(info->mean_length), info->max_length, static_cast<int>(info->sd_length));
}

static void usage() {
  fprintf(stderr, "   -max_seq_length <integer>   Required\n");
  fprintf(stderr, "   -db   sequencefile          Required\n");
  fprintf(stderr, "Where\n");
  fprintf(stderr, "    sequencefile is a sequence database\n");
  fprintf(stderr, "    max_seq_length <integer> specifies maximum length\n");
  fprintf(stderr, "    for <runname>A.seq; other sequences are put in \n");
  fprintf(stderr, "    <runname>B.seq.\n");
}

// The reference after the usage text on "--help".
static const HelpOption kOptions[] = {
    {"-max_seq_length N", "the splitting length (required): sequences of at\n"
                          "most N residues go to RUNA.seq, longer ones to RUNB.seq"},
    {"-db FILE", "a sequence database (required); repeat for several"},
    {"-id ID, -not_id ID", "the sequences to keep, or to leave out; repeat for\nseveral [all]"},
    {"-NscoreSeq N", "[1000000] the most sequences read"},
    {"-alphabet NAME", "the alphabet [guessed from the first database]"},
    {"-i FILE", "a parameter file of 'name value' lines"},
    {nullptr, nullptr},
};
static const ProgramHelp kHelp = {"lensplit", kOptions, 22, HELP_QORRC};

int main(int argc, char **argv) {
  char banner[2200];
  snprintf(banner, sizeof banner, "QOR: %s v%s %s compiled %s", argv[0], "3.5", "(July 15, 2005)",
           "07/19/05_11:12:48");
  answer_help(argc, argv, banner, usage, &kHelp);
  static char run_name[RUN_NAME_BUFFER];
  basic_command_line(argv, argc, run_name, nullptr, 0, 0, banner, usage);

  // Only a value set explicitly counts, so the default max_seq_length never chooses the split on
  // its own.
  if (!var_changed(&max_seq_length)) {
    fprintf(stderr, "Splitting sequence length must be specified.  Use -max_seq_length <int>\n");
    usage();
    exit(1);
  }
  if (dblistcount <= 0) {
    fprintf(stderr, "A sequence database file is required:\n");
    usage();
    exit(1);
  }

  // NscoreSeq is passed by address, so this call can change it. The split loop below uses its
  // value after the call as the number of slots to visit.
  SequenceTable *database =
      read_select_seqfile_list(&NscoreSeq, dblist, dblistcount, dbguide, dbguidelistcount, idlist,
                               idlistcount, notidlist, notidlistcount, stdout, stdout, 1);
  SequenceTable *short_seqs = alloc_sequence_table();
  SequenceTable *long_seqs = alloc_sequence_table();
  // One record serves the three lines, so a part of fewer than two sequences shows the standard
  // deviation of the line before it.
  SeqInfo info = {};
  // The whole-database line must be computed here, because the loop below removes every sequence
  // it reaches from database.
  seq_max_stats(database, &info, 1, 1);
  FILE *a_file = open_outputfile(run_name, "A.seq");
  FILE *b_file = open_outputfile(run_name, "B.seq");
  print_stats_line("Database:", &info);

  // Each slot is emptied and its sequence is moved to exactly one part; empty slots give null and
  // are skipped. The bound is inclusive for part A: with -max_seq_length 100, a sequence of length
  // 100 goes to A.seq and one of length 101 goes to B.seq.
  for (int i = 0; i < NscoreSeq; i++) {
    Sequence *seq = remove_seq_from_table(database, i);
    if (seq == nullptr) continue;
    add_seq_to_table(seq->length > max_seq_length ? long_seqs : short_seqs, seq);
  }

  std::string a_label = std::string(run_name) + "A.seq:";
  std::string b_label = std::string(run_name) + "B.seq:";
  // The statistics of each part are computed after the loop, into the same record, just before its
  // line is printed.
  seq_max_stats(short_seqs, &info, 1, 1);
  print_stats_line(a_label.c_str(), &info);
  seq_max_stats(long_seqs, &info, 1, 1);
  print_stats_line(b_label.c_str(), &info);
  // Flushing makes the three statistics lines reach standard output before the sequence files are
  // written.
  fflush(stdout);

  print_sequence_table(a_file, short_seqs);
  close_output(a_file);
  print_sequence_table(b_file, long_seqs);
  close_output(b_file);
  // The sequences the loop moved now belong to short_seqs or long_seqs, not to database.
  free_sequence_table(database);
  free_sequence_table(short_seqs);
  free_sequence_table(long_seqs);
  // Runs last, after both part files have been closed.
  commit_outputs();
  return 0;
}
