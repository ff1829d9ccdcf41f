// Kernel choice and Viterbi lanes end to end: fitseq writes the same files byte for byte, and the
// same standard streams, under QOR_SIMD=scalar, avx2 and avx512 with the lanes on (the default) and
// off (QOR_LANES=0); the reference run is the scalar kernels without lanes. Cases: the demo data
// (the globin profile and its 45 globins) in every local option, with the posterior outputs, and
// in a posterior-decoded style; the kinase profile on random protein sequences of 0 to thousands
// of residues; the DNA model on random sequences with a row store too small for the longest.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tools/harness.h"

namespace {

using qortest::outcome;
using qortest::RunResult;
using qortest::Workdir;

std::string example(const std::string &name) {
  return qortest::slurp(std::string(QOR_SHARED_EXAMPLES) + "/" + name);
}

// A FASTA file of `count` random sequences r<i> over `letters`, lengths drawn from `lengths`.
std::string random_fasta(unsigned seed, int count, const std::string &letters,
                         const std::vector<int> &lengths) {
  std::mt19937 rng(seed);
  return qortest::random_fasta(rng, "r", count, letters, lengths);
}

struct Setting {
  const char *simd, *lanes;
};
const Setting kSettings[] = {{"scalar", "1"}, {"avx2", "0"}, {"avx2", "1"}, {"avx512", "0"}, {"avx512", "1"}};

// Runs fitseq with args under the reference setting and every other one, each in its own work
// directory holding the input files, and requires identical outcomes.
void expect_same_everywhere(const std::map<std::string, std::string> &inputs,
                            const std::vector<std::string> &args, const std::string &what) {
  std::set<std::string> names;
  for (const auto &f : inputs) names.insert(f.first);
  auto run = [&](const char *simd, const char *lanes) {
    Workdir dir;
    for (const auto &f : inputs) dir.write(f.first, f.second);
    RunResult r = dir.run("fitseq", args, {{"QOR_SIMD", simd}, {"QOR_LANES", lanes}});
    return outcome(dir, r, names);
  };
  const std::string ref = run("scalar", "0");
  ASSERT_NE(ref.find("status 0\n"), std::string::npos) << what << "\n" << ref.substr(0, 2000);
  for (const Setting &s : kSettings)
    EXPECT_EQ(run(s.simd, s.lanes), ref) << what << " under QOR_SIMD=" << s.simd << " QOR_LANES=" << s.lanes;
}

TEST(Lanes, DemoDataGivesTheSameFilesWhateverTheKernels) {
  const std::map<std::string, std::string> inputs = {{"globins4.mod", example("globins4.mod")},
                                                     {"globins45.fa", example("globins45.fa")}};
  for (const char *sw : {"0", "1", "2", "3"})
    expect_same_everywhere(
        inputs,
        {"g", "-model_file", "globins4.mod", "-db", "globins45.fa", "-sw_score", sw, "-pptrim", "0.5"},
        std::string("globins, SW ") + sw);
  expect_same_everywhere(inputs,
                         {"g", "-model_file", "globins4.mod", "-db", "globins45.fa", "-jump_in_prob", "0.2",
                          "-jump_out_prob", "0.01"},
                         "globins, jump probabilities below 1");
  for (const char *style : {"4", "5"})
    for (const char *sw : {"0", "1", "2"})
      expect_same_everywhere(
          inputs,
          {"g", "-model_file", "globins4.mod", "-db", "globins45.fa", "-adpstyle", style, "-sw_score", sw,
           "-pptrim", "0.5"},
          std::string("globins, posterior-decoded alignment, style ") + style + ", SW " + sw);
}

TEST(Lanes, RandomSequencesGiveTheSameFilesWhateverTheKernels) {
  const unsigned seed = 20261213;
  const std::string protein = "ACDEFGHIKLMNPQRSTVWY";
  // The kinase profile, 60 sequences: empty, one residue, up to 400, and a few of 2000 to 4000.
  expect_same_everywhere(
      {{"pk.mod", qortest::slurp(std::string(QOR_TEST_DATA) + "/model_Pkinase.mod")},
       {"r.fa", random_fasta(seed, 60, protein, {0, 1, -400, -400, -400, -400, 2000, 4000})}},
      {"pk", "-model_file", "pk.mod", "-db", "r.fa"}, "kinase, seed " + std::to_string(seed));
  // Posterior-decoded alignments of 80 kinase-length sequences (the longest left to the
  // one-sequence path by the posterior store), with the posterior outputs.
  for (const char *style : {"4", "5"})
    expect_same_everywhere(
        {{"pk.mod", qortest::slurp(std::string(QOR_TEST_DATA) + "/model_Pkinase.mod")},
         {"r.fa", random_fasta(seed + 2, 80, protein, {1, -350, -350, -350, 260, 300, 1200})}},
        {"pk", "-model_file", "pk.mod", "-db", "r.fa", "-adpstyle", style, "-jump_in_prob", "0.3", "-pptrim",
         "0.5", "-maxposdecodemem", "40000000"},
        std::string("kinase, posterior-decoded alignment, style ") + style);
  // The DNA model in semi-local mode, 40 sequences, a row store that holds about 200 rows: the
  // longer sequences go through checkpoints, the others through the lanes.
  expect_same_everywhere({{"dna.mod", qortest::slurp(std::string(QOR_TEST_DATA) + "/fitseq_dna3.mod")},
                          {"d.fa", random_fasta(seed + 1, 40, "ACGT", {0, 1, -150, -150, -150, 600})}},
                         {"d", "-model_file", "dna.mod", "-db", "d.fa", "-sw_score", "1", "-maxmem", "15000"},
                         "DNA, seed " + std::to_string(seed + 1));
}

}  // namespace
