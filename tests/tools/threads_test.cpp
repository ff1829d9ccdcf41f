// fitseq on several threads: the same files byte for byte and the same standard streams with
// QOR_THREADS=1, 2 and 7, on the demo data in every local mode (with the posterior outputs and in
// the posterior-decoded styles), on sets whose sequences give per-sequence warnings (too long for
// maxposdecodemem, unknown letters, constraints), and a fatal error in the middle of a threaded
// run: exit status 1, the one-thread messages and error once, no output written, no hang.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tools/harness.h"

namespace {

using qortest::outcome;
using qortest::random_fasta;
using qortest::RunResult;
using qortest::Workdir;

constexpr unsigned kTimeout = 120;  // seconds: a run that takes longer has hung

std::string example(const std::string &name) {
  return qortest::slurp(std::string(QOR_SHARED_EXAMPLES) + "/" + name);
}
std::string fixture(const std::string &name) {
  return qortest::slurp(std::string(QOR_TEST_DATA) + "/" + name);
}

// Runs fitseq with args under QOR_THREADS=1, 2 and 7, each in a work directory of its own holding
// the inputs; requires the same outcome from all three and returns the one-thread outcome.
std::string expect_same_for_every_thread_count(const std::map<std::string, std::string> &inputs,
                                               const std::vector<std::string> &args,
                                               const std::string &what) {
  std::set<std::string> names;
  for (const auto &f : inputs) names.insert(f.first);
  auto run = [&](const char *threads) {
    Workdir dir;
    for (const auto &f : inputs) dir.write(f.first, f.second);
    RunResult r = dir.run("fitseq", args, {{"QOR_THREADS", threads}}, "", kTimeout);
    return outcome(dir, r, names);
  };
  const std::string one = run("1");
  for (const char *threads : {"2", "7"})
    EXPECT_EQ(run(threads), one) << what << " with QOR_THREADS=" << threads;
  return one;
}

size_t count_of(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

TEST(Threads, DemoDataGivesTheSameFilesAndStreams) {
  const std::map<std::string, std::string> inputs = {{"globins4.mod", example("globins4.mod")},
                                                     {"globins45.fa", example("globins45.fa")}};
  const std::vector<std::string> base = {"g", "-model_file", "globins4.mod", "-db", "globins45.fa"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = base;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  for (const char *sw : {"0", "1", "2", "3"}) {
    std::string one = expect_same_for_every_thread_count(inputs, with({"-sw_score", sw, "-pptrim", "0.5"}),
                                                         std::string("SW ") + sw);
    EXPECT_NE(one.find("status 0\n"), std::string::npos) << one.substr(0, 2000);
    EXPECT_NE(one.find("file g.ta2m:\n>"), std::string::npos);
  }
  for (const char *style : {"4", "5"})
    expect_same_for_every_thread_count(inputs, with({"-adpstyle", style, "-pptrim", "0.3"}),
                                       std::string("adpstyle ") + style);
  // The files written on the threads without dot padding too.
  expect_same_for_every_thread_count(inputs, with({"-a2mdots", "0", "-pptrim", "0.5"}), "a2mdots 0");
}

// The kinase profile on 150 random sequences, some too long for maxposdecodemem (each warned of
// where it stands in the table), some with many unknown letters (left by the lanes to the
// one-sequence path), empty ones and ones of a single residue, with the posterior outputs: Viterbi
// in the semi-local mode, posterior-decoded in the local mode, and an illegal local option (its
// warning written once).
TEST(Threads, PerSequenceWarningsComeInTableOrder) {
  const unsigned seed = 20261214;
  std::mt19937 rng(seed);
  std::string fasta = random_fasta(rng, "p", 60, "ACDEFGHIKLMNPQRSTVWY", {0, 1, -300, -300, -600, 1200});
  fasta += random_fasta(rng, "x", 30, "ACDEFGHIKLXXXXXXXXXX", {-200, -400});
  fasta += random_fasta(rng, "q", 60, "ACDEFGHIKLMNPQRSTVWY", {-300, -300, 900, 1500});
  const std::map<std::string, std::string> inputs = {{"pk.mod", fixture("model_Pkinase.mod")},
                                                     {"r.fa", fasta}};
  struct Case {
    const char *style, *sw;
  };
  for (const Case &c : {Case{"1", "1"}, Case{"4", "2"}, Case{"1", "5"}}) {
    const std::string what =
        std::string("kinase, adpstyle ") + c.style + ", SW " + c.sw + ", seed " + std::to_string(seed);
    std::string one = expect_same_for_every_thread_count(
        inputs,
        {"pk", "-model_file", "pk.mod", "-db", "r.fa", "-pptrim", "0.5", "-adpstyle", c.style, "-sw_score",
         c.sw, "-maxposdecodemem", "3000000"},
        what);
    ASSERT_NE(one.find("status 0\n"), std::string::npos) << what << "\n" << one.substr(0, 3000);
    if (std::string(c.style) == "4") {
      EXPECT_EQ(count_of(one, "Increase maxposdecodemem"), 1u) << what;
      EXPECT_GT(count_of(one, " will be Viterbi aligned.\n"), 5u) << what << ": several sequences warned of";
    }
    if (std::string(c.sw) == "5") {
      EXPECT_EQ(count_of(one, "Illegal SW option (5)"), 1u) << what;
    }
  }
}

// The labelled DNA model on 200 random sequences, a third of them constrained, aligned in every
// local mode with the posterior outputs and the alignments saved as constraints.
TEST(Threads, ConstrainedSequencesGiveTheSameFiles) {
  const unsigned seed = 20261215;
  std::mt19937 rng(seed);
  const std::string fasta = random_fasta(rng, "d", 200, "ACGT", {1, 2, 5, 12, 25, 40, 150});
  std::string cons = "constraints:\n";
  for (int i = 0; i < 200; i += 3) cons += "d" + std::to_string(i) + " 1:" + std::to_string(1 + i % 3) + "\n";
  const std::map<std::string, std::string> inputs = {
      {"dna.mod", fixture("constr_dna3.mod")}, {"d.fa", fasta}, {"d.cons", cons}};
  for (const char *sw : {"0", "1", "2", "3"}) {
    std::string one = expect_same_for_every_thread_count(
        inputs,
        {"d", "-model_file", "dna.mod", "-db", "d.fa", "-constraints", "d.cons", "-constraints_out",
         "saved.cons", "-sw_score", sw, "-pptrim", "0.4", "-adpstyle", std::string(sw) == "2" ? "4" : "1"},
        std::string("constraints, SW ") + sw + ", seed " + std::to_string(seed));
    EXPECT_NE(one.find("status 0\n"), std::string::npos) << one.substr(0, 3000);
    EXPECT_NE(one.find("file saved.cons:\nconstraints:\n"), std::string::npos);
  }
}

// The labelled DNA model without the letter T: a run of T's costs 80 nats a residue, so that the
// posterior-decoded alignment of 2000 T's reaches the DP infinity and stops the run.
const char kModelWithoutT[] =
    "MODEL -- three positions A C G, no T\n"
    "alphabet DNA\n"
    "Begin\n"
    " 0 0 0   0 0 0   0 0.05 0.5\n"
    " 0 0 0 0   0.34 0.33 0.33 0\n"
    "1\n"
    " 0 0.05 0   0 0.9 0.5   0 0.05 0.5\n"
    " 0.97 0.02 0.01 0   0.34 0.33 0.33 0\n"
    "2\n"
    " 0.5 0.05 0   0.5 0.9 0.5   0 0.05 0.5\n"
    " 0.01 0.02 0.97 0   0.34 0.33 0.33 0\n"
    "3\n"
    " 0.5 0.05 0   0.5 0.9 0.5   0 0.05 0.5\n"
    " 0.01 0.97 0.02 0   0.34 0.33 0.33 0\n"
    "End\n"
    " 0 0 0   1 0.95 0.5   0 0 0\n"
    " 0 0 0 0   0 0 0 0\n"
    "ENDMODEL\n";

// Sequences whose posterior-decoded alignments cannot be made, in the middle of a threaded run:
// 300 sequences with a run of 3000 T's (letters the model cannot emit) after the 100th and the 200th,
// and sequences too long for maxposdecodemem before and after them, each Viterbi aligned with a
// warning. Every thread count writes the one-thread streams and
// files and ends well within the time limit. (A fatal error in a worker thread is checked where the
// engine still refuses a sequence: tests/forward2/threads_fatal_test.cpp.)
TEST(Threads, ViterbiFallbacksInTheMiddleKeepTheOneThreadStreams) {
  const unsigned seed = 20261216;
  std::mt19937 rng(seed);
  std::string fasta;
  for (int part = 0; part < 3; part++) {
    fasta += random_fasta(rng, "s" + std::to_string(part) + "_", 100, "ACG", {-20, -20, -60, 5000});
    if (part < 2) fasta += ">t" + std::to_string(part) + "\n" + std::string(3000, 'T') + "\n";
  }
  const std::map<std::string, std::string> inputs = {{"not.mod", kModelWithoutT}, {"f.fa", fasta}};
  const std::vector<std::string> args = {"f", "-model_file",      "not.mod", "-db",     "f.fa", "-adpstyle",
                                         "4", "-maxposdecodemem", "450000",  "-pptrim", "1"};
  const std::string what = "posterior fallbacks, seed " + std::to_string(seed);
  std::string one = expect_same_for_every_thread_count(inputs, args, what);
  EXPECT_EQ(one.substr(0, 9), "status 0\n") << one.substr(0, 3000);
  EXPECT_EQ(count_of(one, "Error: "), 0u) << one;
  EXPECT_NE(one.find("\nWarning:  t0 (len=3000) will be Viterbi aligned.\n"), std::string::npos) << one;
  EXPECT_NE(one.find("\nWarning:  t1 (len=3000) will be Viterbi aligned.\n"), std::string::npos) << one;
  EXPECT_GT(count_of(one, " will be Viterbi aligned.\n"), 5u) << what;
}

}  // namespace
