// Mistakes of everyday use are noticed, end to end: -query with -pptrim is refused before anything
// is read; a database that cannot be read (unknown format, compressed data through a pipe, a
// missing file) ends the run with nothing written; a misspelt option or a habit of other programs
// gets a hint and the run goes on; a model file of several models warns once and uses the first.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tools/harness.h"

namespace {

using qortest::RunResult;
using qortest::Workdir;

const std::string kBanner = "QOR: fitseq v3.5 (July 15, 2005) compiled 07/19/05_11:12:14\n";
// The standard error stream of a run on the DNA fixtures after the option messages.
const std::string kDnaRunErr =
    kBanner +
    "fitseq_dna3.mod(19):  Reading initial model from MODEL -- three positions A C G\n"
    "Database Files:  fitseq_dna.fa\n"
    "Found 7 sequences in 1 file; selected 7 sequences\n";

RunResult run_dna(Workdir &dir, const std::vector<std::string> &options) {
  dir.copy_fixture("fitseq_dna3.mod");
  dir.copy_fixture("fitseq_dna.fa");
  std::vector<std::string> args = {"run", "-model_file", "fitseq_dna3.mod", "-db", "fitseq_dna.fa"};
  args.insert(args.end(), options.begin(), options.end());
  return dir.run("fitseq", args);
}

// ---- -query with -pptrim ------------------------------------------------------------------------

// A query-sequence model scores with a substitution matrix and gap costs, which give no path
// posteriors: every such run used to align the whole database and then fail. Neither the query
// nor the database (both missing here) nor the matrix is read, and nothing is written.
TEST(QueryModel, PptrimIsRefusedBeforeAnythingIsRead) {
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"run", "-query", "q.fa", "-db", "db.fa", "-pptrim", "1"},
        std::vector<std::string>{"run", "-pptrim", "0.5", "-db", "db.fa", "-query", "q.fa"}}) {
    Workdir dir;
    RunResult r = dir.run("fitseq", args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              kBanner +
                  "Error: -query and -pptrim cannot be combined: a query-sequence model scores with a "
                  "substitution matrix and gap costs, not probabilities, so its alignments have no path "
                  "posteriors (leave out -pptrim, or align to a profile model with -modelfile)\n");
    EXPECT_EQ(dir.files(), std::set<std::string>{});
  }
  // Without -pptrim (or with 0) the query run goes on as before.
  Workdir dir;
  dir.write("q.fa", ">q\nMKVLAAGW\n");
  RunResult r = dir.run("fitseq", {"run", "-query", "q.fa", "-db", "q.fa", "-pptrim", "0"},
                        {{"BLASTMAT", std::string(QOR_TEST_DATA) + "/../../data"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.files(), (std::set<std::string>{"q.fa", "run.a2m"}));
}

// ---- Databases that cannot be read ---------------------------------------------------------------

// A database of unknown format used to be reported and then read as empty: "Found 0 sequences", an
// empty alignment and status 0.
TEST(UnreadableDatabase, EndsTheRunWithNothingWritten) {
  Workdir gz;
  gz.copy_fixture("fitseq_dna.fa");
  ASSERT_EQ(system(("gzip -n '" + gz.file("fitseq_dna.fa") + "'").c_str()), 0);
  const std::string gzip_bytes = gz.read("fitseq_dna.fa.gz");
  struct Case {
    const char *what;
    std::string db, content, input;  // content: the file db, when not empty; input: standard input
    std::string err;                 // after the banner and the model line
  } cases[] = {
      {"lines of no format", "u.txt", "# just a comment\n# another\n", "",
       "ReadSeq (file u.txt): Error: this format is unknown to me.\n"
       "Error: No sequences can be read from u.txt: its format is unknown\n"},
      {"ASN.1", "x.asn", qortest::slurp(std::string(QOR_TEST_DATA) + "/fmt_asn1.asn"), "",
       "ReadSeq (file x.asn): Error: this format is unknown to me.\n"
       "Error: No sequences can be read from x.asn: its format is unknown\n"},
      {"gzip data through a pipe", "/dev/stdin", "", gzip_bytes,
       "ReadSeq (file /dev/stdin): Error: this format is unknown to me.\n"
       "Error: No sequences can be read from /dev/stdin: its format is unknown (it holds gzip-compressed "
       "data, which is decompressed only from a file whose name ends in .gz)\n"},
      {"gzip data under a plain name", "seqs.fa", gzip_bytes, "",
       "ReadSeq (file seqs.fa): Error: this format is unknown to me.\n"
       "Error: No sequences can be read from seqs.fa: its format is unknown (it holds gzip-compressed data, "
       "which is decompressed only from a file whose name ends in .gz)\n"},
      {"a missing file", "missing.fa", "", "",
       "Error: Couldn't open file missing.fa: No such file or directory\n\n"},
  };
  for (const Case &c : cases) {
    Workdir dir;
    dir.copy_fixture("fitseq_dna3.mod");
    std::set<std::string> inputs = {"fitseq_dna3.mod"};
    if (!c.content.empty()) {
      dir.write(c.db, c.content);
      inputs.insert(c.db);
    }
    RunResult r = dir.run("fitseq", {"run", "-model_file", "fitseq_dna3.mod", "-db", c.db}, {}, c.input);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(
        r.err,
        kBanner + "fitseq_dna3.mod(19):  Reading initial model from MODEL -- three positions A C G\n" + c.err)
        << c.what;
    EXPECT_EQ(dir.files(), inputs) << c.what;  // no run.a2m
    // lensplit reads its database the same way.
    r = dir.run("lensplit", {"l", "-db", c.db, "-max_seq_length", "5", "-alphabet", "DNA"}, {}, c.input);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.what << "\n" << r.err;
    EXPECT_EQ(dir.files(), inputs) << c.what;
  }
}

// ---- Options not understood --------------------------------------------------------------------

TEST(OptionHints, MisspeltAndHabitualOptionsGetAHintAndTheRunGoesOn) {
  struct Case {
    std::vector<std::string> options;
    std::string messages;
  } cases[] = {
      {{"-adpstyel", "4"},
       "Command line option(4):  Could not understand adpstyel 4\n  (did you mean -adpstyle?)\n"},
      {{"-a2m_dot", "0"},
       "Command line option(4):  Could not understand a2m_dot 0\n  (did you mean -a2mdots?)\n"},
      {{"-maxposdecode", "1000000"},
       "Command line option(4):  Could not understand maxposdecode 1000000\n  (did you mean "
       "-maxposdecodemem?)\n"},
      {{"-nosuch", "1"}, "Command line option(4):  Could not understand nosuch 1\n"},
      {{"-x", "1"}, "Command line option(4):  Could not understand x 1\n"},
      {{"-o", "out.a2m"},
       "Command line option(4):  Could not understand o out.a2m\n"
       "  (there is no -o: the output files are named after the run name, the first argument (RUN.a2m, "
       "...))\n"},
      {{"--cpu", "4"},
       "Command line option(4):  Could not understand -cpu 4\n"
       "  (there is no --cpu: the environment variable QOR_THREADS sets the number of threads)\n"},
      {{"--outformat", "afa"},
       "Command line option(4):  Could not understand -outformat afa\n"
       "  (there is no --outformat: alignments are written in A2M (RUN.a2m, and with -pptrim RUN.pa2m and "
       "RUN.ta2m))\n"},
      {{"-maxmem", "9000000", "--amino", "yes"},
       "Command line option(6):  Could not understand -amino yes\n"
       "  (there is no --amino: the alphabet is the model's, or is guessed from the sequences, or is set "
       "with "
       "-alphabet protein)\n"},
  };
  Workdir plain_dir;
  RunResult plain = run_dna(plain_dir, {});
  ASSERT_EQ(plain.status, 0) << plain.err;
  for (const Case &c : cases) {
    Workdir dir;
    RunResult r = run_dna(dir, c.options);
    EXPECT_EQ(r.status, 0) << c.options[0];
    EXPECT_EQ(r.err, c.messages + kDnaRunErr) << c.options[0];
    EXPECT_EQ(r.out, plain.out) << c.options[0];
    EXPECT_EQ(dir.read("run.a2m"), plain_dir.read("run.a2m")) << c.options[0];  // the option was ignored
  }
  // In a parameter file the hint names the parameter as it is written there.
  Workdir dir;
  dir.write("p.par", "adpstyel 4\n");
  RunResult r = run_dna(dir, {"-i", "p.par"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err.substr(0, r.err.find(kBanner)),
            "Reading parameter file p.par\np.par(1):  Could not understand adpstyel 4\n  (did you mean "
            "adpstyle?)\n");
}

TEST(OptionHints, HabitualFlagWithoutValueStopsWithTheHintAndTheUsage) {
  Workdir dir;
  RunResult r = run_dna(dir, {"--trim"});
  EXPECT_EQ(r.status, 1);
  // The hint, then the usage line and fitseq's usage text.
  EXPECT_EQ(r.err.substr(0, r.err.find("    -modelfile model_file")),
            "Option --trim is missing its value\n"
            "  (there is no --trim: -pptrim VALUE writes RUN.ta2m, in which the match letters whose "
            "posterior -ln P "
            "is at least VALUE become inserts)\n"
            "Usage: " +
                qortest::program_path("fitseq") + " run_name [-option value]*\n");
  EXPECT_EQ(dir.files(), (std::set<std::string>{"fitseq_dna3.mod", "fitseq_dna.fa"}));
}

// ---- Model files of several models ---------------------------------------------------------------

TEST(SeveralModels, FirstModelIsUsedWithOneWarning) {
  const std::string data = std::string(QOR_TEST_DATA) + "/";
  struct Case {
    std::string file, content, single, warning;
  } cases[] = {
      {"three.hmm",
       qortest::slurp(data + "fn3.hmm") + qortest::slurp(data + "globins4.hmm") +
           qortest::slurp(data + "MADE1.hmm"),
       qortest::slurp(data + "fn3.hmm"),
       "Warning: three.hmm holds 3 models; using the first, fn3 (convertmodel -n NAME extracts another)\n"},
      {"two.mod", qortest::slurp(data + "model_fn3.mod") + qortest::slurp(data + "model_globins4.mod"),
       qortest::slurp(data + "model_fn3.mod"),
       "Warning: two.mod holds 2 models; using the first, fn3 (convertmodel -n NAME extracts another)\n"},
  };
  for (const Case &c : cases) {
    Workdir dir;
    dir.write(c.file, c.content);
    dir.write("single", c.single);
    dir.copy_fixture("globins45.fa");
    RunResult several = dir.run("fitseq", {"several", "-model_file", c.file, "-db", "globins45.fa"});
    RunResult single = dir.run("fitseq", {"single", "-model_file", "single", "-db", "globins45.fa"});
    ASSERT_EQ(several.status, 0) << several.err;
    ASSERT_EQ(single.status, 0) << single.err;
    EXPECT_EQ(dir.read("several.a2m"), dir.read("single.a2m")) << c.file;
    // The warning, once, right after the line that names the model read.
    size_t at = several.err.find(c.warning);
    ASSERT_NE(at, std::string::npos) << several.err;
    EXPECT_EQ(several.err.find("Warning", at + 1), std::string::npos) << several.err;
    EXPECT_EQ(several.err.substr(several.err.rfind('\n', at - 2) + 1, 1 + c.file.size()), c.file + "(");
    EXPECT_EQ(single.err.find("Warning"), std::string::npos) << single.err;
  }
}

}  // namespace
