// fitseq's posterior-decoded alignments (adpstyle 4 and 5) and posterior trimming on sequences the
// posterior passes cannot serve: a sequence too long for maxposdecodemem, or whose costs run past
// the engine's cost range, is Viterbi aligned with a warning naming it and the run goes on; and
// whatever the longest sequence, every style keeps to the memory bounds it is given.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/capture.h"
#include "tools/harness.h"

namespace {

using qortest::RunResult;
using qortest::Workdir;

// The three-position DNA model (constr_dna3.mod) and its four short sequences.
const char kModel[] = "constr_dna3.mod";
const char kSeqs[] = "constr_dna.fa";

// A FASTA record of n random DNA letters (fixed seed), 60 to the line.
std::string random_dna(const std::string &id, int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string out = ">" + id + "\n";
  for (int i = 0; i < n; i++) {
    out += "ACGT"[rng() % 4];
    if (i % 60 == 59 || i == n - 1) out += "\n";
  }
  return out;
}

// The records of an A2M file by identifier (the header line and its sequence lines).
std::map<std::string, std::string> records(const std::string &a2m) {
  std::map<std::string, std::string> out;
  std::string id;
  size_t at = 0;
  while (at < a2m.size()) {
    size_t end = a2m.find('\n', at);
    if (end == std::string::npos) end = a2m.size() - 1;
    std::string line = a2m.substr(at, end + 1 - at);
    if (line[0] == '>') id = line.substr(1, line.find_first_of(" \n") - 1);
    out[id] += line;
    at = end + 1;
  }
  return out;
}

// "" when the two texts are equal, else where they first differ (the texts are long).
std::string first_difference(const std::string &got, const std::string &want) {
  if (got == want) return "";
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) at++;
  return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size()) +
         ", first difference at " + std::to_string(at) + ": [" + got.substr(at, 40) + "] instead of [" +
         want.substr(at, 40) + "]";
}

RunResult fitseq(Workdir &dir, const std::string &db, const std::vector<std::string> &options) {
  std::vector<std::string> args = {"run", "-model_file", kModel, "-db", db, "-SW", "0", "-a2mdots", "0"};
  args.insert(args.end(), options.begin(), options.end());
  return dir.run("fitseq", args);
}

// One sequence of 50,000 residues among four short ones, in the posterior styles, with room for
// its posteriors: its all-paths cost passes the engine's cost range (100000 nats), and the
// alignment DP over its posteriors ended the whole run with status 1 and an empty run.a2m. It is
// Viterbi aligned with the warning, as -adpstyle 1 aligns it; the short ones are posterior-decoded
// as in a run without it.
TEST(FitseqPosteriorStyles, SequenceBeyondTheCostRangeIsViterbiAlignedNotFatal) {
  Workdir dir;
  dir.copy_fixture(kModel);
  dir.copy_fixture(kSeqs);
  dir.write("all.fa",
            qortest::slurp(std::string(QOR_TEST_DATA) + "/" + kSeqs) + random_dna("long", 50000, 1));
  RunResult viterbi = fitseq(dir, "all.fa", {"-adpstyle", "1"});
  ASSERT_EQ(viterbi.status, 0) << viterbi.err;
  const std::string viterbi_long = records(dir.read("run.a2m"))["long"];
  for (const char *style : {"4", "5"}) {
    SCOPED_TRACE(std::string("adpstyle ") + style);
    RunResult shorts = fitseq(dir, kSeqs, {"-adpstyle", style});
    ASSERT_EQ(shorts.status, 0) << shorts.err;
    const std::string posterior_shorts = dir.read("run.a2m");
    RunResult r = fitseq(dir, "all.fa", {"-adpstyle", style, "-maxposdecodemem", "40000000"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, viterbi.err + "Warning:  long (len=50000) will be Viterbi aligned.\n");
    EXPECT_EQ(dir.files(), (std::set<std::string>{kModel, kSeqs, "all.fa", "run.a2m"}));
    EXPECT_EQ(first_difference(dir.read("run.a2m"), posterior_shorts + viterbi_long), "");
  }
}

// The posterior tables were sized for the longest sequence of the run whatever maxposdecodemem
// said, so that -adpstyle 4 with both bounds at 100000 bytes took about 75 MB for one sequence of
// 400,000 DNA residues (700 MB for 100,000 protein residues against the globin profile) while it
// Viterbi-aligned the sequence. Every style, posterior trimming included, now keeps to the bounds
// plus the sequence and its alignment: the largest resident size of the run stays below 24 MB.
TEST(FitseqPosteriorStyles, MemoryStaysWithinMaxmemAndMaxposdecodemem) {
  struct Case {
    std::vector<std::string> options;
    std::string warnings;  // after the database lines
    std::set<std::string> files;
  };
  // Style 4 decodes (100000 - 4 * 84 - 2 * 180) / (84 + 40 + 180) = 326 residues, style 5
  // (100000 - 4 * 84) / (84 + 40) = 803: rows of 7 cells of 12 bytes, 5 nodes of two posterior
  // costs and (style 4) of nine transition posteriors.
  const std::string too_long = "Warning:  long (len=400000) will be Viterbi aligned.\n";
  const std::string increase = "Increase maxposdecodemem (100000) to enable longer sequences\n";
  const std::set<std::string> a2m = {kModel, "long.fa", "run.a2m"};
  const Case cases[] = {
      {{"-adpstyle", "4"},
       "Warning:  Sequences > 326 bases will be Viterbi-aligned\n" + increase + too_long,
       a2m},
      {{"-adpstyle", "5"},
       "Warning:  Sequences > 803 bases will be Viterbi-aligned\n" + increase + too_long,
       a2m},
      {{"-adpstyle", "1"}, "", a2m},
      {{"-pptrim", "0.5"}, "", {kModel, "long.fa", "run.a2m", "run.pa2m", "run.ta2m"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options[0] + " " + c.options[1]);
    qortest::in_child([&c] {
      Workdir dir;
      dir.copy_fixture(kModel);
      dir.write("long.fa", random_dna("long", 400000, 2));
      std::vector<std::string> options = c.options;
      options.insert(options.end(), {"-maxmem", "100000", "-maxposdecodemem", "100000"});
      RunResult r = fitseq(dir, "long.fa", options);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err.substr(r.err.find("Found 1 sequence")),
                "Found 1 sequence in 1 file; selected 1 sequence\n" + c.warnings);
      EXPECT_EQ(dir.files(), c.files);
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizers' own memory would be counted
      struct rusage usage;
      getrusage(RUSAGE_CHILDREN, &usage);  // the program is the only child of this process
      EXPECT_LT(usage.ru_maxrss, 24 * 1024) << "largest resident size in KB";
#endif
    });
  }
}

}  // namespace

// The posterior lanes on sequences whose rows do not all fit: a group's rows go by segments within
// the row store and the posterior store, and the engine's posterior tables, sized for the longest
// sequence the posterior store decodes, give up their room while the lanes run. Twenty sequences
// of 4,000 DNA residues against the MADE1 profile (80 positions) with maxmem 2000000 and
// maxposdecodemem 20000000: the tables alone take 14 MB, the lanes' stores 16 MB, and the run
// stays within the 22 MB of the bounds plus a few (the program's own). The alignments are those of
// the one-sequence path.
TEST(FitseqPosteriorStyles, LanesOnLongSequencesKeepToMaxmemAndMaxposdecodemem) {
  std::string fasta;
  for (int i = 0; i < 20; i++) fasta += random_dna("m" + std::to_string(i), 4000, 700 + i);
  for (const char *style : {"4", "5"}) {
    SCOPED_TRACE(std::string("-adpstyle ") + style);
    auto run = [&](const char *lanes, bool measured) {
      std::string a2m;
      Workdir dir;
      dir.copy_fixture("model_MADE1.mod");
      dir.write("m.fa", fasta);
      const std::vector<std::string> args = {"run", "-model_file", "model_MADE1.mod", "-db", "m.fa", "-adpstyle",
                                             style, "-maxmem", "2000000", "-maxposdecodemem", "20000000"};
      qortest::in_child([&] {
        RunResult r = dir.run("fitseq", args, {{"QOR_LANES", lanes}});
        EXPECT_EQ(r.status, 0) << r.err;
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizers' own memory would be counted
        struct rusage usage;
        getrusage(RUSAGE_CHILDREN, &usage);  // the program is the only child of this process
        if (measured) {
          EXPECT_LT(usage.ru_maxrss, (22000000 + 6 * 1024 * 1024) / 1024) << "largest resident size in KB";
        }
#else
        (void)measured;
#endif
      });
      return dir.read("run.a2m");
    };
    const std::string lanes = run("1", true), one = run("0", false);
    EXPECT_FALSE(lanes.empty());
    EXPECT_EQ(first_difference(lanes, one), "");
  }
}
