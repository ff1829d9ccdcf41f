// Kernel choice and Viterbi lanes end to end: fitseq writes the same files byte for byte, and the
// same standard streams, under QOR_SIMD=scalar, avx2 and avx512 with the lanes on (the default) and
// off (QOR_LANES=0); the reference run is the scalar kernels without lanes. Each run must report
// the kernels it asked for (QOR_SIMD_REPORT); a setting the processor lacks is named as skipped,
// never run on the kernels it would be lowered to. Cases: the demo data
// (the globin profile and its 45 globins) in every local option, with the posterior outputs, and
// in a posterior-decoded style; the kinase profile on random protein sequences of 0 to thousands
// of residues; the DNA model on random sequences with a row store too small for the longest; the
// kinase profile with node labels and a constraint file in the posterior styles.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/requirements.h"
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

// Whether the processor (asked of it) runs the kernels QOR_SIMD names.
bool processor_runs(const std::string &simd) {
  return simd == "scalar" ||
         (simd == "avx2" ? qortest::processor_has_avx2() : qortest::processor_has_avx512());
}

// Runs fitseq with args under the reference setting and every other one the processor runs, each
// in its own work directory holding the input files, and requires identical outcomes. Every run
// reports the kernels it chose (QOR_SIMD_REPORT), which must be the ones it asked for; the report
// is taken off the standard error stream before the comparison.
void expect_same_everywhere(const std::map<std::string, std::string> &inputs,
                            const std::vector<std::string> &args, const std::string &what) {
  std::set<std::string> names;
  for (const auto &f : inputs) names.insert(f.first);
  auto run = [&](const char *simd, const char *lanes) {
    Workdir dir;
    for (const auto &f : inputs) dir.write(f.first, f.second);
    RunResult r =
        dir.run("fitseq", args, {{"QOR_SIMD", simd}, {"QOR_LANES", lanes}, {"QOR_SIMD_REPORT", "1"}});
    const std::string report = std::string("kernels: ") + simd + "\n";
    EXPECT_EQ(r.err.substr(0, report.size()), report) << what << " under QOR_SIMD=" << simd;
    if (r.err.compare(0, report.size(), report) == 0) r.err.erase(0, report.size());
    return outcome(dir, r, names);
  };
  const std::string ref = run("scalar", "0");
  ASSERT_NE(ref.find("status 0\n"), std::string::npos) << what << "\n" << ref.substr(0, 2000);
  for (const Setting &s : kSettings) {
    if (!processor_runs(s.simd)) continue;  // named by SKIP_SETTINGS_THE_PROCESSOR_LACKS
    EXPECT_EQ(run(s.simd, s.lanes), ref) << what << " under QOR_SIMD=" << s.simd << " QOR_LANES=" << s.lanes;
  }
}

// After the comparisons: names the settings the processor cannot run, which were left out.
#define SKIP_SETTINGS_THE_PROCESSOR_LACKS()                                                          \
  if (!qortest::processor_has_avx2())                                                                \
    GTEST_SKIP() << "the processor lacks AVX2 and FMA (cpuid): QOR_SIMD=avx2 and avx512 not tested"; \
  else if (!qortest::processor_has_avx512())                                                         \
  GTEST_SKIP() << "the processor lacks AVX-512 F, BW and VL (cpuid): QOR_SIMD=avx512 not tested"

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
  SKIP_SETTINGS_THE_PROCESSOR_LACKS();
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
  SKIP_SETTINGS_THE_PROCESSOR_LACKS();
}

// A FASTA file of DNA sequences l<i> of the given lengths: random DNA holding one to three of the
// emitted MADE1 copies at random places.
std::string dna_with_domains(unsigned seed, const std::vector<int> &lengths) {
  std::mt19937 rng(seed);
  std::vector<std::string> domains;
  for (const std::string &line : qortest::lines_of(qortest::slurp(std::string(QOR_TEST_DATA) + "/made1_emitted.fa")))
    if (line.empty() || line[0] == '>')
      domains.push_back("");
    else
      domains.back() += line;
  std::string fasta;
  for (size_t i = 0; i < lengths.size(); i++) {
    std::string s;
    for (int j = 0; j < lengths[i]; j++) s += "ACGT"[rng() % 4];
    for (int d = 1 + static_cast<int>(rng() % 3); d > 0; d--) {
      const std::string &dom = domains[rng() % domains.size()];
      if (dom.size() < s.size()) s.replace(rng() % (s.size() - dom.size()), dom.size(), dom);
    }
    fasta += ">l" + std::to_string(i) + "\n";
    for (size_t j = 0; j < s.size(); j += 60) fasta += s.substr(j, 60) + "\n";
  }
  return fasta;
}

// Long sequences in the posterior styles: the lanes keep a group's backward rows by segments
// within maxmem and maxposdecodemem (every row where they fit, a few checkpoints, many, or the row
// store's slots alone) and leave to the one-sequence path the sequences that do not fit or that
// are longer than the posterior store decodes. Whatever the bounds, kernels and threads, the files
// and streams are those of the scalar kernels without lanes under the same maxposdecodemem (which
// decides which sequences are Viterbi-aligned). The MADE1 profile (80 positions) on DNA of 1 to
// 21,000 residues holding emitted copies, in table order neither by length nor against it.
TEST(Lanes, LongSequencesInThePosteriorStylesGiveTheSameFilesWhateverTheKernelsAndBounds) {
  const std::vector<int> lengths = {3000, 21000, 1, 2000, 1000, 500, 14000, 3000, 2000, 200, 9000, 1000,
                                    4000, 50,    2500, 6000, 1000, 3000, 5000, 1500, 2000, 500};
  const std::map<std::string, std::string> inputs = {
      {"m.mod", qortest::slurp(std::string(QOR_TEST_DATA) + "/model_MADE1.mod")},
      {"l.fa", dna_with_domains(20261214, lengths)}};
  std::set<std::string> names;
  for (const auto &f : inputs) names.insert(f.first);
  struct Setting {
    const char *simd, *lanes, *threads;
  };
  const Setting lanes1 = {"avx512", "1", "1"}, lanes2 = {"avx512", "1", "2"};
  struct Case {
    std::vector<std::string> options;
    std::vector<Setting> settings;                 // under the options alone
    std::vector<std::vector<std::string>> bounds;  // each under the lanes on one thread and two
    const char *what;
  };
  // Style 4 decodes up to 21,700 residues by default, the lanes keeping about 4,700 rows of a
  // group: the longest groups go by segments. A row store of about 300 rows (maxmem 5000000) or 18
  // (300000) leaves the others to the posterior store. Style 5 with a posterior store of 20000000
  // decodes up to 12,195 residues and has room there for no lane rows: a row store of 127 rows
  // (maxmem 2000000) takes the groups of up to 4,000 residues in segments of about 100 residues.
  const Case cases[] = {
      {{"-adpstyle", "4", "-sw_score", "0"},
       {lanes1, lanes2, {"avx2", "1", "1"}, {"avx512", "0", "2"}},
       {{"-maxmem", "300000"}, {"-maxmem", "1000000000", "-maxposdecodemem", "1000000000"}},
       "style 4, global"},
      {{"-adpstyle", "4", "-sw_score", "1", "-jump_in_prob", "0.3"}, {lanes2}, {{"-maxmem", "5000000"}},
       "style 4, semi-local, jumps in"},
      {{"-adpstyle", "4", "-sw_score", "2", "-jump_out_prob", "0.2", "-pptrim", "0.5"}, {lanes1}, {},
       "style 4, local, trimmed"},
      {{"-adpstyle", "5", "-sw_score", "2", "-maxposdecodemem", "20000000"}, {}, {{"-maxmem", "2000000"}},
       "style 5, small posterior store"},
      {{"-pptrim", "0.5", "-sw_score", "1"}, {lanes2}, {{"-maxmem", "300000"}}, "posteriors along the Viterbi alignment"},
  };
  for (const Case &c : cases) {
    auto run = [&](const Setting &s, const std::vector<std::string> &extra) {
      Workdir dir;
      for (const auto &f : inputs) dir.write(f.first, f.second);
      std::vector<std::string> args = {"l", "-model_file", "m.mod", "-db", "l.fa"};
      args.insert(args.end(), c.options.begin(), c.options.end());
      args.insert(args.end(), extra.begin(), extra.end());
      return outcome(dir, dir.run("fitseq", args, {{"QOR_SIMD", s.simd}, {"QOR_LANES", s.lanes}, {"QOR_THREADS", s.threads}}),
                     names);
    };
    std::map<bool, std::string> refs;  // by whether the bounds raise maxposdecodemem
    auto expect_reference = [&](const Setting &s, const std::vector<std::string> &b) {
      if (!processor_runs(s.simd)) return;
      const bool raised = std::find(b.begin(), b.end(), "-maxposdecodemem") != b.end();
      if (!refs.count(raised)) refs[raised] = run({"scalar", "0", "1"}, raised ? b : std::vector<std::string>{});
      const std::string &ref = refs[raised];
      ASSERT_NE(ref.find("status 0\n"), std::string::npos) << c.what << "\n" << ref.substr(0, 2000);
      EXPECT_EQ(run(s, b), ref) << c.what << (b.empty() ? "" : ", " + b[0] + " " + b[1]) << ", QOR_SIMD=" << s.simd
                                << " QOR_LANES=" << s.lanes << " QOR_THREADS=" << s.threads;
    };
    for (const Setting &s : c.settings) expect_reference(s, {});
    for (const auto &b : c.bounds)
      for (const Setting &s : {lanes1, lanes2}) expect_reference(s, b);
  }
  SKIP_SETTINGS_THE_PROCESSOR_LACKS();
}

// The residues of the sequences of tests/data/kinase_emitted.fa (emitted by the kinase profile).
std::vector<std::string> kinase_emitted() {
  std::vector<std::string> emitted;
  for (const std::string &line :
       qortest::lines_of(qortest::slurp(std::string(QOR_TEST_DATA) + "/kinase_emitted.fa")))
    if (line.empty() || line[0] == '>')
      emitted.push_back("");
    else
      emitted.back() += line;
  return emitted;
}

// A few long sequences, fewer than fill the lanes: each one kinase domain emitted by the profile (or
// two) between random stretches, 3,000 to 12,000 residues. They take the one-sequence path, through
// checkpoints with a small row store, in every local mode and with jump probabilities below one.
TEST(Lanes, FewLongSequencesGiveTheSameFilesWhateverTheKernels) {
  std::mt19937 rng(20261215);
  const std::string protein = "ACDEFGHIKLMNPQRSTVWY";
  const std::vector<std::string> emitted = kinase_emitted();
  auto stretch = [&](int n) {
    std::string s;
    for (int j = 0; j < n; j++) s += protein[rng() % protein.size()];
    return s;
  };
  std::string fasta;
  const int flanks[3][3] = {{1500, 1500, 0}, {4000, 3000, 4500}, {200, 11000, 0}};
  for (int i = 0; i < 3; i++) {
    std::string s = stretch(flanks[i][0]) + emitted[i] + stretch(flanks[i][1]);
    if (flanks[i][2] > 0) s += emitted[i + 3] + stretch(flanks[i][2]);
    fasta += ">long" + std::to_string(i) + "\n" + s + "\n";
  }
  const std::map<std::string, std::string> inputs = {
      {"pk.mod", qortest::slurp(std::string(QOR_TEST_DATA) + "/model_Pkinase.mod")}, {"l.fa", fasta}};
  for (const char *sw : {"0", "1", "2"})
    for (const char *maxmem : {"400000", "20000000"})
      expect_same_everywhere(inputs,
                             {"pk", "-model_file", "pk.mod", "-db", "l.fa", "-sw_score", sw, "-maxmem", maxmem,
                              "-jump_in_prob", "0.5", "-jump_out_prob", "0.2"},
                             std::string("few long sequences, SW ") + sw + ", maxmem " + maxmem);
  SKIP_SETTINGS_THE_PROCESSOR_LACKS();
}

// The kinase profile with labels equal to its node numbers.
std::string labelled_kinase() {
  std::string model = qortest::slurp(std::string(QOR_TEST_DATA) + "/model_Pkinase.mod");
  const std::string line = "alphabet protein\n";
  model.insert(model.find(line) + line.size(), "NODELABELS 1-260: 1\n");
  return model;
}

// Constrained residues in the posterior styles: the passes, the decoding sweep and the path
// posteriors weigh them with the adjusted emission costs, in the lanes as on the one-sequence
// path. Sequences emitted from the kinase profile (four copies, three of them with a tenth of their
// residues changed) and random ones; about two in three carry constraints, on residues where the
// profile would put them and near there (satisfied and unsatisfied labels).
TEST(Lanes, ConstrainedSequencesGiveTheSameFilesWhateverTheKernels) {
  std::mt19937 rng(20261214);
  const std::string protein = "ACDEFGHIKLMNPQRSTVWY";
  const std::vector<std::string> emitted = kinase_emitted();
  std::vector<std::pair<std::string, std::string>> seqs;
  for (int c = 0; c < 4; c++)
    for (size_t i = 0; i < emitted.size(); i++) {
      std::string s = emitted[i];
      if (c > 0)
        for (char &x : s)
          if (rng() % 10 == 0) x = protein[rng() % protein.size()];
      seqs.push_back({"e" + std::to_string(c) + "_" + std::to_string(i), s});
    }
  for (int i = 0; i < 16; i++) {
    std::string s;
    for (int j = 1 + static_cast<int>(rng() % 350); j > 0; j--) s += protein[rng() % protein.size()];
    seqs.push_back({"r" + std::to_string(i), s});
  }
  std::string fasta, cons = "constraints:\n";
  for (const auto &q : seqs) {
    fasta += ">" + q.first + "\n" + q.second + "\n";
    const int n = static_cast<int>(q.second.size());
    if (rng() % 3 == 0) continue;
    cons += q.first;
    for (int r = 1 + static_cast<int>(rng() % 3); r > 0; r--) {
      // Residue p to q at the nodes the profile would give them (the emitted sequences have 20
      // flanking residues at each end), give or take a few.
      const int p = 1 + static_cast<int>(rng() % n), e = std::min(n, p + static_cast<int>(rng() % 8));
      const int at = (p - 20) * 260 / std::max(1, n - 40) + static_cast<int>(rng() % 7) - 3;
      const int label = std::max(1, std::min(260 - (e - p), at));
      cons += std::string(r == 1 ? " " : ",") + std::to_string(p) + "-" + std::to_string(e) + ":" +
              std::to_string(label);
    }
    cons += "\n";
  }
  const std::map<std::string, std::string> inputs = {
      {"pkl.mod", labelled_kinase()}, {"c.fa", fasta}, {"c.cons", cons}};
  const std::vector<std::string> base = {"c",    "-model_file",   "pkl.mod", "-db",
                                         "c.fa", "-constraints",  "c.cons",  "-pptrim",
                                         "0.5",  "-jump_in_prob", "0.3"};
  const std::pair<const char *, const char *> runs[] = {{"4", "0"}, {"5", "2"}, {"4", "1"}, {"1", "2"}};
  for (const auto &run : runs) {
    std::vector<std::string> args = base;
    args.insert(args.end(), {"-adpstyle", run.first, "-sw_score", run.second});
    expect_same_everywhere(inputs, args,
                           std::string("constrained kinase, style ") + run.first + ", SW " + run.second);
  }
  SKIP_SETTINGS_THE_PROCESSOR_LACKS();
}

}  // namespace
